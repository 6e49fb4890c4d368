// The public class, the machine's variables, its loader use and its errors.
#include "game/script/IslAnalysis.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "game/script/IslMachine.h"

namespace kivo::game {

namespace {

// Points straight into the machine's registers, so clones share the same register and none may
// outlive the machine, which the next Load destroys.
class RegisterVariable final : public ScriptVariable {
  public:
    explicit RegisterVariable(uint32_t* r) : r_(r) {}
    void Set(uint32_t v) override { *r_ = v; }
    uint32_t Get() const override { return *r_; }
    ScriptVariable* Clone() const override { return new RegisterVariable(r_); }

  private:
    uint32_t* r_;
};

// Bound to the frame that was current when it was made (by position: the frame stack may grow),
// and to the key; a missing key is inserted with 0 on first access.
class LocalVariable final : public ScriptVariable {
  public:
    LocalVariable(const std::vector<CallFrame>* frames, size_t frame, uint32_t key)
        : frames_(frames), frame_(frame), key_(key) {}
    // Once the frame stack has shrunk below this position, a write is dropped and a read gives 0.
    void Set(uint32_t v) override {
        if (IdMap* m = Locals()) m->FindOrInsert(key_, 0).first->value = v;
    }
    uint32_t Get() const override {
        IdMap* m = Locals();
        return m ? m->FindOrInsert(key_, 0).first->value : 0;
    }
    ScriptVariable* Clone() const override { return new LocalVariable(frames_, frame_, key_); }

