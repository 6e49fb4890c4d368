// File names from table formats: the integer conversions are filled in; every other format is
// refused rather than given to printf.
#include <gtest/gtest.h>

#include "game/screens/TableName.h"

namespace kivo::game {
namespace {

TEST(FormatTableNameTest, AcceptedForms) {
    const struct {
        const char* format;
        std::initializer_list<int> numbers;
        const char* expected;
    } cases[] = {
        {"save\\save%02d.dat", {7}, "save\\save07.dat"},
        {"save\\save%02d.dat", {42}, "save\\save42.dat"},
        {"dat\\mv%d.pak", {-3}, "dat\\mv-3.pak"},
        {"pic%3d.tpc", {5}, "pic  5.tpc"},
        {"pic%x.tpc", {255}, "picff.tpc"},
        {"100%%\\f%02d", {1}, "100%\\f01"},
        {"no-number.rat", {}, "no-number.rat"},
        {"a%db%02d", {1, 2}, "a1b02"},
        {"wide%012d", {12}, "wide000000000012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto name = FormatTableName(c.format, c.numbers);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.expected);
    }
}

TEST(FormatTableNameTest, RefusedForms) {
    const struct {
        const char* format;
        std::initializer_list<int> numbers;
    } cases[] = {
        {"save%s.dat", {1}},          // a string conversion would read a pointer
        {"save%n.dat", {1}},          // writes memory
        {"save%02d%02d.dat", {1}},    // more conversions than numbers
        {"save.dat", {1}},            // fewer
        {"save%.2d.dat", {1}},        // precision
        {"save%-2d.dat", {1}},        // flags other than 0
        {"save%123d.dat", {1}},       // a width of three digits
        {"save%ld.dat", {1}},         // length modifiers
        {"save%", {}},                // a lone percent at the end
        {"save%0d", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_FALSE(FormatTableName(c.format, c.numbers).has_value());
    }
    EXPECT_FALSE(FormatTableName(nullptr, {}).has_value());
}

}  // namespace
}  // namespace kivo::game
