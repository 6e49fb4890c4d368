// The machine's state block: frames (script number, string key, index, locals), the value stack,
// the registers and the flags, all u32 little-endian.
#include <stdexcept>

#include "game/core/Stream.h"
#include "game/script/IslMachine.h"

namespace kivo::game {

void Isl_Analysis::Impl::SaveState(std::vector<uint8_t>& out) const {
    StreamWriter w;
    w.Reserve(4096);
    w.PutU32(static_cast<uint32_t>(frames_.size()));
    for (const CallFrame& f : frames_) {
        w.PutU32(f.scriptNumber).PutU32(f.stringKey).PutU32(f.index);
        w.PutU32(static_cast<uint32_t>(f.locals.Size()));
        for (const IdEntry& e : f.locals.Entries()) w.PutU32(e.id).PutU32(e.value);
    }
    w.PutU32(static_cast<uint32_t>(stack_.size()));
    for (uint32_t cell : stack_) w.PutU32(cell);
    for (uint32_t r : registers_) w.PutU32(r);
    w.PutU32(flags_);
    out.swap(w.Data());
}

void Isl_Analysis::Impl::RestoreFrames(const std::vector<uint8_t>& in, bool& mismatch) {
    StreamReader r(in.data(), in.data() + in.size());
    const uint32_t frameCount = r.GetU32();
    r.Require(frameCount, 16);  // every frame holds at least its four words
    for (uint32_t i = 0; i < frameCount; ++i) {
        CallFrame frame;
        LoadScript(frame, r.GetU32());
        const uint32_t savedKey = r.GetU32();
        frame.index = r.GetU32();
        const uint32_t localCount = r.GetU32();
        r.Require(localCount, 8);
        auto& locals = frame.locals.Entries();
        locals.resize(localCount);
        for (IdEntry& e : locals) {
            e.id = r.GetU32();
            e.value = r.GetU32();
        }
        frame.locals.Normalise();  // lookups rely on sorted, unique keys
        if (savedKey != frame.stringKey) mismatch = true;
        frames_.push_back(std::move(frame));
    }
    const uint32_t depth = r.GetU32();
    r.Require(depth, 4);
    stack_.resize(depth);
    for (uint32_t& cell : stack_) cell = r.GetU32();
    for (uint32_t& reg : registers_) reg = r.GetU32();
    flags_ = r.GetU32() & (islflag::kRunning | islflag::kWaiting);
}

void Isl_Analysis::Impl::RestoreState(const std::vector<uint8_t>& in) {
    Reset();
    bool mismatch = false;
    try {
        RestoreFrames(in, mismatch);
    } catch (...) {
        Reset();  // a failed restore leaves the machine idle, not half restored
        throw;
    }
    if (frames_.empty()) {
        flags_ = 0;  // nothing to run: idle
        return;
    }
    owner_->OnScriptChanged(frames_.back().scriptNumber, EntryWord(frames_.back()), false);
    if (mismatch) throw std::runtime_error(isltext::kScenarioChanged);
}

}  // namespace kivo::game
