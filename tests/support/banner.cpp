#include "banner.h"

#include <regex>

bool IsBannerLine(const std::string& aLine) {
    static const std::regex KBanner(
        "tarnel V1\\.00\\.00 \\(build on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[ 123][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\) [^\\n]+");
    return std::regex_match(aLine, KBanner);
}

bool TakeBanner(const std::string& aOut, std::string& aRest) {
    const std::string::size_type end = aOut.find('\n');
    if (end == std::string::npos || !IsBannerLine(aOut.substr(0, end))) return false;
    aRest = aOut.substr(end + 1);
    return true;
}
