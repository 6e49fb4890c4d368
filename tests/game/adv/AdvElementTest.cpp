// The element model: registry order and duplicates, restoring saved element blocks (empty, a
// known record followed by an unknown id, short and corrupt records), saving only unfinished
// elements, and the instant-mode switch's Sync.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/adv/AdvElement.h"

namespace kivo::game {
namespace {

// Ids of the test classes; far from the game's own so that both can live in one registry.
constexpr uint32_t kProbeId = 0x7E570001;
constexpr uint32_t kOtherId = 0x7E570002;
constexpr uint32_t kUnknownId = 0x7E57FFFF;

std::vector<std::string>* gLog = nullptr;

// Saves and restores two words; records its Sync calls in gLog.
class Probe : public AdvElement {
  public:
    using AdvElement::AdvElement;
    void Sync() override {
        if (gLog) gLog->push_back("sync " + std::to_string(a));
    }
    bool IsBusy() override { return busy; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    void Save(StreamWriter& w) override { w.PutU32(kProbeId).PutU32(a).PutU32(b); }
    void Load(StreamReader& r) override {
        a = r.GetU32();
        b = r.GetU32();
    }
    uint32_t a = 0;
    uint32_t b = 0;
    bool busy = true;
};

class Other : public Probe {
  public:
    using Probe::Probe;
};

std::unique_ptr<AdvElement> MakeProbe(AdvScene* s) { return std::make_unique<Probe>(s); }
std::unique_ptr<AdvElement> MakeOther(AdvScene* s) { return std::make_unique<Other>(s); }
std::unique_ptr<AdvElement> MakeNone(AdvScene*) { return nullptr; }

const bool kProbeRegistered = RegisterAdvElement(kProbeId, MakeProbe);

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    StreamWriter w;
    for (uint32_t v : words) w.PutU32(v);
    return w.Data();
}

TEST(AdvElementRegistry, FirstCreatorStaysAndNullIsRefused) {
    EXPECT_TRUE(kProbeRegistered);
    EXPECT_FALSE(RegisterAdvElement(kProbeId, MakeOther));
    EXPECT_EQ(FindAdvElement(kProbeId), &MakeProbe);
    EXPECT_FALSE(RegisterAdvElement(kUnknownId, nullptr));
    EXPECT_EQ(FindAdvElement(kUnknownId), nullptr);
}

TEST(AdvElementRegistry, LookupAfterOutOfOrderRegistration) {
    // Registered after a larger id: the sorted insert must still find both.
    ASSERT_TRUE(RegisterAdvElement(kOtherId, MakeOther));
    ASSERT_TRUE(RegisterAdvElement(0x00000010, MakeNone));
    EXPECT_EQ(FindAdvElement(kOtherId), &MakeOther);
    EXPECT_EQ(FindAdvElement(0x00000010), &MakeNone);
    EXPECT_EQ(FindAdvElement(kProbeId), &MakeProbe);
}

struct RestoreCase {
    const char* name;
    std::vector<uint8_t> block;
    std::vector<uint32_t> firstWords;  // word a of each restored element, in order
};

TEST(AdvElementRestore, BlocksEndAtTheirEndOrTheFirstBadRecord) {
    std::vector<uint8_t> shortRecord = Words({kProbeId, 7, 8, kProbeId, 9});
    std::vector<uint8_t> oddTail = Words({kProbeId, 7, 8});
    oddTail.push_back(0xAB);
    const RestoreCase cases[] = {
        {"empty block", {}, {}},
        {"one record", Words({kProbeId, 7, 8}), {7}},
        {"two records", Words({kProbeId, 7, 8, kProbeId, 1, 2}), {7, 1}},
        {"record then unknown id", Words({kProbeId, 7, 8, kUnknownId, kProbeId, 3, 4}), {7}},
        {"second record cut short", shortRecord, {7}},
        {"stray byte after a record", oddTail, {7}},
        {"id only", Words({kProbeId}), {}},
        {"creator without element", Words({0x00000010, kProbeId, 1, 2}), {}},
    };
    RegisterAdvElement(0x00000010, MakeNone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdvElementList list;
        StreamReader r(c.block.data(), c.block.data() + c.block.size());
        while (LoadElement(nullptr, list, r)) {
        }
        std::vector<uint32_t> got;
        for (const auto& e : list.Items()) got.push_back(static_cast<Probe&>(*e).a);
        EXPECT_EQ(got, c.firstWords);
    }
}

TEST(AdvElementRestore, SaveAndRestoreGiveEqualRecords) {
    AdvElementList list;
    auto* kept = list.Create<Probe>(nullptr);
    kept->a = 11;
    kept->b = 12;
    auto* done = list.Create<Probe>(nullptr);
    done->a = 99;
    done->busy = false;  // finished: not saved
    auto* second = list.Create<Probe>(nullptr);
    second->a = 21;
    second->b = 22;
    StreamWriter w;
    list.SaveAll(w);

    AdvElementList back;
    StreamReader r(w.Data().data(), w.Data().data() + w.Data().size());
    while (LoadElement(nullptr, back, r)) {
    }
    ASSERT_EQ(back.Size(), 2u);
    auto it = back.Items().begin();
    EXPECT_EQ(static_cast<Probe&>(**it).a, 11u);
    EXPECT_EQ(static_cast<Probe&>(**it).b, 12u);
    ++it;
    EXPECT_EQ(static_cast<Probe&>(**it).a, 21u);
    EXPECT_EQ(static_cast<Probe&>(**it).b, 22u);
}

TEST(AdvElementInstantMode, SyncOnlyWhenSwitchedOff) {
    std::vector<std::string> log;
    gLog = &log;
    AdvElementList list;
    list.Create<Probe>(nullptr)->a = 1;
    list.Create<Probe>(nullptr)->a = 2;

    struct Step {
        bool on;
        std::vector<std::string> expected;
    };
    SetInstantMode(list, false);
    log.clear();
    const Step steps[] = {
        {false, {}},                      // already off: nothing to re-apply
        {true, {}},                       // switching on never syncs
        {true, {}},
        {false, {"sync 1", "sync 2"}},    // on to off: every element, in list order
        {false, {}},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(n++);
        log.clear();
        SetInstantMode(list, s.on);
        EXPECT_EQ(IsInstantMode(), s.on);
        EXPECT_EQ(log, s.expected);
    }
    gLog = nullptr;
}

// An element that appends another element of its class when synced, once.
class Spawner : public Probe {
  public:
    using Probe::Probe;
    void Sync() override {
        Probe::Sync();
        if (list && a == 1) list->Create<Probe>(nullptr)->a = 3;
    }
    AdvElementList* list = nullptr;
};

TEST(AdvElementInstantMode, ElementAppendedDuringSyncIsVisited) {
    std::vector<std::string> log;
    gLog = &log;
    AdvElementList list;
    auto* s = list.Create<Spawner>(nullptr);
    s->a = 1;
    s->list = &list;
    list.Create<Probe>(nullptr)->a = 2;
    SetInstantMode(list, true);
    SetInstantMode(list, false);
    EXPECT_EQ(log, (std::vector<std::string>{"sync 1", "sync 2", "sync 3"}));
    gLog = nullptr;
}

}  // namespace
}  // namespace kivo::game
