/*
 * Turns a list of colour operations into machine code, handling one pixel at a time in general
 * registers or two at a time in SSE words. Both emitters put the exit and loop blocks first and
 * the entry last, so each Jump aims at an address already known, and the entry returned is not the
 * start of the code. Load or Widen brings bytes to fixed point with six fraction bits, each op
 * rewrites the channel registers in place, and Store or Narrow clamps them back to bytes. The two
 * public functions turn Xbyak's out-of-space error into TCodeOverflow.
 */
#include "Library/filter/x86/ColorCodeGen.h"

#include <xbyak/xbyak.h>

#include <cstring>

#include "Library/filter/x86/ColorCodeGenWide.h"
#include "Library/filter/x86/HsvConversion.h"

namespace filter::x86 {

// The processor adds the displacement to the address after the jump, so each form subtracts its
// own length. From cursor 1000 to target 900 the short distance is 900 - 1002 = -102 and two bytes
// do; to target 500 it is -502, so a conditional jump takes six bytes and stores 500 - 1006 =
// -506. Condition indexes kCodes unchecked and must be 1 to 7.
size_t EncodeJump(uint8_t out[6], uintptr_t cursor, uintptr_t target, int condition) {
    // Low digit of the x86 condition opcodes, shared by the short form (0x70 + code) and the near
    // form (0x0F, 0x80 + code): kJumpEqual gives 74 or 0F 84. Entries 0 and 7 are fillers.
    static constexpr uint8_t kCodes[8] = {0, 0x0C, 0x04, 0x0E, 0x0F, 0x05, 0x0D, 0};
    const intptr_t shortDistance = intptr_t(target - (cursor + 2));
    if (shortDistance > -128 && shortDistance < 128) {
        out[0] = condition == kJumpAlways ? 0xEB : uint8_t(0x70 + kCodes[condition]);
        out[1] = uint8_t(int8_t(shortDistance));
        return 2;
    }
    if (condition == kJumpAlways) {
        const int32_t d = int32_t(intptr_t(target - (cursor + 5)));
        out[0] = 0xE9;
        std::memcpy(out + 1, &d, 4);
        return 5;
    }
    const int32_t d = int32_t(intptr_t(target - (cursor + 6)));
    out[0] = 0x0F;
    out[1] = uint8_t(0x80 + kCodes[condition]);
    std::memcpy(out + 2, &d, 4);
    return 6;
}

int32_t TConstantPool::AllocConstant(const int16_t* words) {
    // Rounds an odd count up, so offsets stay multiples of 16: a count of 3 gives index 4, offset
    // 32 and a new count of 6. The SSE instructions that use these slots as memory operands fault
    // on unaligned addresses, so the base must be 16-byte aligned too.
    const size_t index = (count_ + 1) & ~size_t(1);
    // Checked before the count or the memory changes, so a failed call leaves the pool as it was.
    if (index + 2 > slots_) throw TPoolOverflow{};
    count_ = index + 2;
    if (words) {
        std::memcpy(base_ + index * 8, words, 8);
        std::memcpy(base_ + index * 8 + 8, words, 8);
    }
    return int32_t(index * 8);
}

namespace {

using namespace Xbyak;
using namespace Xbyak::util;

class TEmitter : public CodeGenerator {
public:
    TEmitter(uint8_t* code, size_t capacity) : CodeGenerator(capacity, code) {}

    const uint8_t* Here() { return getCurr(); }

    // Target must already be emitted, because nothing patches these bytes later. Forward jumps
    // need an Xbyak Label, as in LowClip.
    void Jump(int condition, const uint8_t* target) {
        uint8_t bytes[6];
        const size_t n = EncodeJump(bytes, uintptr_t(getCurr()), uintptr_t(target), condition);
        for (size_t i = 0; i < n; ++i) db(bytes[i]);
    }
};

// Channel values of the generic routine: channels 0 to 3 in eax, ebx, ecx, edx; rdi the pixel,
// rbp the pixels left; esi and r8d to r11 scratch.
class TGenericEmitter : public TEmitter {
public:
    using TEmitter::TEmitter;

