#include "driver_cases.h"

#include "hex.h"

namespace {

const std::string KJson = R"({ "temperature": 23.4, "humidity": 45.6, "pressure": 1013.2, "name": "AB-1" })";
const std::string KLongName = "Sensor-with-a-name-of-sixty-three-characters-the-most-it-takes.";
// The run of -v -t on a port that does not open, with the cause after it.
std::string OpenPortFails(const std::string& aCause) {
    return "[banner]\n{dev}: Error: Open Port\n{dev}: " + aCause + "\nNaN\n";
}
const std::string KEightNOne = "ispeed=115200 ospeed=115200 bits=8 parity=none stop=1";

// Runs of a case judged by KRightOrMissing: the results of timing vary.
const std::string KRepeat = "guest-helper repeat 10 ";

// Firmware that sends a status line after each value, MICROS after it, and
// reads its next command only then.
std::vector<std::string> TrailerSensor(const std::string& aTrailer, long aMicros) {
    std::vector<std::string> options = {"--sequential"};
    const struct {
        const char* iCommand;
        const char* iValue;
    } KReplies[] = {{"GT", "23.4\r\n"}, {"GH", "45.6\r\n"}, {"GP", "1013.2\r\n"}, {"GN", "AB-1\r\n"}};
    for (const auto& reply : KReplies) {
        const std::string value = reply.iValue;
        options.push_back(std::string("--reply=") + reply.iCommand + ":" + Hex(value + aTrailer));
        options.push_back(std::string("--split=") + reply.iCommand + ":" + std::to_string(value.size()) + ":" +
                          std::to_string(aMicros));
    }
    return options;
}

// A sensor left in its streaming mode sends an old reading every so often.
std::string Stream(long aMicros) { return "--stream=" + std::to_string(aMicros) + ":" + Hex("19.5\r\n"); }

}  // namespace

const TDriverInfo& DriverInfo(TDriver aDriver) {
    // An FT232's latency timer holds short replies for 16 ms; QEMU's model
    // of it keeps the timer's value but does not apply it, so the sensor
    // does. The gadget's sensor paces its bytes as a 115200 baud line would.
    static const TDriverInfo KInfo[] = {
        {KUart, "Uart", "/dev/ttyS1", {}, true, ""},
        {KFtdi, "Ftdi", "/dev/ttyUSB0", {"--latency=16"}, true, ""},
        {KAcm, "Acm", "/dev/ttyACM0", {}, false, "unplug-gadget-during-reply "},
    };
    for (const TDriverInfo& info : KInfo) {
        if (info.iDriver == aDriver) return info;
    }
    return KInfo[0];
}

