// The port listing over fake sysfs trees, and device texts that name an
// adapter resolved against it: what each port shows, which text names it,
// and refusals that name the candidates instead of guessing.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "json_check.h"
#include "line/adapter-text.h"
#include "line/device-text.h"
#include "line/port-listing.h"
#include "platform/ports.h"

namespace {

// Two FTDI adapters with serial numbers, two CH340 without, two PL2303
// clones that share one, one CP210x without (alone of its kind), and a
// CDC-ACM board.
const TFakeAdapter KAdapters[] = {
    {"ttyUSB0", "1-1.2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "ftdi_sio"},
    {"ttyUSB1", "1-1.3", "0403", "6001", "A6008ISP", "FTDI", "FT232R USB UART", "ftdi_sio"},
    {"ttyUSB2", "1-1.4", "1a86", "7523", nullptr, "QinHeng", "USB Serial", "ch341"},
    {"ttyUSB3", "1-2", "1a86", "7523", nullptr, "QinHeng", "USB Serial", "ch341"},
    {"ttyUSB4", "2-1", "067B", "2303", "0001", "Prolific", "USB-Serial Controller", "pl2303"},
    {"ttyUSB5", "2-2", "067b", "2303", "0001", "Prolific", "USB-Serial Controller", "pl2303"},
    {"ttyUSB10", "2-3", "10c4", "ea60", nullptr, "Silicon Labs", "CP2102 USB to UART", "cp210x"},
    {"ttyACM0", "1-1.5", "2e8a", "000a", "E66138935F", "Raspberry Pi", "Pico", "cdc_acm"},
};

// Each test starts from a tree holding KAdapters, two UARTs and two virtual ttys, with iPorts
// holding the listing of that tree.
class PortsTest : public ::testing::Test {
protected:
    void SetUp() override { Build(KAdapters, sizeof KAdapters / sizeof KAdapters[0]); }

    // Replaces any earlier tree, so a test can rebuild with other adapters and a fresh listing.
    void Build(const TFakeAdapter* aAdapters, std::size_t aCount) {
        iTree.reset(new CFakeSysfs);
        ASSERT_TRUE(iTree->Make());
        for (std::size_t i = 0; i < aCount; ++i) iTree->AddAdapter(aAdapters[i]);
        // ttyS1 is type 0, a spare port, so the listing must leave it out. ttyS0 becomes a console
        // through SetConsoles, which runs after AddVirtual("console") as it requires.
        iTree->AddUart("ttyS0", "4");
        iTree->AddUart("ttyS1", "0");
        iTree->AddVirtual("console");
        iTree->AddVirtual("tty1");
        iTree->SetConsoles("tty1 ttyS0");
        ASSERT_TRUE(ListPortsIn(iTree->Sys(), iTree->Dev(), iPorts));
    }

    // The listing reports each port as a path under Dev(), so the tests compare against that path
    // and not against the bare tty name.
    std::string Node(const char* aTty) const { return iTree->Dev() + "/" + aTty; }

    // A linear search by full path. It returns null for any tty the listing omits, such as ttyS1
    // or console.
    const TPortInfo* Find(const char* aTty) const {
        for (const TPortInfo& port : iPorts) {
            if (port.iPort == Node(aTty)) return &port;
        }
        return nullptr;
    }

    // Folds success and refusal into one string, so one EXPECT_EQ checks both the port chosen and
    // the exact refusal text.
    std::string Resolved(const char* aText) {
        std::string port, refusal;
        return ResolveAdapter(aText, iPorts, &port, &refusal) ? port : "refused: " + refusal;
    }

    std::unique_ptr<CFakeSysfs> iTree;
    std::vector<TPortInfo> iPorts;
};

// Each adapter as sysfs and udev describe it; consoles and spare UARTs are
// no ports; ttyUSB10 after ttyUSB5.
TEST_F(PortsTest, ListsEachPortWithItsAdapter) {
    std::vector<std::string> names;
    // Removes Dev() and the slash that follows it to get bare names. ttyS1, console and tty1 are
    // absent from the expected list.
    for (const TPortInfo& port : iPorts) names.push_back(port.iPort.substr(iTree->Dev().size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3",
                                               "ttyUSB4", "ttyUSB5", "ttyUSB10"}));

    for (const TFakeAdapter& adapter : KAdapters) {
        SCOPED_TRACE(adapter.iTty);
        const TPortInfo* port = Find(adapter.iTty);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(port->iUsb);
        std::string vendor = adapter.iVendor;
        // Vendor ids must come back in lower case: ttyUSB4's "067B" is expected as "067b".
        for (char& c : vendor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(port->iVendorId, vendor);
        EXPECT_EQ(port->iProductId, adapter.iProduct);
        EXPECT_EQ(port->iHasSerial, adapter.iSerial != nullptr);
        EXPECT_EQ(port->iSerial, adapter.iSerial != nullptr ? adapter.iSerial : "");
        EXPECT_EQ(port->iManufacturer, adapter.iManufacturer);
        EXPECT_EQ(port->iProduct, adapter.iProductName);
        EXPECT_EQ(port->iPlace, adapter.iPlace);
        EXPECT_EQ(port->iDriver, adapter.iDriver);
        // AddAdapter makes exactly one by-path link for every adapter.
        ASSERT_EQ(port->iByPath.size(), 1u);
        // ttyUSB5's by-id link took the name of ttyUSB4's.
        const bool linked = adapter.iSerial != nullptr && std::string(adapter.iTty) != "ttyUSB4";
        EXPECT_EQ(port->iById.size(), linked ? 1u : 0u);
    }
    const TPortInfo* acm = Find("ttyACM0");
    ASSERT_NE(acm, nullptr);
    // The cdc_acm names have no "-port0" suffix, in by-id and by-path alike.
    EXPECT_EQ(acm->iById, std::vector<std::string>{iTree->Dev() + "/serial/by-id/usb-Raspberry_Pi_Pico_E66138935F-if00"});
    EXPECT_EQ(acm->iByPath, std::vector<std::string>{iTree->Dev() + "/serial/by-path/pci-0000:00:14.1-usb-0:1.5:1.0"});

    const TPortInfo* uart = Find("ttyS0");
    ASSERT_NE(uart, nullptr);
    // ttyS0 is a console because SetConsoles named it; ttyACM0 was not named.
    EXPECT_TRUE(uart->iConsole);
    EXPECT_FALSE(acm->iConsole);
    EXPECT_FALSE(uart->iUsb);
    // The UART's driver name comes from the pnp driver folder "serial", and a UART has no by-id or
    // by-path links.
    EXPECT_EQ(uart->iDriver, "serial");
    EXPECT_TRUE(uart->iById.empty() && uart->iByPath.empty());
}

TEST_F(PortsTest, NoSysfsIsNoListing) {
    std::vector<TPortInfo> ports;
    // A sys path that does not exist makes the listing fail and adds nothing to the vector.
    EXPECT_FALSE(ListPortsIn(iTree->Sys() + "/nothing", iTree->Dev(), ports));
    EXPECT_TRUE(ports.empty());
}

// The text the listing offers for each port names that port alone: the
// serial number where it is unique, else the ids where they are, else the
// place.
TEST_F(PortsTest, OffersTheTextThatNamesEachAdapter) {
    // ttyUSB2/3 have no serial number and share 1a86:7523, so only the place tells them apart.
    // ttyUSB4/5 share serial 0001 and an id that differs only in case, so they get places too.
    // ttyUSB10 has no serial but an id of its own. ttyS0 gets no text.
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "usb:serial=A50285BI"}, {"ttyUSB1", "usb:serial=A6008ISP"}, {"ttyUSB2", "usb:place=1-1.4"},
        {"ttyUSB3", "usb:place=1-2"},       {"ttyUSB4", "usb:place=2-1"},       {"ttyUSB5", "usb:place=2-2"},
        {"ttyUSB10", "usb:id=10c4:ea60"},   {"ttyACM0", "usb:serial=E66138935F"}, {"ttyS0", ""},
    };
    for (const auto& c : cases) {
        const TPortInfo* port = Find(c.first);
        ASSERT_NE(port, nullptr) << c.first;
        const std::string text = AdapterTextFor(*port, iPorts);
        EXPECT_EQ(text, c.second) << c.first;
        // Round trip: every text offered must resolve back to the port it was offered for.
        if (!text.empty()) {
            EXPECT_EQ(Resolved(text.c_str()), port->iPort);
        }
    }
}