    // Control enters at the bottom, runs the body at b, and goes back to l, which steps to the
    // next pixel and either leaves through e or falls into b. The body runs before the count is
    // tested, hence the need for at least one pixel. With wide set, 19 pixels take two rounds of w
    // and then three of b.
    uint8_t* Emit(const std::vector<TGenericOp>& ops, bool preview, bool wide) {
        const uint8_t* e = Here();
        pop(rbp);
        pop(rbx);
        ret();
        const uint8_t* l = Here();
        add(rdi, 3);
        sub(rbp, 1);
        Jump(kJumpLessEqual, e);
        const uint8_t* b = Here();
        Load();
        for (const TGenericOp& op : ops) Op(op, preview);
        Store();
        Jump(kJumpAlways, l);
        // W: eight pixels at a time while eight are left; the one-pixel loop takes the rest.
        TWideGenericBlock block(*this);
        const uint8_t* w = Here();
        if (wide) {
            block.Emit(ops, preview);
            add(rdi, 24);
            sub(rbp, 8);
            cmp(rbp, 8);
            Jump(kJumpGreaterEqual, w);
            // Clears the upper register halves before scalar code or the caller runs, which avoids
            // slow transitions between AVX and SSE code.
            vzeroupper();
            test(rbp, rbp);
            Jump(kJumpLessEqual, e);
            Jump(kJumpAlways, b);
        }
        uint8_t* entry = const_cast<uint8_t*>(Here());
        push(rbx);
        push(rbp);
        mov(rbp, rsi);
        if (wide) {
            cmp(rbp, 8);
            Jump(kJumpGreaterEqual, w);
        }
        Jump(kJumpAlways, b);
        // The constants go behind the last jump, where execution cannot reach them. The call must
        // come after the block's Emit, which decides which constants are needed.
        if (wide) block.EmitData();
        return entry;
    }

private:
    const Reg32 ch_[4] = {eax, ebx, ecx, edx};
    const Reg64 ch64_[4] = {rax, rbx, rcx, rdx};
    const Reg16 ch16_[4] = {ax, bx, cx, dx};
    const Reg8 ch8_[3] = {al, bl, cl};

    // Channel 0 comes from the third byte and channel 2 from the first. The shift leaves six
    // fraction bits, so 255 becomes 16320.
    void Load() {
        for (int c = 0; c < 3; ++c) {
            movzx(ch_[c], byte[rdi + (2 - c)]);
            shl(ch_[c], 6);
        }
    }

    // The shift rounds towards minus infinity and the clamp follows it: -5 becomes -1 and then 0,
    // while 16400 becomes 256 and then 255. The bounds sit in registers because cmov takes no
    // immediate.
    void Store() {
        xor_(r8d, r8d);
        mov(r9d, 255);
        for (int c = 0; c < 3; ++c) {
            sar(ch_[c], 6);
            cmp(ch_[c], r8d);
            cmovl(ch_[c], r8d);
            cmp(ch_[c], r9d);
            cmovg(ch_[c], r9d);
            mov(byte[rdi + (2 - c)], ch8_[c]);
        }
    }

    // Overwrites esi, so a caller must not keep a value there across the call.
    void Clamp(const Reg32& r, int32_t lo, int32_t hi) {
        mov(esi, lo);
        cmp(r, esi);
        cmovl(r, esi);
        mov(esi, hi);
        cmp(r, esi);
        cmovg(r, esi);
    }

    // dest = (a x ka + b x kb + c x kc) >> 8, through esi.
    void Dot(const Reg32& dest, int32_t ka, int32_t kb, int32_t kc) {
        // Dest must be none of eax, ebx, ecx and esi, since all three channels are still to be
        // read. The products are summed before the one shift, so rounding happens once.
        imul(dest, eax, ka);
        imul(esi, ebx, kb);
        add(dest, esi);
        imul(esi, ecx, kc);
        add(dest, esi);
        sar(dest, 8);
    }

    // The function takes three references, so the channels go through stack memory. rdi is saved
    // because the callee may change it, while rbp survives by the calling convention. Channel 3 in
    // edx is not carried across the call.
    void CallHsv(void (*fn)(int32_t&, int32_t&, int32_t&)) {
        push(rdi);
        sub(rsp, 16);  // keeps the stack 16-byte aligned at the call
        mov(dword[rsp], eax);
        mov(dword[rsp + 4], ebx);
        mov(dword[rsp + 8], ecx);
        mov(rdi, rsp);
        lea(rsi, ptr[rsp + 4]);
        lea(rdx, ptr[rsp + 8]);
        mov(rax, reinterpret_cast<uint64_t>(fn));
        call(rax);
        mov(eax, dword[rsp]);
        mov(ebx, dword[rsp + 4]);
        mov(ecx, dword[rsp + 8]);
        add(rsp, 16);
        pop(rdi);
    }

