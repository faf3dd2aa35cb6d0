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
    // Replies whose first bytes look like a value: a decimal comma, a
    // thousands separator, a point with a flipped bit, a NUL from a BREAK,
    // old runtimes' NaN texts, a word that begins like inf; and names cut
    // inside a character or holding a NUL.
    std::vector<TPoolText> iMalformed;
};

const TQuantityPools& Pools(int aQuantity);
bool IsName(int aQuantity);

// A reading that prints as infinite: null in JSON, and obtained.
bool IsInfinite(const std::string& aPrinted);

// Lines a sensor sends that no command asked for: status words, blank
// lines, prompts, its measurements sent unasked. Each without its line end.
const std::vector<std::string>& StrayTexts();

// What a line would print as the quantity, roughly as the tool reads it: to
// name where a wrong value came from, never to judge one.
std::string RoughlyPrinted(int aQuantity, const std::string& aText);

// Empty when no two quantities' pools share a printed text, and no name is
// a reading's text; otherwise the clash. Guards the pools against edits.
std::string PoolClash();

#endif
