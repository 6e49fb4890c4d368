// Reading a command's parameters: each kind from each kind of value, parameters the script left
// out, writing results into variables, and taking a run of strings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/adv/AdvCommandArgs.h"

namespace kivo::game {
namespace {

// Builds script values by hand and checks how AdvCommandArgs reads them by index: a value of
// another kind or a missing index gives zero or an empty string instead of an error. Cell acts as
// a script variable over a number owned by the test, and its clones share that slot, so a write
// through a copy is seen too. The values list holds plain pointers, so the owned objects have to
// outlive the reads.
class Cell final : public ScriptVariable {
  public:
    explicit Cell(uint32_t* slot) : slot_(slot) {}
    void Set(uint32_t v) override { *slot_ = v; }
    uint32_t Get() const override { return *slot_; }
    ScriptVariable* Clone() const override { return new Cell(slot_); }

  private:
    uint32_t* slot_;
};

TEST(AdvCommandArgsTest, KindsFromEachValue) {
    uint32_t cell = 0xFFFFFFF9;  // -7 as the script reads it
    std::vector<std::unique_ptr<ScriptValue>> owned;
    owned.push_back(std::make_unique<ScriptIntValue>(42));
    owned.push_back(std::make_unique<ScriptFloatValue>(1.2345f));
    owned.push_back(std::make_unique<ScriptStringValue>("line"));
    owned.push_back(std::make_unique<ScriptVarRefValue>(new Cell(&cell)));
    std::vector<ScriptValue*> values;
    for (auto& v : owned) values.push_back(v.get());
    const AdvCommandArgs args(values);

    const struct {
        size_t index;
        int32_t asInt;
        float asSeconds;
        // Seconds are rounded to milliseconds, not cut: 1.2345 s is about 1234.5 ms and gives
        // 1235.
        uint32_t asSecondsMs;
        const char* asStr;
    } cases[] = {
        {0, 42, 0.0f, 0, ""},
        {1, 0, 1.2345f, 1235, ""},
        {2, 0, 0.0f, 0, "line"},
        {3, -7, 0.0f, 0, ""},
        {9, 0, 0.0f, 0, ""},  // left out by the script
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // There is no conversion between kinds: the integer 42 reads as 0 seconds, and the float
        // reads as integer 0.
        EXPECT_EQ(args.Int(c.index), c.asInt);
        EXPECT_EQ(args.Seconds(c.index), c.asSeconds);
        EXPECT_EQ(args.SecondsMs(c.index), c.asSecondsMs);
        EXPECT_EQ(args.Str(c.index), c.asStr);
    }
    EXPECT_EQ(args.Ms(0), 42u);

    EXPECT_TRUE(args.Out(3, 5));
    EXPECT_EQ(cell, 5u);
    // Constants and a missing index have nowhere to store a result, so Out returns false and the
    // cell keeps its 5.
    for (size_t i : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(args.Out(i, 1));
    }
    EXPECT_EQ(cell, 5u);
}

TEST(AdvCommandArgsTest, RunsOfStrings) {
    std::vector<std::unique_ptr<ScriptValue>> owned;
    owned.push_back(std::make_unique<ScriptIntValue>(1));
    owned.push_back(std::make_unique<ScriptIntValue>(2));
    owned.push_back(std::make_unique<ScriptStringValue>("yes"));
    owned.push_back(std::make_unique<ScriptStringValue>("no"));
    std::vector<ScriptValue*> values;
    for (auto& v : owned) values.push_back(v.get());
    const AdvCommandArgs args(values);
    const struct {
        size_t first, count;
        std::vector<std::string> strings;
    } cases[] = {
        {2, 2, {"yes", "no"}},
        {2, 1, {"yes"}},
        {2, 5, {"yes", "no"}},  // fewer strings than the count says
        {4, 1, {}},
        {1, 2, {"", "yes"}},    // a non-string in the run reads empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        // The run stops at the end of the list: 5 strings from index 2 of 4 values give two, and
        // starting at index 4 gives none. The integer at index 1 becomes an empty entry, so "yes"
        // keeps its place.
        EXPECT_EQ(args.Strings(c.first, c.count), c.strings);
    }
}

}  // namespace
}  // namespace kivo::game