    void Op(const TGenericOp& op, bool preview) {
        const Reg32& v = ch_[op.Channel];
        switch (op.Kind) {
            case TGenericOp::RgbToYuv:
                // Results wait in r8d to r10d until all three are done, as each needs the old
                // channels. White, 16320 in each channel, gives 16320 x 255 >> 8 = 16256 for the
                // first.
                Dot(r8d, 76, 150, 29);
                Dot(r9d, -43, -84, 128);
                Dot(r10d, 128, -107, -20);
                mov(eax, r8d), mov(ebx, r9d), mov(ecx, r10d);
                break;
            case TGenericOp::YuvToRgb:
                imul(r8d, ecx, 358);
                sar(r8d, 8);
                add(r8d, eax);
                // Here the two products are added before the shift, unlike the single-product
                // channels; shifting each one separately could change the result by one.
                imul(r9d, ebx, -88);
                imul(esi, ecx, -182);
                add(r9d, esi);
                sar(r9d, 8);
                add(r9d, eax);
                imul(r10d, ebx, 453);
                sar(r10d, 8);
                add(r10d, eax);
                mov(eax, r8d), mov(ebx, r9d), mov(ecx, r10d);
                break;
            case TGenericOp::RgbToCmyk:
                for (int c = 0; c < 3; ++c) {
                    Clamp(ch_[c], 0, kFixedOne);
                    mov(esi, kFixedOne);
                    sub(esi, ch_[c]);
                    mov(ch_[c], esi);
                }
                // Channel 3 becomes the smallest inverted channel and is taken out of the others:
                // 300, 500 and 200 give 100, 300 and 0 with 200 in edx.
                mov(edx, eax);
                cmp(edx, ebx);
                cmovg(edx, ebx);
                cmp(edx, ecx);
                cmovg(edx, ecx);
                sub(eax, edx), sub(ebx, edx), sub(ecx, edx);
                break;
            case TGenericOp::CmykToRgb:
                xor_(r8d, r8d);
                for (int c = 0; c < 3; ++c) {
                    Clamp(ch_[c], 0, kFixedOne);
                    // Computes one - channel 3 - channel, floored at zero. esi is reloaded each
                    // round because Clamp uses it too.
                    mov(esi, kFixedOne);
                    sub(esi, edx);
                    sub(esi, ch_[c]);
                    cmp(esi, r8d);
                    cmovl(esi, r8d);
                    mov(ch_[c], esi);
                }
                break;
            case TGenericOp::RgbToHsv: CallHsv(&RGBToHSVFast); break;
            case TGenericOp::HsvToRgb: CallHsv(&HSVToRGBFast); break;
            case TGenericOp::Add: add(v, op.A); break;
            case TGenericOp::Contrast:
                // A is a factor in 256ths around the pivot B. With A = 384 and B = 200, a value of
                // 1000 gives (800 x 384 >> 8) + 200 = 1400. A zero pivot needs no code.
                if (op.B) sub(v, op.B);
                imul(v, v, op.A);
                sar(v, 8);
                if (op.B) add(v, op.B);
                break;
            case TGenericOp::Table:
                // The clamped value is reread as an unsigned 16-bit index, so negatives use the
                // upper half of the table: -1 reads entry 65535, or entry 1023 in preview. The
                // table's address is built into the code, so the table must outlive the routine.
                Clamp(v, -32768, 32767);
                movzx(v, ch16_[op.Channel]);
                if (preview) shr(v, 6);
                mov(rsi, reinterpret_cast<uint64_t>(op.Data));
                movsx(v, word[rsi + ch64_[op.Channel] * 2]);
                break;
            case TGenericOp::Hue:
                // Rotates channels 1 and 2 by a matrix in 256ths. Both results are computed from
                // the old pair before either is stored; A = 0 and B = 256 turn (x, y) into (-y,
                // x).
                imul(r8d, ebx, op.A);
                imul(esi, ecx, op.B);
                sub(r8d, esi);
                sar(r8d, 8);
                imul(r9d, ecx, op.A);
                imul(esi, ebx, op.B);
                add(r9d, esi);
                sar(r9d, 8);
                mov(ebx, r8d), mov(ecx, r9d);
                break;
            case TGenericOp::LowClip:
                if (op.Chroma) {
                    // Pushes values away from zero to at least h on their own side, zero counting
                    // as positive. With A = 200, 30 and 0 become 100, -30 becomes -100, and -150
                    // stays.
                    const int32_t h = op.A / 2;
                    Label negative, done;
                    test(v, v);
                    js(negative);
                    cmp(v, h);
                    jge(done);
                    mov(v, h);
                    jmp(done);
                    L(negative);
                    cmp(v, -h);
                    jl(done);
                    mov(v, -h);
                    L(done);
                } else {
                    mov(esi, op.A);
                    cmp(v, esi);
                    cmovl(v, esi);
                }
                break;
            case TGenericOp::HighClip:
                if (op.Chroma) {
                    Clamp(v, -(op.A / 2), op.A / 2);
                } else {
                    mov(esi, op.A);
                    cmp(v, esi);
                    cmovg(v, esi);
                }
                break;
        }
    }
};

// The pair of the paired routine lives in xmm0 (words 0-3 the first pixel, 4-7 the second);
// xmm7 is zero, xmm1-xmm6 scratch; eax and ebx carry table lookups; r10 is the constant pool,
// r11 a table; rdi the pair, rbp the pairs left, r9 the pixel count.
class TPairedEmitter : public TEmitter {
public:
    TPairedEmitter(uint8_t* code, size_t capacity, TConstantPool& pool, bool extract)
        : TEmitter(code, capacity), pool_(pool), extract_(extract) {}

