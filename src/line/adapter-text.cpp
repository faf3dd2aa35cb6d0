/*
 * Reads usb: device texts as a key and a value, matches them against the listed ports, and builds
 * the text that names each adapter. ResolveAdapter parses the text, collects the ports it matches,
 * and succeeds only when exactly one does. Otherwise it writes a refusal that lists candidates,
 * each named through AdapterTextFor. Parse and AdapterTextFor share KPrefixes, which TKey indexes.
 */
#include "line/adapter-text.h"

#include <cstddef>
#include <string>

#include "exchange/number.h"

namespace {

// The first three keys index KPrefixes in this order; EKeyNone ends Parse's loop and marks a text
// that names no key.
enum TKey { EKeySerial, EKeyId, EKeyPlace, EKeyNone };

struct TAdapterText {
    TKey iKey = EKeyNone;
    std::string iValue;  // the serial number or the place; for ids VVVV:PPPP
};

const char* const KPrefixes[] = {"usb:serial=", "usb:id=", "usb:place="};

bool EqualInAnyCase(const std::string& aLeft, const std::string& aRight) {
    if (aLeft.size() != aRight.size()) return false;
    for (std::size_t i = 0; i < aLeft.size(); ++i) {
        if (Lower(aLeft[i]) != Lower(aRight[i])) return false;
    }
    return true;
}

bool BeginsWithInAnyCase(const std::string& aText, const char* aPrefix) {
    const std::string prefix = aPrefix;
    return aText.size() >= prefix.size() && EqualInAnyCase(aText.substr(0, prefix.size()), prefix);
}

bool IsHexId(const std::string& aText) {
    if (aText.size() != 4) return false;
    for (char c : aText) {
        const char l = Lower(c);
        if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return false;
    }
    return true;
}

// Prefixes are tried in key order, in any case, and the value is the rest. An empty value fails
// for every key. An id needs four hex digits, a colon at index 4 and exactly four more:
// "usb:id=0403:6001" passes, but "usb:id=403:6001" and "usb:id=0403:60011" fail.
bool Parse(const std::string& aText, TAdapterText* aOut) {
    for (int key = EKeySerial; key < EKeyNone; ++key) {
        if (!BeginsWithInAnyCase(aText, KPrefixes[key])) continue;
        aOut->iKey = static_cast<TKey>(key);
        aOut->iValue = aText.substr(std::string(KPrefixes[key]).size());
        if (aOut->iValue.empty()) return false;
        if (key == EKeyId) {
            const std::size_t colon = aOut->iValue.find(':');
            return colon == 4 && IsHexId(aOut->iValue.substr(0, 4)) && IsHexId(aOut->iValue.substr(5));
        }
        return true;
    }
    return false;
}

// Ports that are not USB never match. A serial matches only where the port has one, and a place
// only where the port's place is not empty. Comparison ignores case.
bool Matches(const TAdapterText& aText, const TPortInfo& aPort) {
    if (!aPort.iUsb) return false;
    switch (aText.iKey) {
        case EKeySerial: return aPort.iHasSerial && EqualInAnyCase(aPort.iSerial, aText.iValue);
        case EKeyId: return EqualInAnyCase(aPort.iVendorId + ":" + aPort.iProductId, aText.iValue);
        case EKeyPlace: return !aPort.iPlace.empty() && EqualInAnyCase(aPort.iPlace, aText.iValue);
        case EKeyNone: break;
    }
    return false;
}

int CountMatches(const TAdapterText& aText, const std::vector<TPortInfo>& aPorts) {
    int count = 0;
    for (const TPortInfo& port : aPorts) count += Matches(aText, port) ? 1 : 0;
    return count;
}

// A candidate as the refusal names it: the port and how to name it.
std::string Candidate(const TPortInfo& aPort, const std::vector<TPortInfo>& aPorts) {
    std::string text = AdapterTextFor(aPort, aPorts);
    // The place is offered here even when it is not unique, so a port with no unique text still
    // shows where it sits.
    if (text.empty() && !aPort.iPlace.empty()) text = KPrefixes[EKeyPlace] + aPort.iPlace;
    return text.empty() ? aPort.iPort : aPort.iPort + " (" + text + ")";
}

}  // namespace

std::string AdapterTextFor(const TPortInfo& aPort, const std::vector<TPortInfo>& aPorts) {
    if (!aPort.iUsb) return std::string();
    TAdapterText texts[3];
    texts[EKeySerial] = {EKeySerial, aPort.iSerial};
    texts[EKeyId] = {EKeyId, aPort.iVendorId + ":" + aPort.iProductId};
    texts[EKeyPlace] = {EKeyPlace, aPort.iPlace};
    // Serial, then ids, then place: the first that matches this port and no other present port is
    // returned. Two adapters with the same ids but different serials get serial texts.
    for (const TAdapterText& text : texts) {
        if (text.iKey == EKeySerial && !aPort.iHasSerial) continue;
        if (text.iValue.empty() || !Matches(text, aPort)) continue;
        if (CountMatches(text, aPorts) == 1) return KPrefixes[text.iKey] + text.iValue;
    }
    return std::string();
}

bool ResolveAdapter(const char* aText, const std::vector<TPortInfo>& aPorts, std::string* aPort,
                    std::string* aRefusal) {
    const std::string typed = aText;
    TAdapterText text;
    if (!Parse(typed, &text)) {
        *aRefusal = "names no adapter: write usb:serial=SERIAL, usb:id=VVVV:PPPP or usb:place=PLACE";
        return false;
    }
    std::vector<const TPortInfo*> matching;
    for (const TPortInfo& port : aPorts) {
        if (Matches(text, port)) matching.push_back(&port);
    }
    if (matching.size() == 1) {
        *aPort = matching[0]->iPort;
        return true;
    }
    std::string names;
    // With no match, every USB port present is listed as a candidate, or "none" when there is
    // none.
    if (matching.empty()) {
        *aRefusal = "no adapter present matches; adapters present: ";
        for (const TPortInfo& port : aPorts) {
            if (!port.iUsb) continue;
            names += (names.empty() ? "" : ", ") + Candidate(port, aPorts);
        }
        *aRefusal += names.empty() ? "none" : names;
    } else {
        *aRefusal = std::to_string(matching.size()) + " adapters match: ";
        for (const TPortInfo* port : matching) names += (names.empty() ? "" : ", ") + Candidate(*port, aPorts);
        *aRefusal += names;
    }
    return false;
}
