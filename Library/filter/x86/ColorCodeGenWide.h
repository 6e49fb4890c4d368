// The eight-pixel block of the wide generic colour routine (AVX2). The block reads the 24 bytes
// at rdi, runs the ops on eight pixels at once in the lanes of ymm0-ymm3 (one register per
// channel), and writes the 24 bytes back; each lane computes exactly what the one-pixel loop
// computes. It uses rax, rcx, rdx, rsi, r8-r11 and every ymm register, and keeps rdi, rbx, rbp.
#pragma once

#include <xbyak/xbyak.h>

#include <map>
#include <vector>

#include "Library/filter/ColorProgram.h"

namespace filter::x86 {

class TWideGenericBlock {
public:
    explicit TWideGenericBlock(Xbyak::CodeGenerator& g) : g_(g) {}

    // The block's instructions at the generator's cursor.
    void Emit(const std::vector<TGenericOp>& ops, bool preview);
    // The constants the block reads (32-byte rows), placed where no code runs through them.
    void EmitData();

private:
    Xbyak::CodeGenerator& g_;
    std::map<int32_t, Xbyak::Label> dwords_;
    Xbyak::Label loadMasks_[3], storeMask_;

    Xbyak::Address Const(int32_t v);
    void Load();
    void Store();
    void Dot(const Xbyak::Ymm& dest, int32_t ka, int32_t kb, int32_t kc);
    void CallConversion(void (*fn)(int32_t*));
    void Op(const TGenericOp& op, bool preview);
};

}  // namespace filter::x86
