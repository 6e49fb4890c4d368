// Isl_Analysis: the scenario script interpreter. A register-and-stack machine that runs compiled
// scripts instruction by instruction and hands every scene command to its owner, which derives
// from this class and implements Command.
//
// Step runs instructions until one command has been performed and returns the command's result.
// Results are u32 codes: 0 success, 0xF1FF0000 nothing to do (no machine, idle, or waiting for a
// choice), 0x41FFFFFD loading failed. Faults inside a script raise std::runtime_error with the
// machine's texts (IslMachine.h); the end of the scenario raises Isl_Analysis::end_of_script.
// Neither is caught inside the machine except by Start. Window thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "game/script/ScriptValue.h"

namespace kivo::game {

namespace islcode {
constexpr uint32_t kIdle = 0xF1FF0000;
constexpr uint32_t kFailed = 0x41FFFFFD;
// The choice command and the external variable that receives the answer (index + 1).
constexpr uint32_t kChoiceCommand = 0x8052459F;
constexpr uint32_t kChoiceVariable = 0x20D5AA43;
}  // namespace islcode

class Isl_Analysis {
  public:
    class Impl;
    class end_of_script : public std::exception {
      public:
        const char* what() const noexcept override { return "Isl_Analysis::end_of_script"; }
    };

    Isl_Analysis();
    virtual ~Isl_Analysis();
    Isl_Analysis(const Isl_Analysis&) = delete;
    Isl_Analysis& operator=(const Isl_Analysis&) = delete;

    // Performs one command; the list and its values belong to the machine and live until return.
    virtual uint32_t Command(uint32_t command, const std::vector<ScriptValue*>& params) = 0;
    // Another script was entered by a call, a script jump, a return or a restore.
    virtual void OnScriptChanged(uint32_t scriptNumber, uint32_t entryWord, bool isReturn);

    // Makes a new machine over the scenario's index table (folder + table name); the provider
    // answers external variables and is not owned. On failure no machine remains.
    uint32_t Load(VariableProvider* provider, const std::string& folder, const std::string& table);
    // Resets and starts script n; any fault on the way gives kFailed with the machine idle.
    uint32_t Start(uint32_t scriptNumber);
    uint32_t Step();
    // Answers an open choice: writes index + 1 into kChoiceVariable and clears the waiting bit.
    void SetChoice(uint32_t index);
    // The variable of an operand word, owned by the caller; null without a machine.
    ScriptVariable* GetVariable(uint32_t word);

    // The machine's state as a block (frames, locals, stack, registers, flags) and back. Restore
    // raises the LoadScript error for a script no longer there, std::out_of_range("too many read")
    // for a short block (the machine is idle after either), and after a complete restore the
    // scenario-changed warning when a script's string key differs from the saved one.
    uint32_t SaveState(std::vector<uint8_t>& out);
    uint32_t RestoreState(const std::vector<uint8_t>& in);

    // The machine, for inspection; null until Load succeeded.
    Impl* Machine() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::game
