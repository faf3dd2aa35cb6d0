// The three output forms of one report each, exactly, as a table; and the
// consumers' own reading of them agrees with the plugin's state.
#include <gtest/gtest.h>

#include "check/report.h"
#include "consumers.h"

namespace {

struct TQuantityCase {
    const char* iValue;  // nullptr: not obtained
    const char* iWarning;
    const char* iCritical;
};

struct TFormCase {
    const char* iName;
    const char* iProblem;
    TQuantityCase iItems[3];  // temperature, humidity, pressure; iValue "-": not selected
    int iState;
    int iPrtgState;  // 0 up, 1 warning, 2 error
    const char* iNagios;
    const char* iCheckmk;
    const char* iPrtg;
};

TCheckReport Report(const TFormCase& aCase) {
    TCheckReport report;
    report.iDevice = "COM3";
    report.iProblem = aCase.iProblem;
    for (int i = 0; i < 3; ++i) {
        const TQuantityCase& q = aCase.iItems[i];
        if (q.iValue != nullptr && std::string(q.iValue) == "-") continue;
        TCheckItem item;
        item.iQuantity = static_cast<TQuantity>(i);
        item.iObtained = q.iValue != nullptr;
        if (q.iValue != nullptr) item.iValue = q.iValue;
        if (q.iWarning != nullptr) item.iHasWarning = ParseRange(q.iWarning, item.iWarning);
        if (q.iCritical != nullptr) item.iHasCritical = ParseRange(q.iCritical, item.iCritical);
        report.iItems.push_back(item);
    }
    return report;
}

const TFormCase KCases[] = {
    {"all in range", "", {{"23.4", "28", "35"}, {"45.6", "30:70", "20:80"}, {"1013.2", nullptr, nullptr}}, 0, 0,
     "TARNEL OK - temperature 23.4 \xC2\xB0" "C, humidity 45.6 %, pressure 1013.2 hPa | temperature=23.4;28;35 "
     "humidity=45.6%;30:70;20:80 pressure=1013.2\n",
     "P \"Sensor COM3\" temperature=23.4;0:28;0:35|humidity=45.6;30:70;20:80|pressure=1013.2\n",
     "{\"prtg\":{\"result\":[{\"channel\":\"Temperature\",\"value\":23.4,\"float\":1,\"unit\":\"Temperature\","
     "\"LimitMode\":1,\"LimitMaxWarning\":28,\"LimitMaxError\":35,\"LimitMinWarning\":0,\"LimitMinError\":0},"
     "{\"channel\":\"Humidity\",\"value\":45.6,\"float\":1,\"unit\":\"Percent\",\"LimitMode\":1,"
     "\"LimitMaxWarning\":70,\"LimitMaxError\":80,\"LimitMinWarning\":30,\"LimitMinError\":20},"
     "{\"channel\":\"Pressure\",\"value\":1013.2,\"float\":1,\"unit\":\"Custom\",\"CustomUnit\":\"hPa\"}]}}\n"},
    {"warning and critical", "", {{"29.0", "~:28", "~:35"}, {"85.0", "30:70", "20:80"}, {"-", nullptr, nullptr}}, 2, 2,
     "TARNEL CRITICAL - temperature 29.0 \xC2\xB0" "C (warning), humidity 85.0 % (critical) | "
     "temperature=29.0;~:28;~:35 humidity=85.0%;30:70;20:80\n",
     "P \"Sensor COM3\" temperature=29.0;28;35|humidity=85.0;30:70;20:80\n",
     "{\"prtg\":{\"result\":[{\"channel\":\"Temperature\",\"value\":29.0,\"float\":1,\"unit\":\"Temperature\","
     "\"LimitMode\":1,\"LimitMaxWarning\":28,\"LimitMaxError\":35},"
     "{\"channel\":\"Humidity\",\"value\":85.0,\"float\":1,\"unit\":\"Percent\",\"LimitMode\":1,"
     "\"LimitMaxWarning\":70,\"LimitMaxError\":80,\"LimitMinWarning\":30,\"LimitMinError\":20}]}}\n"},
    {"lower end only, warning", "", {{"-", nullptr, nullptr}, {"-", nullptr, nullptr}, {"950.5", "980:", "-.5:"}}, 1, 1,
     "TARNEL WARNING - pressure 950.5 hPa (warning) | pressure=950.5;980:;-.5:\n",
     nullptr,  // Checkmk's levels need an upper end
     "{\"prtg\":{\"result\":[{\"channel\":\"Pressure\",\"value\":950.5,\"float\":1,\"unit\":\"Custom\","
     "\"CustomUnit\":\"hPa\",\"LimitMode\":1,\"LimitMinWarning\":980,\"LimitMinError\":-0.5}]}}\n"},
    {"partly missing", "", {{"23.4", "28", "35"}, {nullptr, nullptr, "20:80"}, {"1013.2", nullptr, nullptr}}, 3, 1,
     "TARNEL UNKNOWN - temperature 23.4 \xC2\xB0" "C, humidity not obtained, pressure 1013.2 hPa | "
     "temperature=23.4;28;35 humidity=U;;20:80 pressure=1013.2\n",
     "3 \"Sensor COM3\" temperature=23.4;0:28;0:35|pressure=1013.2 temperature 23.4 \xC2\xB0"
     "C, humidity not obtained, pressure 1013.2 hPa\n",
     "{\"prtg\":{\"result\":[{\"channel\":\"Temperature\",\"value\":23.4,\"float\":1,\"unit\":\"Temperature\","
     "\"Warning\":1,\"LimitMode\":1,\"LimitMaxWarning\":28,\"LimitMaxError\":35,\"LimitMinWarning\":0,"
     "\"LimitMinError\":0},{\"channel\":\"Pressure\",\"value\":1013.2,\"float\":1,\"unit\":\"Custom\","
     "\"CustomUnit\":\"hPa\"}],\"text\":\"Humidity not obtained\"}}\n"},
    {"missing beside critical", "", {{"40.0", "28", "35"}, {nullptr, nullptr, nullptr}, {"-", nullptr, nullptr}}, 2, 2,
     "TARNEL CRITICAL - temperature 40.0 \xC2\xB0" "C (critical), humidity not obtained | temperature=40.0;28;35 "
     "humidity=U\n",
     "2 \"Sensor COM3\" temperature=40.0;0:28;0:35 temperature 40.0 \xC2\xB0" "C (critical), humidity not obtained\n",
     "{\"prtg\":{\"result\":[{\"channel\":\"Temperature\",\"value\":40.0,\"float\":1,\"unit\":\"Temperature\","
     "\"Warning\":1,\"LimitMode\":1,\"LimitMaxWarning\":28,\"LimitMaxError\":35,\"LimitMinWarning\":0,"
     "\"LimitMinError\":0}],\"text\":\"Humidity not obtained\"}}\n"},
    {"nothing obtained", "", {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}, 3, 2,
     "TARNEL UNKNOWN - temperature not obtained, humidity not obtained, pressure not obtained | temperature=U "
     "humidity=U pressure=U\n",
     "3 \"Sensor COM3\" - temperature not obtained, humidity not obtained, pressure not obtained\n",
     "{\"prtg\":{\"error\":1,\"text\":\"Temperature, Humidity, Pressure not obtained\"}}\n"},
    {"port not open", "COM3: Error: Open Port", {{nullptr, "28", nullptr}, {"-", nullptr, nullptr}, {"-", nullptr, nullptr}}, 3, 2,
     "TARNEL UNKNOWN - COM3: Error: Open Port | temperature=U;28\n",
     "3 \"Sensor COM3\" - COM3: Error: Open Port\n",
     "{\"prtg\":{\"error\":1,\"text\":\"COM3: Error: Open Port\"}}\n"},
    {"lines more than commands", "More lines than commands.",
     {{nullptr, "28", "35"}, {nullptr, "70", "80"}, {nullptr, nullptr, nullptr}}, 3, 2,
     "TARNEL UNKNOWN - More lines than commands. | temperature=U;28;35 humidity=U;70;80 pressure=U\n",
     "3 \"Sensor COM3\" - More lines than commands.\n",
     "{\"prtg\":{\"error\":1,\"text\":\"More lines than commands.\"}}\n"},
    {"inside range alerts", "", {{"5.0", "@0:10", nullptr}, {"-", nullptr, nullptr}, {"-", nullptr, nullptr}}, 1, 0,
     "TARNEL WARNING - temperature 5.0 \xC2\xB0" "C (warning) | temperature=5.0;@0:10\n", nullptr, nullptr},
};

TEST(FormsTest, EachFormExactly) {
    for (const TFormCase& c : KCases) {
        SCOPED_TRACE(c.iName);
        const TCheckReport report = Report(c);
        EXPECT_EQ(static_cast<int>(ReportState(report)), c.iState);
        EXPECT_EQ(NagiosOutput(report), c.iNagios);
        if (c.iCheckmk != nullptr) {
            EXPECT_EQ(CheckmkOutput(report), c.iCheckmk);
        }
        if (c.iPrtg != nullptr) {
            EXPECT_EQ(PrtgOutput(report), c.iPrtg);
        }
    }
}

TEST(FormsTest, TheConsumersReadTheSameState) {
    for (const TFormCase& c : KCases) {
        SCOPED_TRACE(c.iName);
        const TCheckReport report = Report(c);
        std::string error;
        TPluginOutput plugin;
        ASSERT_TRUE(ReadPluginOutput(NagiosOutput(report), plugin, &error)) << error;
        EXPECT_EQ(plugin.iState, c.iState);
        EXPECT_EQ(plugin.iPerformance.size(), report.iItems.size());
        if (c.iCheckmk != nullptr) {
            TCheckmkService service;
            ASSERT_TRUE(ReadCheckmkLine(CheckmkOutput(report), service, &error)) << error;
            EXPECT_EQ(service.iName, "Sensor COM3");
            EXPECT_EQ(CheckmkState(service), c.iState);
        }
        if (c.iPrtg != nullptr) {
            TPrtgSensor sensor;
            ASSERT_TRUE(ReadPrtgOutput(PrtgOutput(report), sensor, &error)) << error;
            EXPECT_EQ(PrtgState(sensor), c.iPrtgState) << PrtgOutput(report);
        }
    }
}

TEST(FormsTest, TextsThatWouldBreakALineAreTamed) {
    TCheckReport report;
    report.iDevice = "a\"b|c\nd";
    report.iProblem = "x|y\rz";
    EXPECT_EQ(NagiosOutput(report), "TARNEL UNKNOWN - x_y_z\n");
    EXPECT_EQ(CheckmkOutput(report), "3 \"Sensor a_b|c_d\" - x|y_z\n");
    std::string error;
    TCheckmkService service;
    EXPECT_TRUE(ReadCheckmkLine(CheckmkOutput(report), service, &error)) << error;
    TPrtgSensor sensor;
    EXPECT_TRUE(ReadPrtgOutput(PrtgOutput(report), sensor, &error)) << error;
    EXPECT_EQ(sensor.iErrorText, "x|y\rz");
}

}  // namespace
