// Generators of native x86-64 colour routines. A routine is
//   void Routine(uint8_t* row, intptr_t pixels)    (SysV: rdi = row, rsi = pixels >= 1)
// correcting Pixels 3-byte pixels in place; it saves the callee-saved registers it uses and
// reads and writes no byte outside the row. Its results equal filter::ref's for the same ops.
//
// The generators write into a caller's writable block and never change its protection; the
// caller makes it executable afterwards. A routine that does not fit raises TCodeOverflow and a
// constant pool that is full raises TPoolOverflow, so the caller can give more room and retry;
// nothing is written past either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/filter/ColorProgram.h"

namespace filter::x86 {

using TColorRoutine = void (*)(uint8_t* row, intptr_t pixels);

struct TCodeOverflow {};
struct TPoolOverflow {};

// Conditions of the jump emitters: 1 less, 2 equal, 3 less or equal, 4 greater, 5 not equal,
// 6 greater or equal, 7 always.
enum TJumpCondition : int { kJumpLess = 1, kJumpEqual, kJumpLessEqual, kJumpGreater, kJumpNotEqual,
                            kJumpGreaterEqual, kJumpAlways };
// The bytes of a jump placed at Cursor to Target: the two-byte short form when the distance
// from the end of the short form is below 128 in magnitude, else the near form (6 bytes
// conditional, 5 unconditional). Returns the byte count written to Out.
size_t EncodeJump(uint8_t out[6], uintptr_t cursor, uintptr_t target, int condition);

// 8-byte slots that generated code addresses through a base register. Slots are handed out in
// 16-byte aligned pairs (one 4-word constant for each pixel of a pair).
class TConstantPool {
public:
    TConstantPool(uint8_t* base, size_t slots) : base_(base), slots_(slots) {}
    uint8_t* Base() const { return base_; }
    size_t Count() const { return count_; }
    void Reset(size_t count = 0) { count_ = count; }
    // Byte offset of a new 16-byte constant holding Words for both pixels (or scratch when
    // Words is null).
    int32_t AllocConstant(const int16_t* words);

private:
    uint8_t* base_;
    size_t slots_;
    size_t count_ = 0;
};

// Emit a routine at Code (Capacity bytes); return its entry and set Used to the bytes taken.
// Wide: eight pixels at a time with AVX2 (WideColorAvailable) while eight are left, with the
// same results; the tables the ops name must keep one readable entry after their last.
uint8_t* EmitGenericRoutine(const std::vector<TGenericOp>& ops, bool preview, bool wide,
                            uint8_t* code, size_t capacity, size_t& used);
// Extract: table lookups move words with extract and insert instructions; otherwise through
// two scratch slots of the pool (so the routine must not run on two threads at once).
uint8_t* EmitPairedRoutine(const std::vector<TPairedOp>& ops, bool preview, bool extract,
                           TConstantPool& pool, uint8_t* code, size_t capacity, size_t& used);

}  // namespace filter::x86
