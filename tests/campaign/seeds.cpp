#include "seeds.h"

#include <cstdlib>

bool ParseSeeds(const std::string& aText, std::vector<std::uint32_t>& aSeeds) {
    aSeeds.clear();
    std::string::size_type start = 0;
    while (start <= aText.size()) {
        std::string::size_type comma = aText.find(',', start);
        if (comma == std::string::npos) comma = aText.size();
        const std::string item = aText.substr(start, comma - start);
        const std::string::size_type dash = item.find('-');
        char* end = nullptr;
        const unsigned long first = std::strtoul(item.c_str(), &end, 10);
        unsigned long last = first;
        if (item.empty() || end == item.c_str()) return false;
        if (dash != std::string::npos) {
            const char* high = item.c_str() + dash + 1;
            last = std::strtoul(high, &end, 10);
            if (end == high) return false;
        }
        if (*end != '\0' || last < first || last > 0xFFFFFFFFUL || last - first > 1000000) return false;
        for (unsigned long seed = first; seed <= last; ++seed) aSeeds.push_back(static_cast<std::uint32_t>(seed));
        start = comma + 1;
    }
    return !aSeeds.empty();
}
