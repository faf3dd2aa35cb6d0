// What each quantity's simulated sensor may send, with what the tool must
// print for it. The quantities' pools print nothing in common, and no name
// is a reading's text, so a reply taken for another quantity shows.
#ifndef TARNEL_CAMPAIGN_POOLS_H
#define TARNEL_CAMPAIGN_POOLS_H

#include <string>
#include <vector>

constexpr int KQuantityCount = 4;  // temperature, humidity, pressure, name: the order of -a

struct TPoolText {
    std::string iText;     // the reply without its line end
    bool iObtained;        // false: a missing reading
    std::string iPrinted;  // the plain form of what was obtained
};

struct TQuantityPools {
    const char* iMember;    // the JSON member, and the quantity's name in messages
    const char* iCommand;   // GT, GH, GP, GN
    const char* iMissing;   // what the plain form prints for it when missing
    std::vector<TPoolText> iValues;        // readings and names as sensors send them
    std::vector<TPoolText> iPlaceholders;  // "no value" texts and error words
    std::vector<TPoolText> iNanInf;        // nan and inf, and names that begin so
};

const TQuantityPools& Pools(int aQuantity);
bool IsName(int aQuantity);

// A reading that prints as infinite: null in JSON, and obtained.
bool IsInfinite(const std::string& aPrinted);

// Empty when no two quantities' pools share a printed text, and no name is
// a reading's text; otherwise the clash. Guards the pools against edits.
std::string PoolClash();

#endif
