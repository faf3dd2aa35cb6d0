// check_tarnel against the simulated sensor, in each form: the exact bytes,
// the exit status, and the consumers' reading of them. The same cases run
// for check_tarnel.exe under Wine (TARNEL_TOOL, as tests/e2e does), so the
// two builds print the same bytes, line ends aside.
#include <gtest/gtest.h>

#include "consumers.h"
#include "e2e_fixture.h"
#include "hex.h"

namespace {

struct TRunCase {
    const char* iName;
    std::vector<std::string> iSensor;
    std::vector<std::string> iArgs;  // after -d COM3
    int iStatus;
    const char* iOut;
    int iState;  // what the form's consumer makes of it
};

const char* const KDegrees = "\xC2\xB0" "C";

class CheckRun : public EndToEnd {};

TEST_F(CheckRun, EachFormAgainstTheSensor) {
    const std::string d = KDegrees;
    const std::vector<std::string> silent = {"--silent=GT", "--silent=GH", "--silent=GP", "--silent=GN"};
    // A run that saw a line more than its commands proves none of its
    // values: a streamed reading, or a second line after the temperature's
    // reply, would otherwise stand in for a quantity.
    const std::vector<std::string> streaming = {"--sequential", "--stream=3000:" + Hex("0.4\r\n")};
    const std::vector<std::string> twoLines = {"--sequential", "--reply=GT:" + Hex("0.4\r\n23.4\r\n")};
    const char* const unproven =
        "TARNEL UNKNOWN - More lines than commands. | temperature=U;28;35 humidity=U;70;80 pressure=U\n";
    const char* const unprovenCheckmk = "3 \"Sensor COM3\" - More lines than commands.\n";
    const char* const unprovenPrtg = "{\"prtg\":{\"error\":1,\"text\":\"More lines than commands.\"}}\n";
    const TRunCase cases[] = {
        {"answering", {}, {"-w", "28,70", "-c", "35,80"}, 0,
         "TARNEL OK - temperature 23.4 \xC2\xB0" "C, humidity 45.6 %, pressure 1013.2 hPa | temperature=23.4;28;35 "
         "humidity=45.6%;70;80 pressure=1013.2\n", 0},
        {"out of range", {"--temperature=36.0", "--humidity=75.0"}, {"-w", "28,70", "-c", "35,80"}, 2,
         "TARNEL CRITICAL - temperature 36.0 \xC2\xB0" "C (critical), humidity 75.0 % (warning), pressure 1013.2 hPa | "
         "temperature=36.0;28;35 humidity=75.0%;70;80 pressure=1013.2\n", 2},
        {"partly silent", {"--silent=GH"}, {"-w", "28,70", "-c", "35,80"}, 3,
         "TARNEL UNKNOWN - temperature 23.4 \xC2\xB0" "C, humidity not obtained, pressure 1013.2 hPa | "
         "temperature=23.4;28;35 humidity=U;70;80 pressure=1013.2\n", 3},
        {"silent", silent, {"-q", "temperature"}, 3,
         "TARNEL UNKNOWN - temperature not obtained | temperature=U\n", 3},
        {"past the time-out", silent, {"-t", "1"}, 3, "TARNEL UNKNOWN - no result within 1 s\n", 3},
        {"the sensor expected", {"--name=KITCHEN"}, {"-s", "KITCHEN", "-q", "temperature"}, 0,
         "TARNEL OK - temperature 23.4 \xC2\xB0" "C | temperature=23.4\n", 0},
        {"another sensor", {"--name=BEDROOM"}, {"--sensor=KITCHEN", "-q", "temperature", "-w", "28"}, 2,
         "TARNEL CRITICAL - COM3: the sensor \"BEDROOM\" answers, not \"KITCHEN\" | temperature=U;28\n", 2},
        {"no name read", {"--silent=GN"}, {"-s", "KITCHEN", "-q", "temperature"}, 3,
         "TARNEL UNKNOWN - COM3: the sensor's name was not read; \"KITCHEN\" expected | temperature=U\n", 3},
        {"checkmk answering", {}, {"--checkmk", "-w", "28,70", "-c", "35,80"}, 0,
         "P \"Sensor COM3\" temperature=23.4;0:28;0:35|humidity=45.6;0:70;0:80|pressure=1013.2\n", 0},
        {"checkmk out of range", {"--temperature=36.0"}, {"--checkmk", "-q", "temperature", "-w", "~:28", "-c", "~:35"}, 0,
         "P \"Sensor COM3\" temperature=36.0;28;35\n", 2},
        {"checkmk partly silent", {"--silent=GH"}, {"--checkmk", "-q", "temperature,humidity"}, 0,
         "3 \"Sensor COM3\" temperature=23.4 temperature 23.4 \xC2\xB0" "C, humidity not obtained\n", 3},
        {"checkmk past the time-out", silent, {"--checkmk", "-t", "1"}, 0,
         "3 \"Sensor COM3\" - no result within 1 s\n", 3},
        {"checkmk another sensor", {"--name=BEDROOM"}, {"--checkmk", "-s", "KITCHEN", "-w", "28,70"}, 0,
         "2 \"Sensor COM3\" - COM3: the sensor \"BEDROOM\" answers, not \"KITCHEN\"\n", 2},
        {"prtg another sensor", {"--name=BEDROOM"}, {"--prtg", "-s", "KITCHEN"}, 0,
         "{\"prtg\":{\"error\":1,\"text\":\"COM3: the sensor \\\"BEDROOM\\\" answers, not \\\"KITCHEN\\\"\"}}\n", 2},
        {"prtg out of range", {"--temperature=36.0"}, {"--prtg", "-q", "temperature", "-c", "~:35"}, 0,
         "{\"prtg\":{\"result\":[{\"channel\":\"Temperature\",\"value\":36.0,\"float\":1,\"unit\":\"Temperature\","
         "\"LimitMode\":1,\"LimitMaxError\":35}]}}\n", 2},
        {"prtg partly silent", {"--silent=GH"}, {"--prtg", "-q", "humidity,pressure"}, 0,
         "{\"prtg\":{\"result\":[{\"channel\":\"Pressure\",\"value\":1013.2,\"float\":1,\"unit\":\"Custom\","
         "\"CustomUnit\":\"hPa\",\"Warning\":1}],\"text\":\"Humidity not obtained\"}}\n", 1},
        {"prtg past the time-out", silent, {"--prtg", "-t", "1"}, 0,
         "{\"prtg\":{\"error\":1,\"text\":\"no result within 1 s\"}}\n", 2},
        {"streaming", streaming, {"-w", "28,70", "-c", "35,80"}, 3, unproven, 3},
        {"two lines for the temperature", twoLines, {"-w", "28,70", "-c", "35,80"}, 3, unproven, 3},
        {"checkmk streaming", streaming, {"--checkmk", "-w", "28,70", "-c", "35,80"}, 0, unprovenCheckmk, 3},
        {"checkmk two lines for the temperature", twoLines, {"--checkmk"}, 0, unprovenCheckmk, 3},
        {"prtg streaming", streaming, {"--prtg", "-w", "28,70", "-c", "35,80"}, 0, unprovenPrtg, 2},
        {"prtg two lines for the temperature", twoLines, {"--prtg"}, 0, unprovenPrtg, 2},
        // An infinite reading is no value: performance data have none.
        {"infinite", {"--temperature=inf"}, {"-w", "28,70", "-c", "35,80"}, 3,
         "TARNEL UNKNOWN - temperature not obtained, humidity 45.6 %, pressure 1013.2 hPa | temperature=U;28;35 "
         "humidity=45.6%;70;80 pressure=1013.2\n", 3},
        {"checkmk infinite", {"--temperature=inf"}, {"--checkmk", "-q", "temperature,humidity", "-w", "28,70"}, 0,
         "3 \"Sensor COM3\" humidity=45.6;0:70 temperature not obtained, humidity 45.6 %\n", 3},
        {"prtg infinite", {"--temperature=-inf"}, {"--prtg", "-q", "temperature"}, 0,
         "{\"prtg\":{\"error\":1,\"text\":\"Temperature not obtained\"}}\n", 2},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.iName);
        ASSERT_TRUE(StartSensor(c.iSensor));
        std::vector<std::string> args = {"-d", "COM3"};
        args.insert(args.end(), c.iArgs.begin(), c.iArgs.end());
        const ProcessResult run = RunTool(args);
        EXPECT_TRUE(Ran(run, c.iStatus, c.iOut));
        // Within the time-out, which is 10 s unless given.
        EXPECT_LT(run.iSeconds, c.iArgs.size() >= 2 && c.iArgs[c.iArgs.size() - 2] == "-t" ? 2.5 : 10.5);
        std::string error;
        if (c.iOut[0] == 'T') {
            TPluginOutput plugin;
            EXPECT_TRUE(ReadPluginOutput(run.iOut, plugin, &error)) << error;
            EXPECT_EQ(plugin.iState, c.iState);
        } else if (c.iOut[0] == '{') {
            TPrtgSensor sensor;
            EXPECT_TRUE(ReadPrtgOutput(run.iOut, sensor, &error)) << error;
            EXPECT_EQ(PrtgState(sensor), c.iState);
        } else {
            TCheckmkService service;
            EXPECT_TRUE(ReadCheckmkLine(run.iOut, service, &error)) << error;
            EXPECT_EQ(CheckmkState(service), c.iState);
        }
    }
}

