// The banner matcher the suites share: the build stamp must have its form.
#include <gtest/gtest.h>

#include "banner.h"

TEST(Banner, MatcherNeedsTheStampForm) {
    EXPECT_TRUE(IsBannerLine("tarnel V1.00.00 (build on Jan 25 2019 16:09:56) x"));
    EXPECT_TRUE(IsBannerLine("tarnel V1.00.00 (build on Mar  7 2016 04:05:59) x y"));
    EXPECT_FALSE(IsBannerLine("tarnel V1.00.00 (build on Jan 5 2019 16:09:56) x"));
    EXPECT_FALSE(IsBannerLine("tarnel V1.00.00 (build on jan 25 2019 16:09:56) x"));
    EXPECT_FALSE(IsBannerLine("tarnel V1.00.00 (build on Jan 25 2019 16:09) x"));
    EXPECT_FALSE(IsBannerLine("tarnel V1.00.00 (build on Jan 25 2019 16:09:56)"));
    std::string rest;
    EXPECT_TRUE(TakeBanner("tarnel V1.00.00 (build on Jan 25 2019 16:09:56) x\n23.4\n", rest));
    EXPECT_EQ(rest, "23.4\n");
    EXPECT_FALSE(TakeBanner("23.4\n", rest));
}
