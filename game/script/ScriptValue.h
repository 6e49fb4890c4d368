// The values a script hands to its commands and the variables it reads and writes.
//
// A ScriptVariable is a small heap object bound to one place (a register, a frame-local, a field
// of the play state, ...); whoever asks for one owns it. A ScriptValue is one typed parameter of
// a command; its Type is the tag the parameter carries in the script file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kivo::game {

class ScriptVariable {
  public:
    virtual ~ScriptVariable() = default;
    virtual void Set(uint32_t value) = 0;
    virtual uint32_t Get() const = 0;
    virtual ScriptVariable* Clone() const = 0;
};

// Answers the external variables (operand words whose bits 28-29 are 2 or 3); null when the word
// is not served. The caller owns what it gets.
class VariableProvider {
  public:
    virtual ~VariableProvider() = default;
    virtual ScriptVariable* GetVariable(uint32_t word) = 0;
};

// Parameter tags of a command's list in the script file; kEnd closes the list.
namespace scripttag {
constexpr uint32_t kInt = 0x40403, kFloat = 0x40402, kVarRef = 0x80001, kString = 0x80002,
                   kWideString = 0x40400, kEnd = 0x401;
}

class ScriptValue {
  public:
    virtual ~ScriptValue() = default;
    virtual uint32_t Type() const = 0;
    virtual ScriptValue* Clone() const = 0;
};

class ScriptIntValue final : public ScriptValue {
  public:
    explicit ScriptIntValue(int32_t v) : value(v) {}
    uint32_t Type() const override { return scripttag::kInt; }
    ScriptValue* Clone() const override { return new ScriptIntValue(value); }
    int32_t value;
};

class ScriptFloatValue final : public ScriptValue {
  public:
    explicit ScriptFloatValue(float v) : value(v) {}
    uint32_t Type() const override { return scripttag::kFloat; }
    ScriptValue* Clone() const override { return new ScriptFloatValue(value); }
    float value;
};

// Owns its variable; Get and Set go through it. word is the operand word it was made for.
class ScriptVarRefValue final : public ScriptValue {
  public:
    explicit ScriptVarRefValue(ScriptVariable* v, uint32_t w = 0) : variable(v), word(w) {}
    uint32_t Type() const override { return scripttag::kVarRef; }
    ScriptValue* Clone() const override { return new ScriptVarRefValue(variable->Clone(), word); }
    uint32_t Get() const { return variable->Get(); }
    void Set(uint32_t v) const { variable->Set(v); }
    std::unique_ptr<ScriptVariable> variable;
    uint32_t word;
};

// Code page 932 bytes.
class ScriptStringValue final : public ScriptValue {
  public:
    explicit ScriptStringValue(std::string t) : text(std::move(t)) {}
    uint32_t Type() const override { return scripttag::kString; }
    ScriptValue* Clone() const override { return new ScriptStringValue(text); }
    std::string text;
};

class ScriptWideStringValue final : public ScriptValue {
  public:
    explicit ScriptWideStringValue(std::u16string t) : text(std::move(t)) {}
    uint32_t Type() const override { return scripttag::kWideString; }
    ScriptValue* Clone() const override { return new ScriptWideStringValue(text); }
    std::u16string text;
};

// The integer of an int value, the current value of a variable reference, 0 for anything else.
int32_t ValueToInt(const ScriptValue* value);

// A variable with nothing behind it: reads 0, ignores writes. Stands in for external words the
// provider does not serve.
class NullVariable final : public ScriptVariable {
  public:
    void Set(uint32_t) override {}
    uint32_t Get() const override { return 0; }
    ScriptVariable* Clone() const override { return new NullVariable; }
};

}  // namespace kivo::game