TEST_F(CheckRun, UsageErrorsAreUnknown) {
    struct {
        std::vector<std::string> iArgs;
        int iStatus;
        std::string iFirstLine;
    } const cases[] = {
        {{"-d", "COM3", "-w", "20:10"}, 3, "TARNEL UNKNOWN - not a range: 20:10"},
        {{"-d", "COM3", "-q", "temperature", "-w", "1,2"}, 3, "TARNEL UNKNOWN - more ranges than quantities: 1,2"},
        {{"-d", "COM3", "-t", "0"}, 3, "TARNEL UNKNOWN - not a time-out of 1 to 3600 seconds: 0"},
        {{"-d", "COM3", "-t", "3601"}, 3, "TARNEL UNKNOWN - not a time-out of 1 to 3600 seconds: 3601"},
        {{"-d", "COM3", "-q", "temperature,temperature"}, 3, "TARNEL UNKNOWN - quantity named twice: temperature"},
        {{"-q", "temperature"}, 3, "TARNEL UNKNOWN - no device: -d DEVICE"},
        {{"-d", "COM3", "-x"}, 3, "TARNEL UNKNOWN - unknown option: -x"},
        {{"-d", "COM3", "-s", "UNKNOWN"}, 3, "TARNEL UNKNOWN - not a sensor's name: 'UNKNOWN'"},
        {{"-d", "COM3", "--sensor="}, 3, "TARNEL UNKNOWN - not a sensor's name: ''"},
        {{"-d", "COM3", "--checkmk", "-w", "@1:2"}, 0,
         "3 \"Sensor COM3\" - Checkmk's levels have no range that alerts inside: @1:2"},
        {{"-d", "COM3", "--prtg", "-c", "@1:2"}, 0,
         "{\"prtg\":{\"error\":1,\"text\":\"PRTG's limits have no range that alerts inside: @1:2\"}}"},
        {{"-V"}, 3, "check_tarnel 1.0.0"},
        {{"--help"}, 3, "Usage: check_tarnel -d DEVICE [-s NAME] [-q LIST] [-w RANGES] [-c RANGES] [-t SECONDS] [--checkmk | --prtg]"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = RunTool(c.iArgs);
        EXPECT_EQ(run.iStatus, c.iStatus) << c.iFirstLine;
        EXPECT_EQ(run.iOut.substr(0, run.iOut.find('\n')), c.iFirstLine);
        EXPECT_EQ(run.iErr, "");
    }
}

}  // namespace
