/*
 * Checks how template text becomes a packed colour, a range and times in seconds, how elapsed time
 * becomes a level between 0 and 1, and how a light's number becomes its engine name. The functions
 * are called directly, without a world or an engine core.
 */
#include <gtest/gtest.h>

#include "game/battle/world/LightTemplate.h"

namespace kivo::game {
namespace {

TEST(LightTemplate, ParsesColourRangeAndTimes) {
    LightTemplate t;
    EXPECT_EQ(ParseLightTemplate("7,800,1000,500,0,100,300,900", &t), 7u);
    EXPECT_EQ((t.colour >> 16) & 0xFF, 254u);  // 1000 x 0.255f taken in double
    EXPECT_EQ((t.colour >> 8) & 0xFF, 127u);
    EXPECT_EQ(t.colour & 0xFF, 0u);
    EXPECT_EQ(t.colour >> 24, 0xFFu);
    EXPECT_EQ(t.range, 800.0f);
    EXPECT_FLOAT_EQ(t.riseTime, 0.1f);
    EXPECT_FLOAT_EQ(t.holdTime, 0.3f);
    EXPECT_FLOAT_EQ(t.endTime, 0.9f);

    LightTemplate shortText;
    EXPECT_EQ(ParseLightTemplate("3,50,1000", &shortText), 3u);  // the rest counts as 0
    // Alpha is filled in as 0xFF, red is 254 (0xFE), and the missing green and blue are 0.
    EXPECT_EQ(shortText.colour, 0xFFFE0000u);
    EXPECT_EQ(shortText.endTime, 0.0f);
}

TEST(LightTemplate, RampRisesHoldsAndFalls) {
    LightTemplate t;
    ParseLightTemplate("7,800,1000,500,0,100,300,900", &t);
    struct Case {
        float elapsed;
        float level;
    };
    // The fall lasts from 0.3 to 0.9 s, so at 0.6 s the level is (0.9 - 0.6) / 0.6 = 0.5.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.05f, 0.5f}, {0.1f, 1.0f}, {0.3f, 1.0f},
        {0.6f, 0.5f}, {0.9f, 0.0f},  {1.5f, 0.0f},  // clamped, never negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_NEAR(TimedLightLevel(t, c.elapsed), c.level, 1e-5f);
    }
}

TEST(LightTemplate, EngineNamesAreLowerCaseHex) {
    EXPECT_EQ(LightName(2), "p2");
    EXPECT_EQ(LightName(0xFF), "pff");
    EXPECT_EQ(LightName(0x102), "p102");
}

}  // namespace
}  // namespace kivo::game
