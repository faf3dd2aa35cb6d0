// The verbose banner line, whose build stamp changes with every build.
#ifndef TARNEL_TESTS_BANNER_H
#define TARNEL_TESTS_BANNER_H

#include <string>

// A line of output, without its line end, that is the banner: the build
// stamp has the form "Jan 25 2019 16:09:56", and a notice follows it.
bool IsBannerLine(const std::string& aLine);

// Splits off a leading banner line; false when the output does not begin
// with one.
bool TakeBanner(const std::string& aOut, std::string& aRest);

#endif
