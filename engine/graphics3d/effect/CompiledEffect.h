// Effect files: the source (.fx) and its compiled cache (.fxo).
//
// A compiled file is "FXO0", the CRC-32 register of the source's bytes before the final inversion
// (the complement of the standard CRC-32) low byte first, then the compiled effect. It is used
// as it is when the source is missing, and when it matches the source; otherwise the source is
// compiled and, for loose files, the cache is written anew (to a temporary name, then renamed,
// so that a cut write never leaves a file that looks valid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

class Shader;

// Loads name + ".fxo" / name + ".fx" (loose paths or archive+member) and appends the effect,
// made on the owner's device, to the shader. 0, or -1 when no effect could be made; compiler and
// creation messages are dropped. Caches of names inside archives ("+") are never written.
TESSARINE_API int LoadCompiledEffect(Shader* shader, const std::string& name, bool writeCache);

// Length of the base prefix that #include names are appended to: the name up to and including
// its last '+' when it has one, else its last '\' or '/'; 0 when it has neither. A trail byte of
// a double-byte (Shift-JIS) character never counts as a separator.
TESSARINE_API std::size_t EffectBasePrefixLength(const std::string& name);

// The four checksum bytes a compiled file stores for this source.
TESSARINE_API void EffectSourceChecksum(const void* data, std::size_t size, uint8_t out[4]);

}  // namespace Farhollow