    // rbp counts the pairs after the current one, so the last pair always goes to t. Seven pixels
    // make three pairs: b runs twice, t once, and the odd bit kept in r9 sends the seventh to o,
    // which falls into the exit. A single pixel goes straight to o.
    uint8_t* Emit(const std::vector<TPairedOp>& ops, bool preview) {
        // O: the last pixel of an odd row.
        const uint8_t* o = Here();
        LoadPixel(xmm0, 0);
        Widen();
        Steps(ops, preview);
        Narrow();
        StorePixel(0);
        // E
        const uint8_t* e = Here();
        pop(rbp);
        pop(rbx);
        ret();
        // T: the last pair, read and written byte-exactly.
        const uint8_t* t = Here();
        LoadPixel(xmm0, 0);
        LoadPixel(xmm1, 3);
        punpckldq(xmm0, xmm1);
        Widen();
        Steps(ops, preview);
        Narrow();
        StorePixel(0);
        psrlq(xmm0, 32);
        StorePixel(3);
        test(r9d, 1);
        Jump(kJumpEqual, e);
        add(rdi, 6);
        Jump(kJumpAlways, o);
        // L
        const uint8_t* l = Here();
        add(rdi, 6);
        sub(rbp, 1);
        Jump(kJumpLessEqual, t);
        // B: one 8-byte read covers the pair and two bytes of the next.
        const uint8_t* b = Here();
        // On the last pair of an even row this read would pass the row's end by two bytes, which
        // is why that pair goes through t. The extra bytes also leave a neighbour's byte in each
        // pixel's fourth word, so ops must not let that word reach the colours.
        movq(xmm0, qword[rdi]);
        movdqa(xmm1, xmm0);
        psrlq(xmm1, 24);
        punpckldq(xmm0, xmm1);
        Widen();
        Steps(ops, preview);
        Narrow();
        movd(dword[rdi], xmm0);  // its fourth byte is rewritten by the second pixel
        psrlq(xmm0, 32);
        StorePixel(3);
        Jump(kJumpAlways, l);
        // Entry
        uint8_t* entry = const_cast<uint8_t*>(Here());
        push(rbx);
        push(rbp);
        // The pool's address is fixed in the code, and its constants are read on every run, so the
        // pool must stay in place and unchanged while the routine is in use.
        mov(r10, reinterpret_cast<uint64_t>(pool_.Base()));
        pxor(xmm7, xmm7);
        mov(r9, rsi);
        mov(rbp, rsi);
        shr(rbp, 1);
        Jump(kJumpEqual, o);
        sub(rbp, 1);
        Jump(kJumpLessEqual, t);
        Jump(kJumpAlways, b);
        return entry;
    }

private:
    TConstantPool& pool_;
    bool extract_;

    // Takes fresh slots at each use, and Emit expands the ops three times (o, t and b). One Matrix
    // op thus costs 3 rows x 2 slots x 3 copies = 18 slots.
    Address Const(const int16_t* words) { return xword[r10 + pool_.AllocConstant(words)]; }
    Address Const(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
        const int16_t words[4] = {w0, w1, w2, w3};
        return Const(words);
    }

