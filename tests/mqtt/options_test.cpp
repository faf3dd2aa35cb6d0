// The command line and the broker's options file in mosquitto_pub's form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mqtt/options.h"

namespace {

bool Parse(std::vector<std::string> aWords, TMqttOptions& aOptions, std::string& aError) {
    aWords.insert(aWords.begin(), "tarnel-mqtt");
    std::vector<char*> argv;
    for (std::string& word : aWords) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    optind = 0;
    return ParseMqttOptions(static_cast<int>(aWords.size()), argv.data(), aOptions, aError);
}

std::string Written(const std::string& aText) {
    char name[] = "/tmp/tarnel-mqtt-options-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::ofstream(name) << aText;
    return name;
}

}  // namespace

TEST(MqttOptions, CommandLine) {
    TMqttOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"-D", "-n", "greenhouse", "-t", "home/tarnel/", "-i", "10", "ttyUSB0", "ttyUSB1"}, options,
                      error));
    EXPECT_FALSE(options.iDiscovery);
    EXPECT_EQ(options.iPrefix, "home/tarnel");
    EXPECT_EQ(options.iDeadline, 8u);
    EXPECT_EQ(options.iDevices.size(), 2u);

    const struct {
        std::vector<std::string> iWords;
        const char* iError;
    } refused[] = {
        {{"-i", "012", "x"}, "012: the interval is a whole number of seconds"},
        {{"-i", "1234567", "x"}, "1234567: the interval is a whole number of seconds"},
        {{"-T", "0", "x"}, "0: the deadline is a whole number of seconds"},
        {{"-t", "a/#", "x"}, "a/#: a topic prefix takes letters, digits and _ . - / only"},
        {{"-H", "a//b", "x"}, "a//b: a topic prefix takes letters, digits and _ . - / only"},
        {{"-n", "a_b", "x"}, "a_b: a node takes letters, digits and - only, 32 at most"},
        {{"-n", std::string(33, 'a'), "x"}, nullptr},
        {{"-x", "x"}, ""},
        {{"-D"}, ""},
    };
    for (const auto& c : refused) {
        TMqttOptions other;
        EXPECT_FALSE(Parse(c.iWords, other, error)) << c.iWords[0];
        if (c.iError != nullptr) {
            EXPECT_EQ(error, c.iError);
        }
    }
    TMqttOptions small;
    ASSERT_TRUE(Parse({"-i", "1", "x"}, small, error));
    EXPECT_EQ(small.iDeadline, 1u);
}

TEST(MqttOptions, OptionsFile) {
    TBrokerOptions broker;
    std::string error;
    const std::string path = Written(
        "# the broker\n-h broker.example.org\n-p 8883\n-u tarnel\n-P pass word\n--cafile /etc/ca.pem\n-V mqttv311\n"
        "-q 1\n-d\n\n");
    ASSERT_TRUE(ReadBrokerOptions(path, broker, error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(broker.iHost, "broker.example.org");
    EXPECT_EQ(broker.Port(), 8883);
    EXPECT_EQ(broker.iPassword, "pass word");
    EXPECT_TRUE(broker.Tls());
    EXPECT_EQ(broker.iProtocol, 4);

    TBrokerOptions url;
    const std::string withUrl = Written("-L mqtts://me:secret@host.example:8884/topic\n");
    ASSERT_TRUE(ReadBrokerOptions(withUrl, url, error)) << error;
    std::remove(withUrl.c_str());
    EXPECT_EQ(url.iHost, "host.example");
    EXPECT_EQ(url.Port(), 8884);
    EXPECT_EQ(url.iUser, "me");
    EXPECT_TRUE(url.Tls());

    TBrokerOptions plain;
    EXPECT_EQ(plain.Port(), 1883);

    const struct {
        const char* iText;
        const char* iError;
    } refused[] = {
        {"-p 0\n", "line 1: 0: no port"},
        {"-h\n", "line 1: -h without its value"},
        {"-V 6\n", "line 1: 6: no MQTT version (mqttv5, mqttv311 or mqttv31)"},
        {"-t topic\n", "line 1: -t: not an option of the broker's connection"},
        {"-h x\n-L http://x\n", "line 2: http://x: no mqtt:// or mqtts:// URL"},
    };
    for (const auto& c : refused) {
        TBrokerOptions other;
        const std::string file = Written(c.iText);
        EXPECT_FALSE(ReadBrokerOptions(file, other, error)) << c.iText;
        EXPECT_EQ(error, file + ", " + c.iError);
        std::remove(file.c_str());
    }
    EXPECT_FALSE(ReadBrokerOptions("/nonexistent/mqtt.conf", broker, error));
    EXPECT_EQ(error, "cannot read /nonexistent/mqtt.conf");
}
