/*
 * Emits the AVX2 body that corrects eight pixels at once, following the arithmetic of the
 * one-pixel ops so that a row can switch between the two. Load spreads 24 bytes into one register
 * of 32-bit lanes per channel, the ops work on those in order, and Store packs them back.
 * Advancing the row and counting pixels are left to the surrounding emitter. Constants are read
 * relative to the instruction pointer through labels that EmitData defines, so EmitData has to run
 * once, after all ops are emitted and where execution cannot reach.
 */
#include "Library/filter/x86/ColorCodeGenWide.h"

#include <cstdint>

#include "Library/filter/x86/HsvConversionAvx2.h"

namespace filter::x86 {

using namespace Xbyak;
using namespace Xbyak::util;

namespace {
const Ymm kCh[4] = {ymm0, ymm1, ymm2, ymm3};
}  // namespace

// The first use of a value creates its label and later uses share it. A value first asked for
// after EmitData would have no data behind its label.
Address TWideGenericBlock::Const(int32_t v) { return g_.yword[g_.rip + dwords_[v]]; }

// The two 128-bit lanes take pixels 0-3 (bytes 0-15) and 4-7 (bytes 8-23, pixel 4 at byte 4 of
// the lane); each channel is then one byte shuffle away from its 32-bit lanes.
void TWideGenericBlock::Load() {
    // The two reads cover bytes 0-15 and 8-23, exactly the eight pixels, so nothing past the block
    // is touched.
    g_.vmovdqu(xmm4, g_.xword[g_.rdi]);
    g_.vmovdqu(xmm5, g_.xword[g_.rdi + 8]);
    g_.vinserti128(ymm4, ymm4, xmm5, 1);
    for (int c = 0; c < 3; ++c) {
        g_.vpshufb(kCh[c], ymm4, g_.yword[g_.rip + loadMasks_[c]]);
        g_.vpslld(kCh[c], kCh[c], 6);
    }
    g_.vpxor(ymm3, ymm3, ymm3);
}

void TWideGenericBlock::Store() {
    g_.vpxor(ymm5, ymm5, ymm5);
    for (int c = 0; c < 3; ++c) {
        // Clamping to 0-255 must come before the channels are merged, or the bits of one would
        // spill into its neighbours.
        g_.vpsrad(kCh[c], kCh[c], 6);
        g_.vpmaxsd(kCh[c], kCh[c], ymm5);
        g_.vpminsd(kCh[c], kCh[c], Const(255));
    }
    g_.vpslld(ymm4, ymm0, 16);
    g_.vpslld(ymm5, ymm1, 8);
    g_.vpor(ymm4, ymm4, ymm5);
    g_.vpor(ymm4, ymm4, ymm2);
    g_.vpshufb(ymm4, ymm4, g_.yword[g_.rip + storeMask_]);
    g_.vextracti128(xmm5, ymm4, 1);
    // Each lane holds 12 packed bytes, written as 8 + 4. The writes at 0, 8, 12 and 20 make
    // exactly 24 bytes, so the next pixel is never overwritten.
    g_.vmovq(g_.qword[g_.rdi], xmm4);
    g_.vpextrd(g_.dword[g_.rdi + 8], xmm4, 2);
    g_.vmovq(g_.qword[g_.rdi + 12], xmm5);
    g_.vpextrd(g_.dword[g_.rdi + 20], xmm5, 2);
}

// dest = (ch0 x ka + ch1 x kb + ch2 x kc) >> 8, through ymm4.
void TWideGenericBlock::Dot(const Ymm& dest, int32_t ka, int32_t kb, int32_t kc) {
    // Dest must differ from ymm0 to ymm2, which are still to be read, and from the scratch ymm4.
    g_.vpmulld(dest, ymm0, Const(ka));
    g_.vpmulld(ymm4, ymm1, Const(kb));
    g_.vpaddd(dest, dest, ymm4);
    g_.vpmulld(ymm4, ymm2, Const(kc));
    g_.vpaddd(dest, dest, ymm4);
    g_.vpsrad(dest, dest, 8);
}

// The conversion functions take the channels through memory; every channel register is kept.
void TWideGenericBlock::CallConversion(void (*fn)(int32_t*)) {
    g_.push(g_.rdi);
    g_.sub(g_.rsp, 128);  // with the pushes before it, 16-byte aligned at the call
    // Lays the channels out as four runs of eight 32-bit values, at bytes 0, 32, 64 and 96, and
    // passes their start. The calling convention preserves no ymm register, so all four are
    // reloaded, including any the function leaves alone.
    for (int c = 0; c < 4; ++c) g_.vmovdqu(g_.yword[g_.rsp + 32 * c], kCh[c]);
    g_.mov(g_.rdi, g_.rsp);
    g_.mov(g_.rax, reinterpret_cast<uint64_t>(fn));
    g_.call(g_.rax);
    for (int c = 0; c < 4; ++c) g_.vmovdqu(kCh[c], g_.yword[g_.rsp + 32 * c]);
    g_.add(g_.rsp, 128);
    g_.pop(g_.rdi);
}

void TWideGenericBlock::Op(const TGenericOp& op, bool preview) {
    const Ymm& v = kCh[op.Channel];
    switch (op.Kind) {
        case TGenericOp::RgbToYuv:
            Dot(ymm8, 76, 150, 29);
            Dot(ymm9, -43, -84, 128);
            Dot(ymm10, 128, -107, -20);
            g_.vmovdqa(ymm0, ymm8);
            g_.vmovdqa(ymm1, ymm9);
            g_.vmovdqa(ymm2, ymm10);
            break;
        case TGenericOp::YuvToRgb:
            g_.vpmulld(ymm8, ymm2, Const(358));
            g_.vpsrad(ymm8, ymm8, 8);
            g_.vpaddd(ymm8, ymm8, ymm0);
            g_.vpmulld(ymm9, ymm1, Const(-88));
            g_.vpmulld(ymm4, ymm2, Const(-182));
            g_.vpaddd(ymm9, ymm9, ymm4);
            g_.vpsrad(ymm9, ymm9, 8);
            g_.vpaddd(ymm9, ymm9, ymm0);
            g_.vpmulld(ymm10, ymm1, Const(453));
            g_.vpsrad(ymm10, ymm10, 8);
            g_.vpaddd(ymm10, ymm10, ymm0);
            g_.vmovdqa(ymm0, ymm8);
            g_.vmovdqa(ymm1, ymm9);
            g_.vmovdqa(ymm2, ymm10);
            break;
        case TGenericOp::RgbToCmyk:
            g_.vpxor(ymm5, ymm5, ymm5);
            for (int c = 0; c < 3; ++c) {
                g_.vpmaxsd(kCh[c], kCh[c], ymm5);
                g_.vpminsd(kCh[c], kCh[c], Const(kFixedOne));
                // The subtraction needs its left operand in a register, so the constant is loaded
                // first.
                g_.vmovdqu(ymm4, Const(kFixedOne));
                g_.vpsubd(kCh[c], ymm4, kCh[c]);
            }
            g_.vpminsd(ymm3, ymm0, ymm1);
            g_.vpminsd(ymm3, ymm3, ymm2);
            for (int c = 0; c < 3; ++c) g_.vpsubd(kCh[c], kCh[c], ymm3);
            break;
        case TGenericOp::CmykToRgb:
            g_.vpxor(ymm5, ymm5, ymm5);
            for (int c = 0; c < 3; ++c) {
                g_.vpmaxsd(kCh[c], kCh[c], ymm5);
                g_.vpminsd(kCh[c], kCh[c], Const(kFixedOne));
                g_.vmovdqu(ymm4, Const(kFixedOne));
                g_.vpsubd(ymm4, ymm4, ymm3);
                g_.vpsubd(ymm4, ymm4, kCh[c]);
                g_.vpmaxsd(kCh[c], ymm4, ymm5);
            }
            break;
        case TGenericOp::RgbToHsv: CallConversion(&RGBToHSV8); break;
        case TGenericOp::HsvToRgb: CallConversion(&HSVToRGB8); break;
        case TGenericOp::Add: g_.vpaddd(v, v, Const(op.A)); break;
        case TGenericOp::Contrast:
            if (op.B) g_.vpsubd(v, v, Const(op.B));
            g_.vpmulld(v, v, Const(op.A));
            g_.vpsrad(v, v, 8);
            if (op.B) g_.vpaddd(v, v, Const(op.B));
            break;
        case TGenericOp::Table:
            // Each entry is gathered as four bytes (the table keeps a spare entry after its
            // last), and its low word sign-extended.
            g_.vpmaxsd(ymm4, v, Const(-32768));
            g_.vpminsd(ymm4, ymm4, Const(32767));
            // Keeps the low 16 bits, so a negative value becomes an index in the upper half: -1
            // gives 65535, or 1023 after the preview shift.
            g_.vpand(ymm4, ymm4, Const(0xFFFF));
            if (preview) g_.vpsrld(ymm4, ymm4, 6);
            g_.mov(g_.rsi, reinterpret_cast<uint64_t>(op.Data));
            // The gather clears its mask as it loads, so the mask is set to all ones each time.
            // Index, mask and destination must be three different registers, which is why the
            // index is built in ymm4 and not in v. Entry 65535 reads bytes 131070 to 131073, two
            // of them from the spare entry.
            g_.vpcmpeqd(ymm5, ymm5, ymm5);
            g_.vpgatherdd(v, g_.ptr[g_.rsi + ymm4 * 2], ymm5);
            g_.vpslld(v, v, 16);
            g_.vpsrad(v, v, 16);
            break;
        case TGenericOp::Hue:
            // Both results are built from the old channels 1 and 2 and moved into place only at
            // the end.
            g_.vpmulld(ymm8, ymm1, Const(op.A));
            g_.vpmulld(ymm4, ymm2, Const(op.B));
            g_.vpsubd(ymm8, ymm8, ymm4);
            g_.vpsrad(ymm8, ymm8, 8);
            g_.vpmulld(ymm9, ymm2, Const(op.A));
            g_.vpmulld(ymm4, ymm1, Const(op.B));
            g_.vpaddd(ymm9, ymm9, ymm4);
            g_.vpsrad(ymm9, ymm9, 8);
            g_.vmovdqa(ymm1, ymm8);
            g_.vmovdqa(ymm2, ymm9);
            break;
        case TGenericOp::LowClip:
            if (op.Chroma) {
                // 0 <= v < h becomes h, -h <= v <= -1 becomes -h (nothing when h <= 0).
                const int32_t h = op.A / 2;
                if (h <= 0) break;
                g_.vpxor(ymm5, ymm5, ymm5);
                g_.vmovdqu(ymm6, Const(h));
                g_.vpcmpgtd(ymm4, ymm6, v);         // v < h
                g_.vpcmpgtd(ymm7, ymm5, v);         // v < 0
                g_.vpandn(ymm4, ymm7, ymm4);        // 0 <= v < h
                g_.vpblendvb(v, v, ymm6, ymm4);
                // AVX2 compares signed lanes only for greater or equal to, so v >= -h is tested as
                // v > -h - 1; with h = 100 that is v > -101.
                g_.vpcmpgtd(ymm4, v, Const(-h - 1));  // v >= -h
                g_.vpand(ymm4, ymm4, ymm7);           // and v < 0 (of the value before)
                g_.vpblendvb(v, v, Const(-h), ymm4);
            } else {
                g_.vpmaxsd(v, v, Const(op.A));
            }
            break;
        case TGenericOp::HighClip:
            if (op.Chroma) {
                // v > h becomes h, else v < -h becomes -h.
                const int32_t h = op.A / 2;
                // Both masks are taken from v before either blend changes it.
                g_.vpcmpgtd(ymm4, v, Const(h));        // v > h
                g_.vmovdqu(ymm5, Const(-h));
                g_.vpcmpgtd(ymm6, ymm5, v);            // v < -h
                g_.vpblendvb(v, v, ymm5, ymm6);
                g_.vpblendvb(v, v, Const(h), ymm4);
            } else {
                g_.vpminsd(v, v, Const(op.A));
            }
            break;
    }
}

void TWideGenericBlock::Emit(const std::vector<TGenericOp>& ops, bool preview) {
    Load();
    for (const TGenericOp& op : ops) Op(op, preview);
    Store();
}

void TWideGenericBlock::EmitData() {
    g_.align(32);
    for (int c = 0; c < 3; ++c) {
        g_.L(loadMasks_[c]);
        for (int lane = 0; lane < 2; ++lane)
            for (int i = 0; i < 4; ++i) {
                // Byte 2 - c of pixel i, in a lane whose pixels start at byte lane x 4. Channel 0
                // takes bytes 2, 5, 8 and 11 in the first lane and 6, 9, 12 and 15 in the second.
                // An index of 0x80 makes the shuffle write zero, which clears the upper three
                // bytes of each value.
                g_.db(lane * 4 + i * 3 + 2 - c);
                g_.db(0x80), g_.db(0x80), g_.db(0x80);
            }
    }
    g_.L(storeMask_);
    for (int lane = 0; lane < 2; ++lane) {
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 3; ++b) g_.db(i * 4 + b);
        for (int i = 0; i < 4; ++i) g_.db(0x80);
    }
    for (auto& [value, label] : dwords_) {
        g_.L(label);
        // Eight copies fill a whole register, so the constant can be used directly as a 32-byte
        // memory operand.
        for (int i = 0; i < 8; ++i) g_.dd(uint32_t(value));
    }
}

}  // namespace filter::x86