    void LoadPixel(const Xmm& x, int offset) {
        movzx(eax, word[rdi + offset]);
        movzx(ebx, byte[rdi + offset + 2]);
        shl(ebx, 16);
        or_(eax, ebx);
        movd(x, eax);
    }
    void StorePixel(int offset) {
        movd(eax, xmm0);
        mov(word[rdi + offset], ax);
        shr(eax, 16);
        mov(byte[rdi + offset + 2], al);
    }
    void Widen() {
        punpcklbw(xmm0, xmm0);  // b x 257
        // Gives b x 64 + (b >> 2), so 255 becomes 16383 and 1 becomes 64. The added part stays
        // below 64, so Narrow returns the same byte when no op changes it.
        psrlw(xmm0, 2);
    }
    void Narrow() {
        // The arithmetic shift keeps the sign, and the unsigned pack then turns negatives into 0
        // and values above 255 into 255.
        psraw(xmm0, 6);
        packuswb(xmm0, xmm0);
    }

    void Steps(const std::vector<TPairedOp>& ops, bool preview) {
        for (const TPairedOp& op : ops) Op(op, preview);
    }

    void Op(const TPairedOp& op, bool preview) {
        switch (op.Kind) {
            case TPairedOp::Add: paddsw(xmm0, Const(op.K[0])); break;
            case TPairedOp::Contrast: {
                // The multiply keeps only the high 16 bits and the two doublings multiply by four,
                // so 16384 in K[1] means a factor of 1. For a difference of 1000 and 24576: 1000 x
                // 24576 >> 16 = 375, then 1500. The pivot's slots serve both the subtraction and
                // the addition.
                const int32_t p = pool_.AllocConstant(op.K[0]);
                psubsw(xmm0, xword[r10 + p]);
                pmulhw(xmm0, Const(op.K[1]));
                paddsw(xmm0, xmm0);
                paddsw(xmm0, xmm0);
                paddsw(xmm0, xword[r10 + p]);
                break;
            }
            case TPairedOp::Table: Table(op, preview); break;
            case TPairedOp::Hue:
                movdqa(xmm1, xmm0);
                pmaddwd(xmm1, Const(op.K[0]));
                movdqa(xmm2, xmm0);
                pmaddwd(xmm2, Const(op.K[1]));
                psrad(xmm1, 13);
                psrad(xmm2, 13);
                packssdw(xmm1, xmm1);
                packssdw(xmm2, xmm2);
                // Interleaving puts the K[1] sum in word 0 and the K[0] sum in word 1. Words 2 and
                // 3 of both constants must be zero, or their sums would be ORed into the words
                // kept from xmm0.
                punpcklwd(xmm2, xmm1);
                pand(xmm0, Const(0, 0, -1, -1));
                por(xmm0, xmm2);
                break;
            case TPairedOp::Matrix:
                // Each row's two partial sums are shifted and saturated before they are added, so
                // rounding happens per half: 8191 and 8191 give 0 + 0, not 1. Each sum ends alone
                // in the low word of its pixel's dword.
                for (int r = 0; r < 3; ++r) {
                    const Xmm x(1 + r);
                    movdqa(x, xmm0);
                    pmaddwd(x, Const(op.K[r]));
                    psrad(x, 13);
                    packssdw(x, x);
                    movdqa(xmm4, x);
                    psrld(xmm4, 16);
                    paddsw(x, xmm4);
                    pslld(x, 16);
                    psrld(x, 16);
                    movq(x, x);
                }
                // Row 2 lands in word 0, row 1 in word 1 and row 0 in word 2, with word 3 zero.
                pslld(xmm2, 16);
                por(xmm3, xmm2);
                punpckldq(xmm3, xmm1);
                movdqa(xmm0, xmm3);
                break;
            case TPairedOp::RgbToCmyk: {
                const int32_t one = pool_.AllocConstant(kOnes);
                pmaxsw(xmm0, xmm7);
                pminsw(xmm0, xword[r10 + one]);
                movdqa(xmm1, xword[r10 + one]);
                psubsw(xmm1, xmm0);
                Broadcast(xmm2, xmm1, 0x00);
                Broadcast(xmm3, xmm1, 0x55);
                pminsw(xmm2, xmm3);
                Broadcast(xmm3, xmm1, 0xAA);
                pminsw(xmm2, xmm3);
                psubsw(xmm1, xmm2);
                // Moves the three inks to words 1 to 3, which drops the unused fourth word and
                // frees word 0 for the common part that CmykToRgb reads from there.
                psllq(xmm1, 16);
                pand(xmm2, Const(-1, 0, 0, 0));
                por(xmm1, xmm2);
                movdqa(xmm0, xmm1);
                break;
            }
            case TPairedOp::CmykToRgb: {
                const int32_t one = pool_.AllocConstant(kOnes);
                // Word 0 must be copied before the shift discards it. The result can go below zero
                // when ink and common part exceed one; Narrow clamps that unless a later op
                // changes it.
                Broadcast(xmm2, xmm0, 0x00);
                psrlq(xmm0, 16);
                pmaxsw(xmm0, xmm7);
                pminsw(xmm0, xword[r10 + one]);
                paddsw(xmm0, xmm2);
                movdqa(xmm1, xword[r10 + one]);
                psubsw(xmm1, xmm0);
                movdqa(xmm0, xmm1);
                break;
            }
        }
    }