// In the order they run: the unplug comes last, as the device is gone after it.
const std::vector<TDriverCase>& DriverCases() {
    static const std::vector<TDriverCase> KCases = {
        {"JsonManyTimes", KAllDrivers, {},
         "guest-helper repeat 50 tarnel -d {dev} -a -j",
         0, "50 runs, exit 0: " + KJson + "\n", "", KNoNeeds},

        {"PlainForm", KAllDrivers, {},
         "tarnel -d {dev} -a && tarnel -d {dev}",
         0, "23.4\n45.6\n1013.2\nAB-1\n1013.2\n", KEightNOne, KNoNeeds},

        {"NameOfSixtyThreeCharacters", KAllDrivers, {"--name=" + KLongName},
         "tarnel -d {dev} -a -j",
         0, R"({ "temperature": 23.4, "humidity": 45.6, "pressure": 1013.2, "name": ")" + KLongName + "\" }\n",
         "", KNoNeeds},

        // "23", 30 ms, ".4\r\n".
        {"SplitReply", KAllDrivers, {"--split=GT:2:30000"},
         "tarnel -d {dev} -a -j",
         0, KJson + "\n", "", KNoNeeds},

        {"SensorThreeMsLate", KAllDrivers, {"--delay=3000"},
         "tarnel -d {dev} -a -j",
         0, KJson + "\n", "", KNoNeeds},

        {"SensorHundredFiftyMsLate", KAllDrivers, {"--sequential", "--delay=150000"},
         "tarnel -d {dev} -a -j",
         0, KJson + "\n", "", KNoNeeds},

        {"SensorSevenHundredFiftyMsLate", KAllDrivers, {"--sequential", "--delay=750000"},
         "tarnel -d {dev} -a -j",
         0, KJson + "\n", "", KNoNeeds},

        // A line more than the command asked for: each must be dropped or
        // make values missing, never be printed as the next quantity's.
        // "0" and a blank line come 5 ms after the value (on the FTDI
        // within the same latency period, so in the same read), "OK" 25 ms
        // after it, beyond that period.
        {"StatusZeroAfterValue", KAllDrivers, TrailerSensor("0\r\n", 5000),
         KRepeat + "tarnel -d {dev} -a -j", 0, KJson, "", KRightOrMissing},

        {"BlankLineAfterValue", KAllDrivers, TrailerSensor("\r\n", 5000),
         KRepeat + "tarnel -d {dev} -a -j", 0, KJson, "", KRightOrMissing},

        {"StatusOkAfterValue", KAllDrivers, TrailerSensor("OK\r\n", 25000),
         KRepeat + "tarnel -d {dev} -a -j", 0, KJson, "", KRightOrMissing},

        // Lines that come unasked while the sensor also answers: every 7 ms
        // from a prompt sensor, every 50 ms from one that measures for 20 ms
        // before each reply.
        {"StreamingPromptSensor", KAllDrivers, {Stream(7000)},
         KRepeat + "tarnel -d {dev} -a -j", 0, KJson, "", KRightOrMissing},

        {"StreamingMeasuringSensor", KAllDrivers, {"--sequential", "--delay=20000", Stream(50000)},
         KRepeat + "tarnel -d {dev} -a -j", 0, KJson, "", KRightOrMissing},

        {"TwoRunsAtOnce", KAllDrivers, {},
         "guest-helper together 2 tarnel -d {dev} -a -j",
         0, "2 runs, exit 0: " + KJson + "\n", "", KNoNeeds},

        // Another program holds the port: for 0.3 s the tool waits (a run
        // that does not wait takes some 50 ms; the tool starts a little
        // after the hold)...
        {"PortHeldBriefly", KAllDrivers, {},
         "guest-helper hold {dev} 300 guest-helper within 200 2000 tarnel -d {dev} -a -j",
         0, KJson + "\n", "", KNoNeeds},

        // ...for 2 s it gives up after one. The bound above leaves room for
        // the emulated machine's stalls on a busy host: a run that waited
        // for the port would have printed readings.
        {"PortHeldTooLong", KAllDrivers, {},
         "guest-helper hold {dev} 2000 guest-helper within 1000 1800 tarnel -v -d {dev} -t",
         2,
         OpenPortFails("held by another program: the port was still in use after a second's wait; close that "
                       "program, which fuser -v {dev} names"),
         "", KNoToolExchanges},

        // The termios layer's own tests on the UART; one of them talks to the
        // sensor at 9600 7E2. The host's pseudo-terminal takes the rate from
        // QEMU but carries neither data bits nor parity.
        {"TermiosLayerOnTheUart", KUart, {},
         "TARNEL_TEST_UART={dev} uart_tests >/tmp/uart.out 2>&1"
         " && sed -n 's/^\\[       OK \\] \\([^ ]*\\).*/\\1/p' /tmp/uart.out || { cat /tmp/uart.out; exit 1; }",
         0,
         "Uart.LineSettingsReadBackAsSet\n"
         "Uart.RatesTheUartCannotTakeAreRefused\n"
         "Uart.DtrAndRtsAreRaisedAndCleared\n"
         "Uart.PurgeDiscardsWhatArrived\n"
         "Uart.AnExchangeAtNineThousandSixHundredSevenE2\n",
         "GT ispeed=9600 ospeed=9600", KNoToolExchanges},

        // A ttyS node without a UART behind it: what the driver says, and the
        // message a missing COM port gives on Windows, by path and by COM name.
        {"NodeWithoutUart", KUart, {},
         "guest-helper probe /dev/ttyS3; tarnel -v -d /dev/ttyS3 -t; tarnel -v -d COM4 -t",
         2,
         "open: ok\ntcgetattr: EIO\nTIOCGSERIAL: type 0\nTIOCMGET: EIO\n"
         "[banner]\n/dev/ttyS3: Error: Open Port\n"
         "/dev/ttyS3: no such device: nothing answers behind the device; plug the adapter in, or check the name\n"
         "NaN\n"
         "[banner]\nCOM4: Error: Open Port\n"
         "COM4: no such device: nothing answers behind /dev/ttyS3; plug the adapter in, or check the name\nNaN\n",
         "", KNoSensor},

        // A device that never takes what it is sent: the gadget anew, its
        // side opened by nobody. The tool's bytes stay in the driver, and a
        // close that waited the kernel's 30 s for them would outlive a
        // monitoring system's time-out. Four replies missing, a second each,
        // then the close.
        {"DeviceThatNeverReads", KAcm, {},
         "fresh-gadget && guest-helper within 0 5500 tarnel -d {dev} -a",
         2, "NaN\nNaN\nNaN\nUNKNOWN\n", "", KNoSensor},

        // "23.4" and then a pause of 3 s before "\r\n", in which the device
        // goes: the adapter pulled by the host, the gadget unloaded. The
        // sensor answers nothing else meanwhile, as real firmware would not.
        // A reply whose line end never comes is missing, not the bytes that
        // came.
        {"UnplugDuringReply", KFtdi | KAcm, {"--sequential", "--split=GT:4:3000000"},
         "{unplug}guest-helper within 0 1500 tarnel -d {dev} -a -j",
         2, R"({ "temperature": null, "humidity": null, "pressure": null, "name": "UNKNOWN" })" "\n",
         "", KHostUnplug},

        {"VanishedNode", KFtdi | KAcm, {},
         "tarnel -v -d {dev} -t",
         2, OpenPortFails("no such device: check the name, or plug the adapter in"), "", KNoSensor},

        // Adapters named by what stays the same: the sensor's FT232 by its
        // serial number before and after the ports are numbered anew, the
        // listing with every adapter's identity, refusals that name the
        // candidates, and the probe that finds the sensor's name.
        {"AdaptersRenumbered", KFtdi, {"--name=KITCHEN"},
         "renumber-adapters",
         0,
         "KITCHEN\nrenumbered\nKITCHEN\n"
         R"({"port": "TTY", "device": "usb:id=0525:a4a7", "driver": "cdc_acm", "by_id": [], "by_path": [], "usb": {"vendor_id": "0525", "product_id": "a4a7", "serial": null, "manufacturer": "Linux with dummy_udc", "product": "Gadget Serial v2.4", "place": "3-1"}})" "\n"
         R"({"port": "TTY", "device": "usb:place=1-1.1", "driver": "ftdi_sio", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": null, "manufacturer": "QEMU", "product": "QEMU USB SERIAL", "place": "1-1.1"}})" "\n"
         R"({"port": "TTY", "device": "usb:place=1-3", "driver": "ftdi_sio", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "SHARED01", "manufacturer": "QEMU", "product": "QEMU USB SERIAL", "place": "1-3"}})" "\n"
         R"({"port": "TTY", "device": "usb:place=1-4", "driver": "ftdi_sio", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "SHARED01", "manufacturer": "QEMU", "product": "QEMU USB SERIAL", "place": "1-4"}})" "\n"
         R"({"port": "TTY", "device": "usb:serial=SENSOR01", "driver": "ftdi_sio", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "SENSOR01", "manufacturer": "QEMU", "product": "QEMU USB SERIAL", "place": "1-1.2"}})" "\n"
         R"({"port": "TTY", "device": "usb:serial=SPARE0001", "driver": "ftdi_sio", "by_id": [], "by_path": [], "usb": {"vendor_id": "0403", "product_id": "6001", "serial": "SPARE0001", "manufacturer": "QEMU", "product": "QEMU USB SERIAL", "place": "1-2"}})" "\n"
         R"({"port": "TTY", "device": null, "driver": "serial", "by_id": [], "by_path": [], "usb": null})" "\n"
         R"({"port": "TTY", "device": null, "driver": "serial", "by_id": [], "by_path": [], "usb": null})" "\n"
         "usb:serial=SHARED01: 2 adapters match: TTY (usb:place=1-3), TTY (usb:place=1-4)\n"
         "usb:serial=SENSOR02: no adapter present matches; adapters present: TTY (usb:id=0525:a4a7), "
         "TTY (usb:serial=SENSOR01), TTY (usb:place=1-1.1), TTY (usb:serial=SPARE0001), TTY (usb:place=1-3), "
         "TTY (usb:place=1-4)\n"
         "      1     sensor: KITCHEN\n"
         "      6     sensor: no name obtained\n"
         "      1     sensor: not asked (the system's console)\n",
         "", KHostReplug | KNoToolExchanges},
    };
    return KCases;
}
