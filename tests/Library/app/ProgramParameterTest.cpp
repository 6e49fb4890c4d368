#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/app/ProgramParameter.h"

using Args = std::vector<std::string>;

namespace {

TEST(TParameterTest, SwitchesAndPlainArguments) {
    const TParameter p(Args{"a.vdp", "-Encode", "/close", "b"});
    EXPECT_EQ("a.vdp", p.GetArgument(0));
    EXPECT_EQ("b", p.GetArgument(1));
    EXPECT_EQ("", p.GetArgument(2));
    EXPECT_EQ("", p.GetArgument(-1));
    EXPECT_TRUE(p.HasSwitch("encode"));
    EXPECT_TRUE(p.HasSwitch("CLOSE"));
    EXPECT_EQ(1, p.IndexOfSwitch("Close"));
    EXPECT_FALSE(p.HasSwitch("batch"));
    EXPECT_EQ(-1, p.IndexOfSwitch("a.vdp"));
}

TEST(TParameterTest, WhichArgumentsAreSwitches) {
    struct Case {
        const char* argument;
        bool isSwitch;
    };
    const Case cases[] = {
        {"-mpegtool", true},
        {"/mpegtool", true},
        {"-", true},  // a switch with an empty name
        {"-a.b/c", true},
        {"/home/user/a.vdp", false},  // absolute paths stay file names
        {"/a.vdp", false},
        {"/usr", true},  // one word: a switch (a folder would be given with its trailing "/")
        {"/usr/", false},
        {"/", false},
        {"/two words", false},
        {"", false},
        {"plain", false},
        {"comment", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.isSwitch, TParameter::IsSwitch(c.argument));
        const TParameter p(Args{c.argument});
        EXPECT_EQ(c.isSwitch ? 0 : 1, p.ArgumentCount());
        EXPECT_EQ(c.isSwitch ? 1u : 0u, p.Switches().size());
    }
}

TEST(TParameterTest, ValuesFollowAsPlainArguments) {
    // "comment" takes the file name that follows; empty arguments keep their place.
    const TParameter p(Args{"-comment", "", "/home/u/clip one.mpg", "/batch"});
    EXPECT_EQ((Args{"comment", "batch"}), p.Switches());
    EXPECT_EQ(2, p.ArgumentCount());
    EXPECT_EQ("", p.GetArgument(0));
    EXPECT_EQ("/home/u/clip one.mpg", p.GetArgument(1));
}

}  // namespace