    static constexpr int16_t kOnes[4] = {kFixedOne, kFixedOne, kFixedOne, kFixedOne};

    // Every word of each pixel := that pixel's word chosen by Pattern.
    void Broadcast(const Xmm& dest, const Xmm& src, uint8_t pattern) {
        pshuflw(dest, src, pattern);
        pshufhw(dest, dest, pattern);
    }

    void Table(const TPairedOp& op, bool preview) {
        // A logical shift makes each word an index from 0 to 1023. Words without a table go
        // through both shifts too and lose their low six bits: 16383 comes back as 16320.
        if (preview) psrlw(xmm0, 6);
        if (extract_) {
            for (int w = 0; w < 4; ++w) {
                if (!op.Tables[w]) continue;
                mov(r11, reinterpret_cast<uint64_t>(op.Tables[w]));
                pextrw(eax, xmm0, uint8_t(w));
                pextrw(ebx, xmm0, uint8_t(w + 4));
                movzx(eax, word[r11 + rax * 2]);
                movzx(ebx, word[r11 + rbx * 2]);
                pinsrw(xmm0, eax, uint8_t(w));
                pinsrw(xmm0, ebx, uint8_t(w + 4));
            }
        } else {
            const int32_t a = pool_.AllocConstant(nullptr);  // slots A and B: one per pixel
            // The 16-bit loads below leave the upper register bits alone, so these must start at
            // zero for rax and rbx to be valid indices.
            xor_(eax, eax);
            xor_(ebx, ebx);
            movdqa(xword[r10 + a], xmm0);
            for (int w = 0; w < 4; ++w) {
                if (!op.Tables[w]) continue;
                mov(r11, reinterpret_cast<uint64_t>(op.Tables[w]));
                mov(ax, word[r10 + a + 2 * w]);
                mov(bx, word[r10 + a + 8 + 2 * w]);
                mov(ax, word[r11 + rax * 2]);
                mov(bx, word[r11 + rbx * 2]);
                mov(word[r10 + a + 2 * w], ax);
                mov(word[r10 + a + 8 + 2 * w], bx);
            }
            movdqa(xmm0, xword[r10 + a]);
        }
        if (preview) psllw(xmm0, 6);
    }
};

}  // namespace

// Used is set only on success and includes the constants behind the code. After an overflow the
// block may hold a partial routine, so a retry must emit from the start.
uint8_t* EmitGenericRoutine(const std::vector<TGenericOp>& ops, bool preview, bool wide,
                            uint8_t* code, size_t capacity, size_t& used) {
    try {
        TGenericEmitter gen(code, capacity);
        uint8_t* entry = gen.Emit(ops, preview, wide);
        used = gen.getSize();
        return entry;
    } catch (const Xbyak::Error& e) {
        if (int(e) == Xbyak::ERR_CODE_IS_TOO_BIG) throw TCodeOverflow{};
        throw;
    }
}

// TPoolOverflow is no Xbyak error and passes straight through. Slots taken before either failure
// stay counted, so a caller that wants them back must Reset the pool before retrying.
uint8_t* EmitPairedRoutine(const std::vector<TPairedOp>& ops, bool preview, bool extract,
                           TConstantPool& pool, uint8_t* code, size_t capacity, size_t& used) {
    try {
        TPairedEmitter gen(code, capacity, pool, extract);
        uint8_t* entry = gen.Emit(ops, preview);
        used = gen.getSize();
        return entry;
    } catch (const Xbyak::Error& e) {
        if (int(e) == Xbyak::ERR_CODE_IS_TOO_BIG) throw TCodeOverflow{};
        throw;
    }
}

}  // namespace filter::x86
