// Isl_Analysis::Impl, the machine behind Isl_Analysis: call frames across scripts, a value stack,
// four registers and the state flags. Exposed so that the state can be inspected; scripts change
// it only through Isl_Analysis.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/IdMap.h"
#include "game/script/IslAnalysis.h"
#include "game/script/ScriptLoader.h"

namespace kivo::game {

class InstructionRunner;

namespace islflag {
constexpr uint32_t kRunning = 0x1;
constexpr uint32_t kWaiting = 0x2;
}  // namespace islflag

// Texts of the machine errors; each ends in the script number, the instruction index (already
// past the failing instruction) and the error's value. Code page 932.
namespace isltext {
constexpr const char* kLoadScript =
    "Isl_Analysis::Impl::LoadScript - Failed on loading script. %08x(%d):%08x";
constexpr const char* kVariable = "Isl_Analysis::Impl::Variable - Invalid data type. %08x(%d):%08x";
constexpr const char* kPop = "Isl_Analysis::Impl::POP - Stack is empty. %08x(%d):%08x";
// "0 で除算しようとしました。" (an attempt to divide by 0)
constexpr const char* kDiv =
    "Isl_Analysis::Impl::DIV - 0\x82\xc5\x8f\x9c\x8e\x5a\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42\r\n %08x(%d):%08x";
constexpr const char* kCmd = "Isl_Analysis::Impl::CMD - Invalid param type. %08x(%d):%08x";
constexpr const char* kNoCommand = "Isl_Analysis::Impl::Step - No command reached. %08x(%d):%08x";
constexpr const char* kTooDeep = "Isl_Analysis::Impl::CALL - Too many frames. %08x(%d):%08x";
// The restore warning: the scenario was updated, so this save may not work properly.
constexpr const char* kScenarioChanged =
    "\x83\x56\x83\x69\x83\x8a\x83\x49\x8d\x58\x90\x56\x82\xcc\x8c\x8b\x89\xca\x81\x41\x82\xb1\x82"
    "\xcc\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xcd\x90\xb3\x8f\xed\x82\xc9\x93\xae"
    "\x8d\xec\x82\xb5\x82\xc8\x82\xa2\x8b\xb0\x82\xea\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "\x42";
}  // namespace isltext

// Instructions a single Step may run without reaching a command before it gives up: a script
// looping without a command would otherwise hang the game's frame. Counted in instructions, so
// that a script fails at the same place on every machine; a release build runs this many in
// about 1.5 ms (a 60 Hz frame has 16.7 ms), far more than scripts run between two commands
// (the demo's: fewer than 20).
constexpr uint32_t kStepInstructionLimit = 128u * 1024;
// Frames a chain of calls may stack up: a script calling itself without a command would otherwise
// take all memory before the instruction limit stops it.
constexpr size_t kMaxFrames = 65536;
// The rotation of the string scrambling, shared with the script assembler.
constexpr unsigned kStringRotation = 7;

// An instruction's variable operand, read and written where it lives: registers and frame locals
// need no object of their own, so a loop of plain instructions allocates nothing; only the
// provider's kinds come as the provider's variable object. Lives for one instruction, during
// which the frame stack does not change.
class Operand {
  public:
    Operand() = default;
    explicit Operand(uint32_t* reg) : reg_(reg) {}
    Operand(IdMap* locals, uint32_t key) : locals_(locals), key_(key) {}
    explicit Operand(std::unique_ptr<ScriptVariable> other) : other_(std::move(other)) {}

    // A local that was never written reads 0 and is present from then on, as through
    // Impl::Variable.
    uint32_t Get() const {
        if (reg_) return *reg_;
        if (locals_) return locals_->FindOrInsert(key_, 0).first->value;
        return other_ ? other_->Get() : 0;
    }
    void Set(uint32_t v) {
        if (reg_)
            *reg_ = v;
        else if (locals_)
            locals_->FindOrInsert(key_, 0).first->value = v;
        else if (other_)
            other_->Set(v);
    }

  private:
    uint32_t* reg_ = nullptr;
    IdMap* locals_ = nullptr;
    uint32_t key_ = 0;
    std::unique_ptr<ScriptVariable> other_;
};

struct CallFrame {
    IdMap locals;
    ScriptLocation code;
    uint32_t index = 0;
    uint32_t scriptNumber = 0;
    uint32_t stringKey = 0;
};

class Isl_Analysis::Impl {
  public:
    Impl(Isl_Analysis* owner, VariableProvider* provider);

    ScriptLoader& Loader() { return loader_; }
    void Reset();
    void Start(uint32_t scriptNumber);
    uint32_t Step();
    void SetChoice(uint32_t index);
    // A new variable object for the operand word; raises the Variable error for registers > 3.
    std::unique_ptr<ScriptVariable> Variable(uint32_t word);
    // The same variable as an operand of the running instruction (same errors, same provider
    // calls), without an object of its own for registers and locals.
    Operand OperandOf(uint32_t word);
    void SaveState(std::vector<uint8_t>& out) const;
    void RestoreState(const std::vector<uint8_t>& in);

    const std::vector<CallFrame>& Frames() const { return frames_; }
    const std::vector<uint32_t>& Stack() const { return stack_; }
    const uint32_t* Registers() const { return registers_; }
    uint32_t Flags() const { return flags_; }

    // Raises std::runtime_error with the text filled in.
    [[noreturn]] void Fail(const char* format, uint32_t value) const;

  private:
    friend class InstructionRunner;
    uint32_t Command(InstructionRunner& in);
    // Loads the script into the frame; raises the LoadScript error when it cannot.
    void LoadScript(CallFrame& frame, uint32_t scriptNumber);
    static uint32_t EntryWord(const CallFrame& frame);
    static uint32_t KeyWord(const ScriptLocation& code);
    void RestoreFrames(const std::vector<uint8_t>& in, bool& mismatch);

    ScriptLoader loader_;
    std::vector<CallFrame> frames_;
    std::vector<uint32_t> stack_;
    uint32_t registers_[4] = {};
    Isl_Analysis* owner_;
    VariableProvider* provider_;
    uint32_t flags_ = 0;
};

}  // namespace kivo::game
