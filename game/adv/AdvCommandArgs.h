// A scene command's parameters as the handlers read them: integers (or the value of a referenced
// variable), seconds as milliseconds, milliseconds, code page 932 strings, and variables to write.
// A handler reads exactly the parameters it lists; one the script left out reads as 0, 0.0 or
// an empty string, and writing to a parameter that is not a variable does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/script/ScriptValue.h"

namespace kivo::game {

class AdvCommandArgs {
  public:
    explicit AdvCommandArgs(const std::vector<ScriptValue*>& values) : values_(values) {}

    size_t Count() const { return values_.size(); }
    int32_t Int(size_t i) const;
    // The float of a float value in seconds; 0.0 for other kinds.
    float Seconds(size_t i) const;
    // Seconds rounded to the nearest millisecond.
    uint32_t SecondsMs(size_t i) const;
    // An int parameter taken as milliseconds.
    uint32_t Ms(size_t i) const { return static_cast<uint32_t>(Int(i)); }
    // The bytes of a string value; empty for other kinds.
    std::string Str(size_t i) const;
    // Writes v into the variable parameter i; false when it is not a variable reference.
    bool Out(size_t i, uint32_t v) const;
    // count strings from index first on (choice answers, message lines), as many as there are.
    std::vector<std::string> Strings(size_t first, size_t count) const;

  private:
    const ScriptValue* At(size_t i) const { return i < values_.size() ? values_[i] : nullptr; }

    const std::vector<ScriptValue*>& values_;
};

}  // namespace kivo::game
