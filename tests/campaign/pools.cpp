#include "pools.h"

#include <set>

namespace {

TPoolText Gives(const std::string& aText, const std::string& aPrinted) { return TPoolText{aText, true, aPrinted}; }
TPoolText Missing(const std::string& aText) { return TPoolText{aText, false, ""}; }
// A name is printed as received, less its trailing spaces and control bytes.
TPoolText Name(const std::string& aText) { return TPoolText{aText, true, aText}; }

const std::string KFltMax = "340282346638528859811704183484516925440.0";

// Temperatures are negative or below 20, and the infinite ones negative;
// humidities lie between 20 and 100, the infinite ones positive; pressures
// from 800 up. Printed values avoid exact halves, which runtimes may round
// either way.
const TQuantityPools KPools[KQuantityCount] = {
    {"temperature", "GT", "NaN",
     {Gives("-1.-27", "-1.3"), Gives("0.-37", "-0.4"), Gives(".-8", "-0.1"), Gives(" .-6", "-0.1"),
      Gives("-5.-07", "-5.1"), Gives("-1.-125", "-1.1"), Gives("-12.-74", "-12.7"), Gives("-3.5", "-3.5"),
      Gives("-3", "-3.0"), Gives("-17.26", "-17.3"), Gives("12.3-", "12.3"), Gives("  8.6", "8.6"),
      Gives("+4.2", "4.2"), Gives("1.5e1", "15.0"), Gives("-7.6 C", "-7.6"), Gives("0.94", "0.9"),
      Gives("19.04", "19.0"), Gives("-40", "-40.0")},
     {Missing("--.--"), Missing("-.-"), Missing(".-"), Missing("ERR"), Missing("ERR.-5"), Missing("nan.-5"),
      Missing(""), Missing("-"), Missing("+"), Missing(" "), Missing("ovf"), Missing("-."), Missing("N/A"),
      Missing("-- C")},
     {Missing("nan"), Missing("NaN"), Missing("-nan"), Missing("NAN(1)"), Gives("-inf", "-inf"),
      Gives("-Infinity", "-inf"), Gives("-INF", "-inf"), Gives(" -inf", "-inf"), Gives("-1e39", "-inf")}},
    {"humidity", "GH", "NaN",
     {Gives("45.6", "45.6"), Gives("67.83", "67.8"), Gives("88", "88.0"), Gives(" 52.1", "52.1"),
      Gives("+71.2", "71.2"), Gives("3.3e1", "33.0"), Gives("55.5%", "55.5"), Gives("29.96", "30.0"),
      Gives("61.4\t", "61.4")},
     {Missing("--.-"), Missing("Err"), Missing(""), Missing("---"), Missing("E-05"), Missing("%"), Missing(" - "),
      Missing("+."), Missing("OVF")},
     {Missing("nan"), Missing("+nan"), Missing("NaN%"), Gives("inf", "inf"), Gives("Infinity", "inf"),
      Gives("+INF", "inf"), Gives("1e39", "inf"), Gives("infinity%", "inf")}},
    {"pressure", "GP", "NaN",
     {Gives("1013.2", "1013.2"), Gives("987.65", "987.7"), Gives("1.01e3", "1010.0"), Gives(" 1021.07", "1021.1"),
      Gives("+999.94", "999.9"), Gives("850", "850.0"), Gives("1002.3 hPa", "1002.3"),
      Gives("3.40282347e+38", KFltMax),
      // Just below halfway between FLT_MAX and 2^128: rounded once, FLT_MAX.
      Gives("340282356779733661637539395458142568447", KFltMax)},
     {Missing("----.-"), Missing("ERR.-1"), Missing(""), Missing("-"), Missing("hPa"), Missing("."),
      Missing("+-1")},
     {Missing("NaN"), Missing("nan"), Missing("-nan(ind)"), Missing("NAN")}},
    // Names with bytes that JSON must escape, bytes that are no UTF-8, and
    // white space inside and around.
    {"name", "GN", "UNKNOWN",
     {Name("AB-1"), Name("Garden sensor"), Name("Quote\" and back\\slash"), Name("tab\tinside"),
      Name("ctl\x01" "\x1f" "inside"), Name("del\x7f" "byte"),
      Name("\xc3\x9c" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xe6\xb8\xa9"),
      Name("latin1 \xe9\xff" "end"), Name("  leading spaces"), Gives("trailing \t ", "trailing"),
      Name("7th floor"), Name("{\"json\": [1]}"), Name("CR\rinside"), Name("esc\x1b[0m")},
     // No empty name: an empty line, a reading's placeholder, would print
     // the same under the name.
     {Name("ERROR 7"), Name("--:--"), Name("n/a"), Name("????"), Name("-- --")},
     {Name("nan-sensor"), Name("Infinity Labs"), Name("INF-2"), Name("NaN's attic")}},
};

std::string TrimmedEnd(std::string aText) {
    while (!aText.empty() && static_cast<unsigned char>(aText.back()) <= 32) aText.pop_back();
    return aText;
}

std::set<std::string> PrintedBy(const TQuantityPools& aPools) {
    std::set<std::string> printed;
    for (const auto* pool : {&aPools.iValues, &aPools.iPlaceholders, &aPools.iNanInf}) {
        for (const TPoolText& text : *pool) {
            if (text.iObtained) printed.insert(text.iPrinted);
        }
    }
    return printed;
}

}  // namespace

const TQuantityPools& Pools(int aQuantity) { return KPools[aQuantity]; }

bool IsName(int aQuantity) { return aQuantity == KQuantityCount - 1; }

bool IsInfinite(const std::string& aPrinted) { return aPrinted == "inf" || aPrinted == "-inf"; }

std::string PoolClash() {
    for (int a = 0; a < KQuantityCount; ++a) {
        const std::set<std::string> printed = PrintedBy(KPools[a]);
        for (int b = 0; b < KQuantityCount; ++b) {
            if (b == a) continue;
            for (const auto* pool : {&KPools[b].iValues, &KPools[b].iPlaceholders, &KPools[b].iNanInf}) {
                for (const TPoolText& text : *pool) {
                    // A name prints another quantity's reply as it came.
                    if ((text.iObtained && printed.count(text.iPrinted) != 0) ||
                        (IsName(a) && printed.count(TrimmedEnd(text.iText)) != 0)) {
                        return std::string(KPools[a].iMember) + " and " + KPools[b].iMember + " share \"" +
                               text.iText + "\"";
                    }
                }
            }
        }
    }
    return "";
}
