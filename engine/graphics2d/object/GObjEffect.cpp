// Timed effects: fades, blends with a flat or added colour, flashes and held half transparency,
// advanced by the elapsed time of each update in steps of at most 67 ms.
#include "engine/graphics2d/object/GObjShared.h"

namespace {

// One step never advances an effect by more than this, however long the frame took.
constexpr int32_t kMaxStepMs = 67;

// The multiplication copies level into all three colour bytes, and the bitwise mask keeps those of
// its bits that base also has; alpha falls as level rises. Level 0x80 with base 0x00FF0000 gives
// 0x7F800000.
D3DCOLOR Blend(uint8_t level, D3DCOLOR base) {
    return ((level * 0x010101u) & base) | (static_cast<uint32_t>(255 - level) << 24);
}

// Alpha is forced to 0xFF before the mask, so the result keeps base's own alpha at every level:
// Add(0x40, 0xFF00FF00) is 0xFF004000.
D3DCOLOR Add(uint8_t level, D3DCOLOR base) { return ((level * 0x010101u) | 0xFF000000u) & base; }

D3DCOLOR WithAlpha(D3DCOLOR base, uint8_t alpha) {
    return (base & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

}  // namespace

// Sets up the record, first colour and texture stage operations of an effect, which StepEffect
// then advances. The running flag goes on in advance for every kind, so a case that needs no steps
// must clear it again. Returns 0, or 0xF1FFFFFF for an unknown kind.
uint32_t CGTexObj::StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                               uint32_t durationMs) {
    flags_ = (flags_ & ~gobj::kEffectHeld) | gobj::kDirty | gobj::kEffectRunning;
    // Durations beyond the signed range would make the level arithmetic negative.
    const int32_t duration =
        durationMs == 0 ? 1 : static_cast<int32_t>(durationMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : durationMs);
    // An existing record is reused, not replaced, so half alpha can start from the colour an
    // earlier effect left in current.
    auto record = [this]() -> GObjEffect& {
        if (!effect_) effect_ = std::make_unique<GObjEffect>();
        return *effect_;
    };
    auto begin = [&](uint8_t level, uint8_t from, uint8_t to) -> GObjEffect& {
        GObjEffect& e = record();
        e.kind = kind;
        e.level = level;
        e.start = from;
        e.target = to;
        e.elapsed = 0;
        // At least 1, since zero was raised above; StepEffect divides by it.
        e.duration = duration;
        return e;
    };
    switch (kind) {
        case gobj_effect::kStop:
            effect_.reset();
            flags_ &= ~gobj::kEffectRunning;
            SetStandardOps();
            return 0;
        case gobj_effect::kHalfAlpha: {
            GObjEffect& e = record();
            e.kind = kind;
            // Halves whatever alpha current has now, so a repeated start halves again: 0xFF
            // becomes 0x7F, then 0x3F.
            e.current = WithAlpha(e.current, static_cast<uint8_t>((e.current >> 24) >> 1));
            flags_ = (flags_ & ~gobj::kEffectRunning) | gobj::kEffectHeld;
            SetStandardOps();
            return 0;
        }
        case gobj_effect::kFlashFlat: {
            // For flashes the level counts colour switches, not strength: a target of 3 means six
            // switches.
            GObjEffect& e = begin(0, 0, static_cast<uint8_t>(2 * target));
            e.current = e.base = colour & 0x00FFFFFFu;
            // This operation yields diffuse colour plus texture times diffuse alpha. As diffuse,
            // base with its alpha of 0 gives the flat colour and 0xFF000000 the plain texture.
            // Alpha must come from the texture alone, because diffuse alpha is the blend factor.
            SetColorOp(D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_DIFFUSE, D3DTA_TEXTURE);
            SetAlphaOp(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return 0;
        }
        case gobj_effect::kFlashAdd: {
            // With an odd number of switches the last one lands on 0xFF000000, which adds nothing
            // to the texture: target 3 gives five.
            GObjEffect& e = begin(0, 0, static_cast<uint8_t>(2 * target - 1));
            e.current = e.base = colour;
            SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return 0;
        }
        case gobj_effect::kFade: {
            GObjEffect& e = begin(start, start, target);
            e.base = params_->diffuse;
            e.current = WithAlpha(params_->diffuse, start);
            // StepEffect skips hidden objects, so a fade in could not advance with this flag set.
            flags_ &= ~gobj::kHidden;
            SetStandardOps();
            return 0;
        }
        case gobj_effect::kBlendFlat: {
            GObjEffect& e = begin(start, start, target);
            e.base = colour;
            e.current = Blend(start, colour);
            flags_ &= ~gobj::kHidden;
            SetColorOp(D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_DIFFUSE, D3DTA_TEXTURE);
            SetAlphaOp(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return 0;
        }
        case gobj_effect::kAddColour: {
            GObjEffect& e = begin(start, start, target);
            e.base = colour;
            e.current = Add(start, colour);
            flags_ &= ~gobj::kHidden;
            SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return 0;
        }
        default:
            // Kind 10 ("run backwards") never advanced; it is refused like any unknown kind.
            flags_ &= ~(gobj::kEffectRunning | gobj::kEffectHeld | gobj::kDirty);
            return 0xF1FFFFFF;
    }
}

// Returns 0 when nothing changed, 1 after a colour change and 2 when the effect has ended.
int CGTexObj::StepEffect(int elapsedMs) {
    if (!(flags_ & gobj::kEffectRunning) || (flags_ & gobj::kHidden) || elapsedMs == 0 || !effect_)
        return 0;
    GObjEffect& e = *effect_;
    // Negative steps (callers passing 0x80000000 or more) count as a full step.
    e.elapsed += elapsedMs < 0 || elapsedMs >= kMaxStepMs ? kMaxStepMs : elapsedMs;
    // The cap makes the quotient below exactly 1 at the end, so level meets the target exactly.
    if (e.elapsed > e.duration) e.elapsed = e.duration;
    // Linear interpolation, with a 64-bit product so long durations cannot overflow it. From 255
    // to 0 over 500 ms, 67 ms give 255 - 34 = 221.
    const uint8_t level = static_cast<uint8_t>(
        e.start + (static_cast<int64_t>(e.target) - e.start) * e.elapsed / e.duration);
    bool finished = false;
    switch (e.kind) {
        case gobj_effect::kFlashFlat:
        case gobj_effect::kFlashAdd:
            // A flash ends by its count of switches, not by time. Each call makes at most one
            // switch, and the end comes in a call after the last one.
            if (e.level == e.target) {
                finished = true;
                e.kind = 0;
                e.current = 0xFF000000u;
                e.level = 0;
                flags_ &= ~gobj::kEffectHeld;
            } else {
                // Here level is the number of switches due by now; with target 6 over 600 ms, one
                // is due at 100 ms.
                if (e.level >= level) return 0;
                ++e.level;
                e.current = e.current == e.base ? 0xFF000000u : e.base;
            }
            break;
        case gobj_effect::kFade:
            if (level == e.target) {
                finished = true;
                // Tested before the zero case, so an object whose own alpha is 0 is not hidden by
                // a fade to 0. At its own alpha it needs no record any more.
                if (e.target == params_->diffuse >> 24) {
                    // From here e refers to a destroyed record; the code after the switch must not
                    // use it.
                    effect_.reset();
                } else if (e.target == 0) {
                    effect_.reset();
                    flags_ |= gobj::kHidden;
                } else {
                    flags_ |= gobj::kEffectHeld;
                    e.level = level;
                    e.current = WithAlpha(e.base, level);
                }
            } else {
                if (level == e.level) return 0;
                e.level = level;
                e.current = WithAlpha(e.base, level);
            }
            break;
        case gobj_effect::kBlendFlat:
        case gobj_effect::kAddColour:
            if (level == e.target) {
                finished = true;
                if (e.target != 0) flags_ |= gobj::kEffectHeld;
            } else if (level == e.level) {
                return 0;
            }
            e.level = level;
            e.current = e.kind == gobj_effect::kBlendFlat ? Blend(level, e.base) : Add(level, e.base);
            break;
        default:
            return 0;
    }
    flags_ |= gobj::kDirty;
    if (!finished) return 1;
    flags_ &= ~gobj::kEffectRunning;
    if (!(flags_ & gobj::kNoEndMessage)) PostToFocus(gobj::kEffectEndMessage, this);
    // A held effect keeps its stage operations, because its final colour only works with them.
    if (!(flags_ & gobj::kEffectHeld)) SetStandardOps();
    return 2;
}