TEST_F(PortsTest, ResolvesATextToItsOnePort) {
    // The prefix, the key, the serial value and the id's hex digits all match regardless of case.
    const std::pair<const char*, const char*> cases[] = {
        {"usb:serial=A50285BI", "ttyUSB0"}, {"USB:Serial=a50285bi", "ttyUSB0"}, {"usb:serial=A6008ISP", "ttyUSB1"},
        {"usb:id=10c4:ea60", "ttyUSB10"},   {"usb:id=10C4:EA60", "ttyUSB10"},   {"usb:id=2e8a:000a", "ttyACM0"},
        {"usb:place=1-1.4", "ttyUSB2"},     {"usb:place=1-2", "ttyUSB3"},       {"usb:place=2-2", "ttyUSB5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Resolved(c.first), Node(c.second)) << c.first;
}

// More than one match, or none, names the candidates and opens nothing.
TEST_F(PortsTest, RefusesWhatNamesNoOnePortAndNamesTheCandidates) {
    const std::string dev = iTree->Dev() + "/";
    // Each candidate is shown with the text the listing offers for it, in listing order, so the
    // user can copy the one they mean.
    EXPECT_EQ(Resolved("usb:serial=0001"), "refused: 2 adapters match: " + dev +
                                                "ttyUSB4 (usb:place=2-1), " + dev + "ttyUSB5 (usb:place=2-2)");
    EXPECT_EQ(Resolved("usb:id=0403:6001"), "refused: 2 adapters match: " + dev +
                                                 "ttyUSB0 (usb:serial=A50285BI), " + dev +
                                                 "ttyUSB1 (usb:serial=A6008ISP)");
    EXPECT_EQ(Resolved("usb:id=1a86:7523"), "refused: 2 adapters match: " + dev +
                                                 "ttyUSB2 (usb:place=1-1.4), " + dev + "ttyUSB3 (usb:place=1-2)");
    // The serial must match in full: "A50285B", a prefix of "A50285BI", matches nothing. The list
    // of adapters present leaves out ttyS0, which has no text.
    EXPECT_EQ(Resolved("usb:serial=A50285B"),
              "refused: no adapter present matches; adapters present: " + dev + "ttyACM0 (usb:serial=E66138935F), " +
                  dev + "ttyUSB0 (usb:serial=A50285BI), " + dev + "ttyUSB1 (usb:serial=A6008ISP), " + dev +
                  "ttyUSB2 (usb:place=1-1.4), " + dev + "ttyUSB3 (usb:place=1-2), " + dev + "ttyUSB4 (usb:place=2-1), " +
                  dev + "ttyUSB5 (usb:place=2-2), " + dev + "ttyUSB10 (usb:id=10c4:ea60)");
    // A serial number is not a place, nor a place a serial number.
    EXPECT_EQ(Resolved("usb:place=A50285BI").rfind("refused: no adapter present matches;", 0), 0u);
    EXPECT_EQ(Resolved("usb:serial=1-1.2").rfind("refused: no adapter present matches;", 0), 0u);

    // Missing values, ids of the wrong length or with the wrong separator, non-hex digits, a
    // missing key and an unknown key all get the same usage refusal.
    for (const char* text : {"usb:", "usb:serial=", "usb:id=0403", "usb:id=0403:60011", "usb:id=0403-6001",
                             "usb:id=04g3:6001", "usb:place=", "usb:A50285BI", "usb:name=KITCHEN"}) {
        EXPECT_EQ(Resolved(text), "refused: names no adapter: write usb:serial=SERIAL, usb:id=VVVV:PPPP or usb:place=PLACE");
    }

    // With no ports at all, the refusal says "none" instead of an empty list.
    std::vector<TPortInfo> none;
    std::string port, refusal;
    EXPECT_FALSE(ResolveAdapter("usb:serial=A50285BI", none, &port, &refusal));
    EXPECT_EQ(refusal, "no adapter present matches; adapters present: none");
}

// The adapters come back in another order, as after a reboot: each text
// reaches its adapter under its new name.
TEST_F(PortsTest, TextsFollowTheirAdaptersAcrossRenumbering) {
    std::vector<TFakeAdapter> swapped(std::begin(KAdapters), std::end(KAdapters));
    // The names are reversed across the table, and ttyUSB10 becomes ttyUSB6. Serial numbers, ids
    // and places stay with their adapters.
    const char* ttys[] = {"ttyUSB5", "ttyUSB4", "ttyUSB3", "ttyUSB2", "ttyUSB1", "ttyUSB0", "ttyUSB6", "ttyACM1"};
    for (std::size_t i = 0; i < swapped.size(); ++i) swapped[i].iTty = ttys[i];
    Build(swapped.data(), swapped.size());
    // A50285BI was ttyUSB0 before the rebuild; its serial still leads to it under the name
    // ttyUSB5.
    EXPECT_EQ(Resolved("usb:serial=A50285BI"), Node("ttyUSB5"));
    EXPECT_EQ(Resolved("usb:serial=a6008isp"), Node("ttyUSB4"));
    EXPECT_EQ(Resolved("usb:place=1-1.4"), Node("ttyUSB3"));
    EXPECT_EQ(Resolved("usb:place=1-2"), Node("ttyUSB2"));
    EXPECT_EQ(Resolved("usb:id=10c4:ea60"), Node("ttyUSB6"));
    EXPECT_EQ(Resolved("usb:serial=E66138935F"), Node("ttyACM1"));
}

// For programs: one JSON object a port, every member there; for people: the
// port and its text first, then what describes it.
TEST_F(PortsTest, EntriesForProgramsAndPeople) {
    const TPortInfo* ftdi = Find("ttyUSB0");
    const TPortInfo* ch340 = Find("ttyUSB2");
    const TPortInfo* uart = Find("ttyS0");
    ASSERT_TRUE(ftdi != nullptr && ch340 != nullptr && uart != nullptr);

    std::vector<TJsonMember> members;
    std::string error;
    // The JSON form is one line: its only newline is the last character.
    const std::string json = PortEntry(*ch340, iPorts, true, nullptr);
    ASSERT_EQ(json.back(), '\n');
    ASSERT_EQ(json.find('\n'), json.size() - 1);
    ASSERT_TRUE(ParseJsonObject(json, members, &error)) << error << json;
    const std::string dev = iTree->Dev();
    // A missing serial number is JSON null, and an adapter without a by-id link gets an empty
    // array.
    EXPECT_EQ(json, "{\"port\": \"" + dev + "/ttyUSB2\", \"device\": \"usb:place=1-1.4\", \"driver\": \"ch341\", "
                    "\"by_id\": [], \"by_path\": [\"" + dev + "/serial/by-path/pci-0000:00:14.1-usb-0:1.4:1.0-port0\"], "
                    "\"usb\": {\"vendor_id\": \"1a86\", \"product_id\": \"7523\", \"serial\": null, "
                    "\"manufacturer\": \"QinHeng\", \"product\": \"USB Serial\", \"place\": \"1-1.4\"}}\n");

    // Three probe outcomes: a name obtained that holds quotes, a question asked without an answer,
    // and a default TProbeResult that was never asked.
    TProbeResult answered;
    answered.iAsked = true;
    answered.iAnswered = true;
    answered.iName = "KITCHEN \"1\"";
    TProbeResult silent;
    silent.iAsked = true;
    const TProbeResult console;
    // An unanswered probe puts a null name last, and a UART's device text is null.
    ASSERT_TRUE(ParseJsonObject(PortEntry(*uart, iPorts, true, &silent), members, &error)) << error;
    EXPECT_EQ(members.back().iName, "name");
    EXPECT_EQ(members.back().iValue, "null");
    EXPECT_EQ(members[1].iValue, "null");  // no text names a UART
    ASSERT_TRUE(ParseJsonObject(PortEntry(*ftdi, iPorts, true, &answered), members, &error)) << error;
    EXPECT_EQ(members.back().iValue, "KITCHEN \"1\"");

    // In the plain form the port and its text are separated by two spaces, the detail lines are
    // indented by four, and the name is printed as received. ch340's entry below has no by-id line
    // because it has no link.
    EXPECT_EQ(PortEntry(*ftdi, iPorts, false, &answered),
              dev + "/ttyUSB0  usb:serial=A50285BI\n"
                    "    USB 0403:6001, serial number A50285BI, FTDI FT232R USB UART, place 1-1.2, driver ftdi_sio\n"
                    "    " + dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                    "    " + dev + "/serial/by-path/pci-0000:00:14.1-usb-0:1.2:1.0-port0\n"
                    "    sensor: KITCHEN \"1\"\n");
    EXPECT_EQ(PortEntry(*ch340, iPorts, false, &silent),
              dev + "/ttyUSB2  usb:place=1-1.4\n"
                    "    USB 1a86:7523, no serial number, QinHeng USB Serial, place 1-1.4, driver ch341\n"
                    "    " + dev + "/serial/by-path/pci-0000:00:14.1-usb-0:1.4:1.0-port0\n"
                    "    sensor: no name obtained\n");
    // With no probe result there is no sensor line; a default result reads as the console that was
    // not asked.
    EXPECT_EQ(PortEntry(*uart, iPorts, false, nullptr), dev + "/ttyS0\n    driver serial\n");
    EXPECT_EQ(PortEntry(*uart, iPorts, false, &console),
              dev + "/ttyS0\n    driver serial\n    sensor: not asked (the system's console)\n");
}

// Any text starting with "usb:", in any case, is an adapter text even when malformed, such as
// "usb:" or "usb:COM3". Without the colon, or with "usb:" later in the text, it is a path.
TEST(AdapterDeviceText, IsItsOwnKindAndNoOther) {
    for (const char* text : {"usb:serial=A50285BI", "USB:id=0403:6001", "Usb:place=1-1.2", "usb:", "usb:COM3"}) {
        EXPECT_EQ(ClassifyDevice(text), EDeviceAdapter) << text;
    }
    for (const char* text : {"usb", "usbserial", "ttyUSB0", "/dev/usb:serial=X", "serial/by-id/usb-FTDI_X-if00"}) {
        EXPECT_EQ(ClassifyDevice(text), EDevicePath) << text;
    }
    EXPECT_EQ(ClassifyDevice("COMusb:x"), EDeviceComPort);
    EXPECT_EQ(ClassifyDevice("socket://usb:1"), EDeviceNetwork);
}

}  // namespace
