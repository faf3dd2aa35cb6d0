// Series names: the readable forms, and no two paths sharing one.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "mqtt/names.h"
#include "mqtt/payloads.h"

TEST(SeriesName, ReadableForms) {
    const struct {
        const char* iPath;
        const char* iSeries;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/a/b", "a_b__s"},
        {"/dev/a_b", "a_b__u"},
        {"/tmp/x", "_tmp_x__ss"},
        {"/dev//x", "_dev__x__sss"},
        {"rfc2217://10.0.0.5:2217", "rfc2217___10_0_0_5_2217__csspppc"},
        {"/dev/serial/by-id/usb-AB_1-if00", "serial_by_id_usb_AB_1_if00__sdsdud"},
        {"/dev/h\"\xff", "h____x22xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(SeriesName(c.iPath), c.iSeries) << c.iPath;
}

TEST(SeriesName, NoTwoPathsShareOne) {
    std::mt19937 random(20261214);
    const std::string alphabet = std::string("ab_-/.:\x01\xff") + "0";
    std::set<std::string> paths;
    std::set<std::string> names;
    for (int i = 0; i < 20000; ++i) {
        std::string path = i % 2 == 0 ? "/dev/" : "/";
        const int size = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < size; ++k) path += alphabet[random() % alphabet.size()];
        if (!paths.insert(path).second) continue;
        EXPECT_TRUE(names.insert(SeriesName(path)).second) << path;
    }
}

TEST(DevicePath, NamesAndRefusals) {
    std::string path, error;
    EXPECT_TRUE(DevicePath("ttyUSB0", path, error));
    EXPECT_EQ(path, "/dev/ttyUSB0");
    EXPECT_TRUE(DevicePath("socket://h:1", path, error));
    EXPECT_EQ(path, "socket://h:1");
    EXPECT_FALSE(DevicePath("COM3", path, error));
    EXPECT_EQ(error, "COM3: a COM port name; name the device by its path, such as /dev/ttyS0");
    EXPECT_FALSE(DevicePath("", path, error));
    EXPECT_FALSE(DevicePath("/dev/" + std::string(130, 'a'), path, error));
}

TEST(OwnerRecord, RoundTripsAndRefusesAnythingElse) {
    TOwnerRecord record;
    record.iMachine = "0123456789abcdef";
    record.iDiscovery = "home/assistant";
    record.iInterval = 60;
    record.iTime = 1765680000;
    record.iSince = 1765600000;
    const std::string text = OwnerPayload(record);
    TOwnerRecord read;
    ASSERT_TRUE(ParseOwner(text, read));
    EXPECT_EQ(read.iMachine, record.iMachine);
    EXPECT_EQ(read.iDiscovery, record.iDiscovery);
    EXPECT_EQ(read.iInterval, 60u);
    EXPECT_EQ(read.iTime, record.iTime);
    EXPECT_EQ(read.iSince, record.iSince);
    record.iDiscovery.clear();
    ASSERT_TRUE(ParseOwner(OwnerPayload(record), read));
    EXPECT_TRUE(read.iDiscovery.empty());

    // Every damaged record is none: cut, changed or lengthened anywhere.
    std::mt19937 random(7);
    for (std::size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseOwner(text.substr(0, cut), read));
    for (int i = 0; i < 3000; ++i) {
        std::string damaged = text;
        const std::size_t at = random() % damaged.size();
        const char was = damaged[at];
        damaged[at] = static_cast<char>(random() % 256);
        if (damaged[at] == was) continue;
        TOwnerRecord got;
        if (!ParseOwner(damaged, got)) continue;
        // What reads is exactly a record: one text, one reading.
        EXPECT_EQ(OwnerPayload(got), damaged);
        EXPECT_LE(got.iSince, got.iTime);
    }
    EXPECT_FALSE(ParseOwner(text + " ", read));
    EXPECT_FALSE(ParseOwner("{\"publisher\": \"tarnel-mqtt\", \"machine\": \"m\", \"discovery\": null, "
                            "\"interval\": 0, \"time\": 5, \"since\": 1}",
                            read));
    EXPECT_FALSE(ParseOwner("{\"publisher\": \"tarnel-mqtt\", \"machine\": \"m\", \"discovery\": null, "
                            "\"interval\": 60, \"time\": 5, \"since\": 6}",
                            read));
}

TEST(Payloads, StateLineAndAnswer) {
    TDeviceReading reading;
    reading.iObtained[0] = true;
    reading.iReadings[0] = 23.44f;
    reading.iObtained[2] = true;
    reading.iReadings[2] = 1013.25f;
    EXPECT_EQ(StatePayload(reading), "{ \"temperature\": 23.4, \"humidity\": null, \"pressure\": 1013.2, "
                                     "\"name\": \"UNKNOWN\" }");
    EXPECT_TRUE(Answered(reading));
    TDeviceReading none;
    EXPECT_FALSE(Answered(none));
    none.iObtained[1] = true;
    none.iReadings[1] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Answered(none));
    EXPECT_EQ(StatePayload(none), "{ \"temperature\": null, \"humidity\": null, \"pressure\": null, "
                                  "\"name\": \"UNKNOWN\" }");
    none.iNameObtained = true;
    none.iName = "say \"}";
    EXPECT_TRUE(Answered(none));
}
