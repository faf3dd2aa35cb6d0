// The consumers' readers refuse what their products would not take, so that
// passing them means something.
#include <gtest/gtest.h>

#include "consumers.h"

namespace {

TEST(ConsumersTest, PluginOutputRefusals) {
    const char* const refused[] = {
        "TARNEL OK - a\n",  // accepted: the control case below flips it
        "TARNEL FINE - a\n", "TARNEL OK - a", "TARNEL OK - a\nb\n", "TARNEL OK - a | t=23,4\n",
        "TARNEL OK - a | t=23.4C\n", "TARNEL OK - a | t=nan\n", "TARNEL OK - a | t=1;2;3;4;5;6\n",
        "TARNEL OK - a | t=1;1e3\n", "TARNEL OK - a | my label=1\n",
    };
    TPluginOutput plugin;
    EXPECT_TRUE(ReadPluginOutput(refused[0], plugin, nullptr));
    for (std::size_t i = 1; i < sizeof refused / sizeof refused[0]; ++i) {
        EXPECT_FALSE(ReadPluginOutput(refused[i], plugin, nullptr)) << refused[i];
    }
}

TEST(ConsumersTest, CheckmkLevelsAndRefusals) {
    struct {
        const char* iLine;
        int iState;  // -1: refused
    } const cases[] = {
        {"P \"S x\" t=30;28;35|h=33;40:60;35:70\n", 2},  // Checkmk's own example
        {"P \"S x\" t=28;28;35\n", 0},                    // on the level: the better state
        {"P \"S x\" t=29;28;35\n", 1},
        {"P \"S x\" t=-1;0:28\n", 1},
        {"3 \"S x\" - text\n", 3},
        {"P \"S x\" -\n", -1},
        {"4 \"S x\" -\n", -1},
        {"P \"S x t=1\n", -1},
        {"P \"S x\" t=U\n", -1},
        {"P \"S x\" t=1;a\n", -1},
    };
    for (const auto& c : cases) {
        TCheckmkService service;
        std::string error;
        const bool read = ReadCheckmkLine(c.iLine, service, &error);
        EXPECT_EQ(read, c.iState >= 0) << c.iLine << error;
        if (read) {
            EXPECT_EQ(CheckmkState(service), c.iState) << c.iLine;
        }
    }
}

TEST(ConsumersTest, PrtgStatesAndRefusals) {
    struct {
        const char* iJson;
        int iState;  // -1: refused
    } const cases[] = {
        {R"({"prtg":{"result":[{"channel":"T","value":1}]}})", 0},
        {R"({"prtg":{"result":[{"channel":"T","value":36.5,"float":1,"LimitMode":1,"LimitMaxError":35}]}})", 2},
        {R"({"prtg":{"result":[{"channel":"T","value":36.5,"float":1,"LimitMaxError":35}]}})", 0},
        {R"({"prtg":{"result":[{"channel":"T","value":1,"LimitMode":1,"LimitMinWarning":2}]}})", 1},
        {R"({"prtg":{"error":1,"text":"x"}})", 2},
        {R"({"prtg":{"result":[{"channel":"T","value":1.5}]}})", -1},
        {R"({"prtg":{"result":[{"channel":"T","value":null,"float":1}]}})", -1},
        {R"({"prtg":{"result":[{"channel":"T","value":1},{"channel":"T","value":2}]}})", -1},
        {R"({"prtg":{"result":[]}})", -1},
        {R"({"prtg":{"result":[{"channel":"T","value":1,"unit":"Celsius"}]}})", -1},
        {R"({"prtg":{"result":[{"channel":"T","value":1}]}}{})", -1},
    };
    for (const auto& c : cases) {
        TPrtgSensor sensor;
        std::string error;
        const bool read = ReadPrtgOutput(c.iJson, sensor, &error);
        EXPECT_EQ(read, c.iState >= 0) << c.iJson << error;
        if (read) {
            EXPECT_EQ(PrtgState(sensor), c.iState) << c.iJson;
        }
    }
}

}  // namespace
