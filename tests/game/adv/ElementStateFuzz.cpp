// Saved element-state blocks through LoadElement: a scene restore reads elements until the block
// ends, an id is unknown or a record is cut short, whatever the bytes. Element classes with records
// of fixed and of stored length, and the shake's own record (stepped after loading, so that a
// damaged period or amplitude would show), stand for the game's classes; the game's own classes
// linked with them (the animated picture among them) read theirs against the demo's ADV table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "game/adv/AdvElement.h"
#include "game/adv/ShakeMotion.h"
#include "tests/game/adv/AdvFuzzHost.h"

namespace {

using kivo::game::AdvElement;
using kivo::game::AdvScene;
using kivo::game::StreamReader;

class Fixed : public AdvElement {
  public:
    using AdvElement::AdvElement;
    void Sync() override {}
    bool IsBusy() override { return false; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    void Load(StreamReader& r) override {
        x = r.GetU32();
        y = r.GetU16();
    }
    uint32_t x = 0;
    uint16_t y = 0;
};

// A count followed by that many words, sized only after the reader vouched for the bytes.
class Counted : public Fixed {
  public:
    using Fixed::Fixed;
    void Load(StreamReader& r) override {
        const uint32_t n = r.GetU32();
        r.Require(n, 4);
        words.resize(n);
        for (auto& w : words) w = r.GetU32();
    }
    std::vector<uint32_t> words;
};

class Shake : public Fixed {
  public:
    using Fixed::Fixed;
    void Load(StreamReader& r) override {
        motion.Load(r);
        for (uint32_t ms : {0u, 1u, 16u, 70u, 100000u}) motion.Step(ms, false);
    }
    kivo::game::ShakeMotion motion;
};

std::unique_ptr<AdvElement> MakeShake(AdvScene* s) { return std::make_unique<Shake>(s); }
std::unique_ptr<AdvElement> MakeFixed(AdvScene* s) { return std::make_unique<Fixed>(s); }
std::unique_ptr<AdvElement> MakeCounted(AdvScene* s) { return std::make_unique<Counted>(s); }

const bool kRegistered = kivo::game::RegisterAdvElement(0x00000001, MakeFixed) &&
                         kivo::game::RegisterAdvElement(0x00000002, MakeCounted) &&
                         kivo::game::RegisterAdvElement(0x666F8A35, MakeShake);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool hosted = kivo::game::fuzzing::BindDemoTableHost().Opened();
    if (!kRegistered || !hosted) std::abort();
    kivo::game::AdvElementList list;
    StreamReader r(data, data + size);
    // Each element read takes at least its four id bytes, so this ends.
    while (kivo::game::LoadElement(nullptr, list, r)) {
    }
    return 0;
}
