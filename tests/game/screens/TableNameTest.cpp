// File names from table formats: the integer conversions are filled in; every other format is
// refused rather than given to printf.
#include <gtest/gtest.h>

#include <string>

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
        // What the platform's formatter accepts for integers, as tables written for it use.
        {"bg%i.tpc", {12}, "bg12.tpc"},
        {"bg%u.tpc", {-1}, "bg4294967295.tpc"},
        {"bg%X.tpc", {0xAB}, "bgAB.tpc"},
        {"bg%08X.tpc", {0xAB}, "bg000000AB.tpc"},
        {"bg%o.tpc", {8}, "bg10.tpc"},
        {"bg%ld.tpc", {-7}, "bg-7.tpc"},
        {"bg%lx.tpc", {-1}, "bgffffffff.tpc"},
        {"bg%llu.tpc", {-1}, "bg4294967295.tpc"},
        {"bg%hd.tpc", {65537}, "bg1.tpc"},
        {"bg%hhx.tpc", {0x1FF}, "bgff.tpc"},
        {"bg%.3d.tpc", {7}, "bg007.tpc"},
        {"bg%-3d.tpc", {7}, "bg7  .tpc"},
        {"bg%+d.tpc", {7}, "bg+7.tpc"},
        {"bg%#x.tpc", {255}, "bg0xff.tpc"},
        {"bg%0d.tpc", {7}, "bg7.tpc"},
        {"face%02d.tpc", {3, 9}, "face03.tpc"},  // fewer conversions than numbers
        {"fixed.tpc", {3}, "fixed.tpc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto name = FormatTableName(c.format, c.numbers);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.expected);
    }
    EXPECT_EQ(FormatTableName("bg%123d", {1}), "bg" + std::string(122, ' ') + "1");
}

TEST(FormatTableNameTest, RefusedForms) {
    const struct {
        const char* format;
        std::initializer_list<int> numbers;
    } cases[] = {
        {"save%s.dat", {1}},          // a string conversion would read a pointer
        {"save%n.dat", {1}},          // writes memory
        {"save%02d%02d.dat", {1}},    // more conversions than numbers
        {"save%*d.dat", {1, 2}},      // a width from the numbers
        {"save%.*d.dat", {1, 2}},     // a precision from the numbers
        {"save%261d.dat", {1}},       // wider than any path
        {"save%.999d.dat", {1}},
        {"save%p.dat", {1}},          // not an integer conversion
        {"save%c.dat", {65}},
        {"save%f.dat", {1}},
        {"save%Lf.dat", {1}},
        {"save%hn.dat", {1}},         // writes memory, whatever its length
        {"save%", {}},                // a lone percent at the end
        {"save%l", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_FALSE(FormatTableName(c.format, c.numbers).has_value());
    }
    EXPECT_FALSE(FormatTableName(nullptr, {}).has_value());
}

}  // namespace
}  // namespace kivo::game
