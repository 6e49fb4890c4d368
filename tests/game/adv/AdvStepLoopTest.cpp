// The scene's frame loop over plain elements: busy elements hold the script, finished ones go,
// elements made by a command are asked before the next step, yields end the frame (instant mode
// swallows up to 16), step failures and the end of the script; and the element half of an advance.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/adv/AdvSceneFlags.h"
#include "game/adv/AdvStepLoop.h"
#include "game/script/IslAnalysis.h"

namespace kivo::game {
namespace {

using Log = std::vector<std::string>;

// Busy for `busyUpdates` updates (or until finished), then finished unless `stays`.
class Scripted : public AdvElement {
  public:
    Scripted(std::string name, Log* log, int busyUpdates, bool stays = false, bool accepts = true)
        : AdvElement(nullptr), name_(std::move(name)), log_(log), busy_(busyUpdates), stays_(stays),
          accepts_(accepts) {}
    void Sync() override {}
    bool IsBusy() override { return busy_ > 0; }
    bool IsFinished() override { return !IsBusy() && !stays_; }
    void Update(uint32_t ms) override {
        log_->push_back(name_ + " update " + std::to_string(ms));
        if (busy_ > 0) --busy_;
    }
    bool AcceptsClick() override {
        log_->push_back(name_ + " accepts");
        return accepts_;
    }
    void Finish() override {
        log_->push_back(name_ + " finish");
        busy_ = 0;
        if (onFinish) onFinish();
    }
    std::function<void()> onFinish;

  private:
    std::string name_;
    Log* log_;
    int busy_;
    bool stays_;
    bool accepts_;
};

struct LoopCase {
    const char* name;
    int busyA;               // updates for which element "a" stays busy (-1: no element)
    bool skipping;
    bool instant;
    std::vector<uint32_t> commandFlags;  // flags each step sets; past the end: yield
    uint32_t failAt;         // 1-based step that fails with 0x41FFFFFD; 0 none
    bool endAt2;             // the second step runs off the end of the script
    bool commandMakesBusy;   // the first step appends an element busy for one update
    uint32_t result;
    Log log;
    size_t elementsLeft;
};

TEST(AdvStepLoop, FrameLoopCases) {
    using namespace advflag;
    const LoopCase cases[] = {
        {"busy element holds the script", 2, false, false, {}, 0, false, false, 0,
         {"a update 33"}, 1},
        {"element done this frame, then steps until a yield", 1, false, false, {0, 0, kYield}, 0,
         false, false, 0, {"a update 33", "step 1", "step 2", "step 3"}, 0},
        {"task change ends the frame", -1, false, false, {0, kTaskChangePending}, 0, false, false,
         0, {"step 1", "step 2"}, 0},
        {"skipping finishes before updating", 5, true, false, {kYield}, 0, false, false, 0,
         {"a finish", "a update 33", "step 1"}, 0},
        {"a command's element is asked before the next step, with no update", -1, false, false,
         {0}, 0, false, true, 0, {"step 1"}, 1},
        {"failing step ends the frame with its code", -1, false, false, {0, 0}, 2, false, false,
         0x41FFFFFD, {"step 1", "step 2"}, 0},
        {"end of script leaves for the title", -1, false, false, {0}, 0, true, false, 0,
         {"step 1", "step 2", "end"}, 0},
        {"instant mode swallows sixteen yields", -1, false, true, {}, 0, false, false, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        AdvElementList list;
        if (c.busyA >= 0) list.Append(std::make_unique<Scripted>("a", &log, c.busyA));
        SetInstantMode(list, c.instant);
        uint32_t flags = kAuto | kYield | kLeaving;  // command bits from the last frame
        uint32_t steps = 0;
        AdvStepHooks hooks;
        hooks.step = [&]() -> uint32_t {
            ++steps;
            if (!c.instant) log.push_back("step " + std::to_string(steps));
            EXPECT_EQ(flags & kCommandBits, 0u) << "command bits cleared before each step";
            EXPECT_NE(flags & kAuto, 0u);
            if (c.endAt2 && steps == 2) throw Isl_Analysis::end_of_script();
            if (steps == c.failAt) return 0x41FFFFFD;
            if (c.commandMakesBusy && steps == 1)
                list.Append(std::make_unique<Scripted>("new", &log, 1));
            flags |= steps <= c.commandFlags.size() ? c.commandFlags[steps - 1] : kYield;
            return 0;
        };
        hooks.onScriptEnd = [&] { log.push_back("end"); };
        EXPECT_EQ(RunElementsAndScript(list, flags, 33, c.skipping, hooks), c.result);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(list.Size(), c.elementsLeft);
        if (c.instant) {
            EXPECT_EQ(steps, 1 + kMaxInstantSteps);
        }
        SetInstantMode(list, false);
    }
}

TEST(AdvStepLoop, AdvanceAsksUntilTheFirstRefusal) {
    const struct {
        const char* name;
        bool acceptsB;
        bool finished;
        Log log;
    } cases[] = {
        {"all accept", true, true,
         {"a accepts", "b accepts", "c accepts", "a finish", "b finish", "c finish"}},
        {"b refuses", false, false, {"a accepts", "b accepts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        AdvElementList list;
        list.Append(std::make_unique<Scripted>("a", &log, 1, true));
        auto* b = static_cast<Scripted*>(list.Append(std::make_unique<Scripted>("b", &log, 1, true, c.acceptsB)));
        list.Append(std::make_unique<Scripted>("c", &log, 1, true));
        // A finish that appends an element: the new one is not finished by this advance.
        b->onFinish = [&] { list.Append(std::make_unique<Scripted>("late", &log, 1, true)); };
        EXPECT_EQ(AdvanceElements(list), c.finished);
        EXPECT_EQ(log, c.log);
    }
}

TEST(AdvStepLoop, InterruptWaitsForBusyElements) {
    Log log;
    AdvElementList list;
    EXPECT_FALSE(AnyElementBlocksInterrupt(list));
    list.Append(std::make_unique<Scripted>("idle", &log, 0, true));
    EXPECT_FALSE(AnyElementBlocksInterrupt(list));
    list.Append(std::make_unique<Scripted>("busy", &log, 3));
    EXPECT_TRUE(AnyElementBlocksInterrupt(list));
}

}  // namespace
}  // namespace kivo::game