  private:
    IdMap* Locals() const {
        if (frame_ >= frames_->size()) return nullptr;  // the frame has returned
        // The cast lets Get insert a missing key although it is const.
        return const_cast<IdMap*>(&(*frames_)[frame_].locals);
    }
    const std::vector<CallFrame>* frames_;
    size_t frame_;
    uint32_t key_;
};

}  // namespace

Isl_Analysis::Impl::Impl(Isl_Analysis* owner, VariableProvider* provider)
    : owner_(owner), provider_(provider) {}

// Drops frames, stack, registers and all flags, including an open choice, so nothing of the
// previous run reaches the next script.
void Isl_Analysis::Impl::Reset() {
    frames_.clear();
    stack_.clear();
    stack_.shrink_to_fit();
    for (uint32_t& r : registers_) r = 0;
    flags_ = 0;
}

// Each format receives the script number, the instruction index and the value, in this order and
// with these types; a new text must follow it. Without a frame the first two are 0. Does not
// return.
void Isl_Analysis::Impl::Fail(const char* format, uint32_t value) const {
    uint32_t script = 0, index = 0;
    if (!frames_.empty()) {
        script = frames_.back().scriptNumber;
        index = frames_.back().index;
    }
    char text[512];
    std::snprintf(text, sizeof text, format, script, static_cast<int>(index), value);
    throw std::runtime_error(text);
}

// Reads the word 8 bytes before the first instruction, whose offset is table[0]; EntryWord reads
// the one 4 bytes before. With table[0] at 8 they are bytes 0 to 3 and 4 to 7, so the offset must
// be at least 8. A script without instructions gives 0.
uint32_t Isl_Analysis::Impl::KeyWord(const ScriptLocation& code) {
    if (!code.codeBase || code.count == 0) return 0;
    uint32_t w;
    // Copied bytewise because the code block need not be aligned for a 32-bit read.
    std::memcpy(&w, code.codeBase + code.table[0] - 8, 4);
    return w;
}

uint32_t Isl_Analysis::Impl::EntryWord(const CallFrame& frame) {
    if (!frame.code.codeBase || frame.code.count == 0) return 0;
    uint32_t w;
    std::memcpy(&w, frame.code.codeBase + frame.code.table[0] - 4, 4);
    return w;
}

// Points the frame at the script's first instruction. The frame is changed only after the loader
// succeeds, so on failure the error still names the script the frame held before, and the
// requested number is its value.
void Isl_Analysis::Impl::LoadScript(CallFrame& frame, uint32_t scriptNumber) {
    ScriptLocation code;
    if (!loader_.GetScript(scriptNumber, code)) {
        flags_ &= ~islflag::kRunning;
        Fail(isltext::kLoadScript, scriptNumber);
    }
    frame.code = code;
    frame.scriptNumber = scriptNumber;
    frame.index = 0;
    frame.stringKey = KeyWord(code);
}

void Isl_Analysis::Impl::Start(uint32_t scriptNumber) {
    Reset();
    frames_.emplace_back();
    LoadScript(frames_.back(), scriptNumber);
    // Set only after loading, so a failed start leaves the machine not running.
    flags_ |= islflag::kRunning;
}

void Isl_Analysis::Impl::SetChoice(uint32_t index) {
    // An answer without an open choice is ignored and writes nothing.
    if (!(flags_ & islflag::kWaiting)) return;
    // The word's bits 28 and 29 hold 2, so it goes to the provider. Choosing the first entry,
    // index 0, writes 1.
    Variable(islcode::kChoiceVariable)->Set(index + 1);
    flags_ &= ~islflag::kWaiting;
}

// Bits 28 and 29 select the kind: 0 a register, 1 a local of the current frame, 2 or 3 an external
// variable. Word 2 is the third register; word 4 raises the variable error. A local without a
// frame, or an external word the provider does not know, gives a NullVariable.
std::unique_ptr<ScriptVariable> Isl_Analysis::Impl::Variable(uint32_t word) {
    switch ((word >> 28) & 3) {
        case 0:
            if (word > 3) Fail(isltext::kVariable, word);
            return std::make_unique<RegisterVariable>(&registers_[word]);
        case 1:
            if (frames_.empty()) return std::make_unique<NullVariable>();
            return std::make_unique<LocalVariable>(&frames_, frames_.size() - 1, word);
        default:
            if (provider_)
                if (ScriptVariable* v = provider_->GetVariable(word))
                    return std::unique_ptr<ScriptVariable>(v);
            return std::make_unique<NullVariable>();
    }
}

// Decodes words as Variable does, but gives registers and locals by address, without allocating.
// Unlike LocalVariable, which looks up its frame by position, a local operand refers to the top
// frame's map where it is now, so it must not be used after the frame stack has changed.
Operand Isl_Analysis::Impl::OperandOf(uint32_t word) {
    switch ((word >> 28) & 3) {
        case 0:
            if (word > 3) Fail(isltext::kVariable, word);
            return Operand(&registers_[word]);
        case 1:
            if (frames_.empty()) return Operand();
            return Operand(&frames_.back().locals, word);
        default:
            if (provider_)
                if (ScriptVariable* v = provider_->GetVariable(word))
                    return Operand(std::unique_ptr<ScriptVariable>(v));
            return Operand();
    }
}

// Defined here because the unique_ptr member needs the complete Impl to destroy it.
Isl_Analysis::Isl_Analysis() = default;
Isl_Analysis::~Isl_Analysis() = default;

// Does nothing by default, so an owner overrides it only if it needs to know of script changes.
void Isl_Analysis::OnScriptChanged(uint32_t, uint32_t, bool) {}

uint32_t Isl_Analysis::Load(VariableProvider* provider, const std::string& folder,
                            const std::string& table) {
    // The old machine goes first, and the new one is stored only after its table has opened. After
    // a failure Start and Step therefore return kIdle.
    impl_.reset();
    auto machine = std::make_unique<Impl>(this, provider);
    if (!machine->Loader().Open(folder, table)) return islcode::kFailed;
    machine->Reset();
    impl_ = std::move(machine);
    return 0;
}

// Turns the exception LoadScript raises into a result code; faults during Step reach the caller
// instead.
uint32_t Isl_Analysis::Start(uint32_t scriptNumber) {
    if (!impl_) return islcode::kIdle;
    try {
        impl_->Start(scriptNumber);
    } catch (const std::exception&) {
        return islcode::kFailed;
    }
    return 0;
}

uint32_t Isl_Analysis::Step() { return impl_ ? impl_->Step() : islcode::kIdle; }

void Isl_Analysis::SetChoice(uint32_t index) {
    if (impl_) impl_->SetChoice(index);
}

// With a machine, an unknown external word still gives an object, while a bad register word raises
// the variable error.
ScriptVariable* Isl_Analysis::GetVariable(uint32_t word) {
    return impl_ ? impl_->Variable(word).release() : nullptr;
}

// Without a machine, out is left as it was.
uint32_t Isl_Analysis::SaveState(std::vector<uint8_t>& out) {
    if (!impl_) return islcode::kIdle;
    impl_->SaveState(out);
    return 0;
}

uint32_t Isl_Analysis::RestoreState(const std::vector<uint8_t>& in) {
    if (!impl_) return islcode::kIdle;
    impl_->RestoreState(in);
    return 0;
}

}  // namespace kivo::game
