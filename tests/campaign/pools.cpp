#include "pools.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

TPoolText Gives(const std::string& aText, const std::string& aPrinted) { return TPoolText{aText, true, aPrinted}; }
TPoolText Missing(const std::string& aText) { return TPoolText{aText, false, ""}; }
// A name is printed as received, less its trailing spaces and control bytes.
TPoolText Name(const std::string& aText) { return TPoolText{aText, true, aText}; }

std::string Bytes(const char* aText, std::size_t aSize) { return std::string(aText, aSize); }

// A name of aCount letters, then aTail: cut at 63 bytes, what is left of a
// character that the cut splits is dropped.
std::string LongName(char aLetter, std::size_t aCount, const std::string& aTail) {
    return std::string(aCount, aLetter) + aTail;
}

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
      Gives("-Infinity", "-inf"), Gives("-INF", "-inf"), Gives(" -inf", "-inf"), Gives("-1e39", "-inf")},
     {Missing("-7,7"), Missing("12\xae" "4"), Missing(Bytes("1\0" "2.5", 5)), Missing("1.#QNAN0"),
      Missing("-1.#IND00"), Missing("Info"), Missing("-infinite"), Missing("0x1A"), Missing("-3.5.1"),
      Missing("12-3"), Missing("-4.2 -4.3"), Missing("-1.-2.5"), Missing("nan5"), Gives("-7.7\xc2\xb0" "C", "-7.7"),
      Gives("-2.6 deg", "-2.6"), Missing(Bytes("-6.6\0", 5))}},
    {"humidity", "GH", "NaN",
     {Gives("45.6", "45.6"), Gives("67.83", "67.8"), Gives("88", "88.0"), Gives(" 52.1", "52.1"),
      Gives("+71.2", "71.2"), Gives("3.3e1", "33.0"), Gives("55.5%", "55.5"), Gives("29.96", "30.0"),
      Gives("61.4\t", "61.4")},
     {Missing("--.-"), Missing("Err"), Missing(""), Missing("---"), Missing("E-05"), Missing("%"), Missing(" - "),
      Missing("+."), Missing("OVF")},
     {Missing("nan"), Missing("+nan"), Missing("NaN%"), Gives("inf", "inf"), Gives("Infinity", "inf"),
      Gives("+INF", "inf"), Gives("1e39", "inf"), Gives("infinity%", "inf")},
     {Missing("45,6"), Missing("56\xae" "7"), Missing(Bytes("4\0" "5.6", 5)), Missing("1.#QNAN0"),
      Missing("-1.#IND00"), Missing("Info"), Missing("0.-25"), Missing("0x1A"), Missing("45.6.7"),
      Missing("45.6 46.1"), Missing("4 5.6"), Missing("1,045.6"), Missing("infinite"), Gives("52.3 %RH", "52.3"),
      Gives("73.1\xc2\xb0", "73.1")}},
    {"pressure", "GP", "NaN",
     {Gives("1013.2", "1013.2"), Gives("987.65", "987.7"), Gives("1.01e3", "1010.0"), Gives(" 1021.07", "1021.1"),
      Gives("+999.94", "999.9"), Gives("850", "850.0"), Gives("1002.3 hPa", "1002.3"),
      Gives("3.40282347e+38", KFltMax),
      // Just below halfway between FLT_MAX and 2^128: rounded once, FLT_MAX.
      Gives("340282356779733661637539395458142568447", KFltMax)},
     {Missing("----.-"), Missing("ERR.-1"), Missing(""), Missing("-"), Missing("hPa"), Missing("."),
      Missing("+-1")},
     {Missing("NaN"), Missing("nan"), Missing("-nan(ind)"), Missing("NAN")},
     {Missing("1 013.2"), Missing("1013,2"), Missing("1013\xae" "2"), Missing(Bytes("1\0" "013.2", 7)),
      Missing("1.#QNAN0"), Missing("-1.#IND00"), Missing("Info"), Missing("-1.-5"), Missing("0x1A"),
      Missing("1,013.2"), Missing("1013.2.1"), Missing("1013.2 1013.3"), Gives("1008.4hPa", "1008.4"),
      Gives("1011.6 mbar", "1011.6")}},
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
     {Name("nan-sensor"), Name("Infinity Labs"), Name("INF-2"), Name("NaN's attic")},
     // A NUL after the first byte, where a BREAK hit the line (a NUL first
     // is the empty name, which a blank line would print too). Cut at 63 bytes inside a character of two, three
     // or four bytes, and once at a character's end.
     {Missing(Bytes("Gar\0den sensor", 14)), Missing(Bytes("AB-1\0", 5)),
      Gives(LongName('a', 62, "\xc3\xa9 la fin"), std::string(62, 'a')),
      Gives(LongName('b', 61, "\xe2\x82\xac 12"), std::string(61, 'b')),
      Gives(LongName('c', 60, "\xf0\x9f\x98\x80!"), std::string(60, 'c')),
      Gives(LongName('d', 61, "\xc3\xa9zz"), std::string(61, 'd') + "\xc3\xa9")}},
};

std::string TrimmedEnd(std::string aText) {
    while (!aText.empty() && static_cast<unsigned char>(aText.back()) <= 32) aText.pop_back();
    return aText;
}

std::set<std::string> PrintedBy(const TQuantityPools& aPools) {
    std::set<std::string> printed;
    for (const auto* pool : {&aPools.iValues, &aPools.iPlaceholders, &aPools.iNanInf, &aPools.iMalformed}) {
        for (const TPoolText& text : *pool) {
            if (text.iObtained) printed.insert(text.iPrinted);
        }
    }
    return printed;
}

}  // namespace

const TQuantityPools& Pools(int aQuantity) { return KPools[aQuantity]; }

bool IsName(int aQuantity) { return aQuantity == KQuantityCount - 1; }

const std::vector<std::string>& StrayTexts() {
    static const std::vector<std::string> texts = {
        "OK", "0", "READY", "> ", "ERR 3", "T=23.4 H=45.6", "#", "1", "-5", "99.9", "ACK", "", " ", "\t", "5.0",
        "STATUS 0x00", "boot v2.1", "-0.0", "100", "1013.25",
    };
    return texts;
}

std::string RoughlyPrinted(int aQuantity, const std::string& aText) {
    if (IsName(aQuantity)) return TrimmedEnd(aText.substr(0, aText.find('\0')));
    char* end = nullptr;
    const double value = std::strtod(aText.c_str(), &end);
    if (end == aText.c_str()) return Pools(aQuantity).iMissing;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(value)));
    return text;
}

bool IsInfinite(const std::string& aPrinted) { return aPrinted == "inf" || aPrinted == "-inf"; }

std::string PoolClash() {
    for (int a = 0; a < KQuantityCount; ++a) {
        const std::set<std::string> printed = PrintedBy(KPools[a]);
        for (int b = 0; b < KQuantityCount; ++b) {
            if (b == a) continue;
            for (const auto* pool :
                 {&KPools[b].iValues, &KPools[b].iPlaceholders, &KPools[b].iNanInf, &KPools[b].iMalformed}) {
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
