/*
 * Turns a markup string into a line of glyph objects and runs its layout, timed reveal, effects
 * and drawing. SetText parses the text, asks the font manager for one glyph per character code,
 * builds a nested text object for each usable ruby span and then calls Layout, which Move also
 * calls. Update drives the reveal from state 0 to 2, while Draw and FillVertices walk the glyphs
 * first and the ruby after them. Layout, Update and Draw do nothing until a successful SetText has
 * set kLoaded. The text state is shared with its manager, so SetText sets the glyph scale before
 * requesting glyphs and restores the font record after the ruby.
 */
#include "engine/graphics2d/text/CGTextObj.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics2d/object/GObjShared.h"

using namespace text_obj;

namespace {

// The count of live text objects, which never rests at 0: the first object takes it from -1
// through 0 to 1, and the last destructor takes it from 1 through 0 back to -1.
LONG g_textObjects = -1;

// Chooses the centre of a scale or rotation from a rectangle by the anchor bits, as objects do:
// an axis without an anchor bit keeps the centre the text had.
float TextAnchorOf(unsigned bits, float low, float high, float current, unsigned lowBit) {
    // The lowest set bit wins. For flags 0x22 and a rectangle of 10, 20, 110, 60 both axes take
    // the middle, which gives the centre (60, 40).
    if (bits & lowBit) return low;
    if (bits & (lowBit << 1)) return (low + high) / 2.0f;
    if (bits & (lowBit << 2)) return high;
    return current;
}

// The one centre the whole line turns or scales about: the given one with flag 0x100 (the
// current one when none is given), else chosen from the text's rectangle.
D3DXVECTOR3 LineCentre(unsigned flags, const D3DXVECTOR3* given, const D3DXVECTOR3& current,
                       const float rect[4]) {
    if (flags & 0x100) return given ? *given : current;
    return D3DXVECTOR3(TextAnchorOf(flags, rect[0], rect[2], current.x, 0x1),
                       TextAnchorOf(flags, rect[1], rect[3], current.y, 0x10), 0.0f);
}

}  // namespace

CGTextObj::CGTextObj(CGTextState* state, IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize), state_(state) {
    flags_ |= gobj::kDirty | gobj::kBatchable;
    priority_ = 0xFFFFFFFF;
    if (InterlockedIncrement(&g_textObjects) == 0) InterlockedIncrement(&g_textObjects);
    // The font manager needs a device before SetText can request glyphs, so this object's device
    // is handed over when it holds none.
    CGFontMan* fonts = CGFontMan::Get();
    if (fonts && !fonts->HoldsDevice()) fonts->SetFontTable("", device);
}

// The copy gets glyphs and ruby objects of its own by running SetText again, so each object can
// release its own set. width_ is copied first because SetText lays the line out with it.
CGTextObj::CGTextObj(const CGTextObj& other)
    : CGTexObj(other), state_(other.state_), width_(other.width_) {
    if (InterlockedIncrement(&g_textObjects) == 0) InterlockedIncrement(&g_textObjects);
    SetText(other.text_.c_str(), static_cast<uint32_t>(other.total_));
    reveal_ = other.reveal_;
    total_ = other.total_;
    remaining_ = other.remaining_;
    visible_ = other.visible_;
}

CGTextObj::~CGTextObj() {
    ReleaseAll(glyphs_, ruby_);
    if (InterlockedDecrement(&g_textObjects) == 0) InterlockedDecrement(&g_textObjects);
}

// Glyphs go back through the font manager, which keeps the cache they came from, and are deleted
// directly only when there is no manager. SetText uses this both for the set being replaced and
// for a half-built one.
void CGTextObj::ReleaseAll(std::vector<CGGlyph*>& glyphs, std::vector<RubyObject>& ruby) {
    CGFontMan* fonts = CGFontMan::Get();
    for (CGGlyph*& g : glyphs) {
        if (fonts)
            fonts->ReleaseGlyph(g);
        else
            delete g;
    }
    glyphs.clear();
    for (RubyObject& r : ruby) delete r.object;
    ruby.clear();
}

// Writes to the state that other texts of the manager also use, so it has to run before each batch
// of glyph requests. Anchored text gets a scale of 1.
void CGTextObj::SetGlyphScale() {
    if (params_->placement != 0) {
        state_->scaleX = state_->scaleY = 1.0f;
    } else {
        state_->scaleX = params_->scaleX;
        state_->scaleY = params_->scaleY;
    }
}

// Builds the whole new set in local vectors and swaps it in at the end. Null or empty text becomes
// a single space. kLoaded is cleared first and set again only on success, so a failed call leaves
// an object that does not draw or update.
uint32_t CGTextObj::SetText(const char* text, uint32_t msPerChar) {
    flags_ &= ~gobj::kLoaded;
    text_ = text && *text ? text : " ";
    CGFontMan* fonts = CGFontMan::Get();
    if (!fonts || !state_) return CGFontMan::kGlyphFailed;
    SetGlyphScale();
    const ParsedText parsed = ParseTextMarkup(text_.c_str());
    std::vector<CGGlyph*> glyphs;
    size_t command = 0;
    // Runs the commands standing at or before this glyph, each once, as `command` only moves
    // forward. In "A\c(FFFF0000)B" the command has index 1, so A keeps the earlier colour and B
    // turns red.
    auto apply = [&](size_t index) {
        for (; command < parsed.commands.size() && parsed.commands[command].index <= index;
             ++command) {
            uint32_t colour;
            if (ColourCommand(parsed.commands[command].text, &colour)) params_->diffuse = colour;
        }
    };
    for (size_t i = 0; i < parsed.codes.size(); ++i) {
        apply(i);
        CGGlyph* slot = nullptr;
        const uint32_t code = fonts->GetGlyph(*state_, slot, parsed.codes[i], imageSize_);
        // One failed glyph fails the whole text; the glyphs obtained so far are released here
        // because nothing else holds them yet.
        if (code != 0) {
            std::vector<RubyObject> none;
            ReleaseAll(glyphs, none);
            visible_ = 0;
            return code;
        }
        slot->SetOwner(this);
        slot->SetPlacement(params_->placement);
        slot->SetDiffuseColor(params_->diffuse);
        glyphs.push_back(slot);
    }
    // Commands after the last character have no glyph to trigger them, so they are run here and
    // still change the object's own colour.
    apply(SIZE_MAX);
    std::vector<RubyObject> ruby;
    if (!parsed.ruby.empty()) {
        // Ruby text uses the half font of the current record; only the record changes here, so
        // the state's selected handle (the game's) keeps its single owner.
        FontRecord* normal = state_->record;
        if (FontRecord* half = fonts->RecordForFont(normal->half)) state_->record = half;
        for (const RubySpan& span : parsed.ruby) {
            // Empty bases and spans starting beyond the last glyph are skipped, since the code
            // below reads the glyph at span.first.
            if (span.first == span.end || span.first >= glyphs.size()) continue;
            // Spreads the base's reveal time over the ruby, counted in bytes, with the 2 allowing
            // for double-byte characters. Two base characters at 100 ms with four double-byte ruby
            // characters (8 bytes) give 2 * 2 * 100 / 8 = 50 ms each, so both take 200 ms. The
            // minimum of 1 avoids a division by zero.
            const float share = static_cast<float>(span.end - span.first) * 2.0f *
                                static_cast<float>(msPerChar) /
                                static_cast<float>(std::max<size_t>(span.ruby.size(), 1));
            const auto t = static_cast<uint32_t>(std::lround(share));
            auto* r = new CGTextObj(state_, Shared().device, imageSize_);
            r->flags_ |= kRuby;
            r->SetOwner(this);
            r->CGTexObj::SetPlacement(params_->placement);
            r->params_->diffuse = glyphs[span.first]->GetDiffuseColor();
            if (r->SetText(span.ruby.c_str(), t) != 0) {
                delete r;
                continue;
            }
            // Timed ruby stays hidden, and its own reveal stands still, until StepReveal reaches
            // its base.
            if (t != 0) r->flags_ |= gobj::kHidden;
            ruby.push_back(RubyObject{r, span.first, span.end});
        }
        state_->record = normal;
        // The nested SetText calls wrote their own scale into the shared state, so this object's
        // scale is set again.
        SetGlyphScale();
    }
    ReleaseAll(glyphs_, ruby_);
    glyphs_ = std::move(glyphs);
    ruby_ = std::move(ruby);
    const auto n = static_cast<uint32_t>(glyphs_.size());
    if (msPerChar != 0) {
        visible_ = 0;
        total_ = remaining_ = static_cast<int32_t>(msPerChar * n);
        reveal_ = 0;
    } else {
        visible_ = n;
        total_ = remaining_ = 0;
        reveal_ = 2;
    }
    // With a reveal time the glyphs start hidden and StepReveal shows them one by one.
    for (CGGlyph* g : glyphs_) g->Show(msPerChar == 0 && !(flags_ & gobj::kHidden) ? 1 : 0);
    flags_ |= gobj::kLoaded | gobj::kDirty;
    Layout(origin_, width_);
    return 0;
}

// Places the glyphs from the origin at natural width, then a second time with extra spacing if the
// line is narrower than `width`. It also positions the ruby and sets the rectangle that Move,
// HitTest and the scale and rotation centres use. Before kLoaded is set it only stores origin and
// width for SetText to use later.
void CGTextObj::Layout(const float origin[2], float width) {
    const float o[2] = {origin[0], origin[1]};
    origin_[0] = o[0];
    origin_[1] = o[1];
    width_ = width;
    if (!(flags_ & gobj::kLoaded)) return;
    float offset[2];
    PlacementOffset(this, params_->placement, offset);
    const size_t n = glyphs_.size();
    // Pen positions before each glyph, plus one after the last, so that a ruby span ending at n
    // still has a right edge.
    std::vector<float> xs(n + 1);
    float united[4] = {0, 0, 0, 0};
    auto place = [&](float startX, float extra) {
        float pen[2] = {startX, o[1] - offset[1]};
        xs[0] = pen[0];
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            CGGlyph* g = glyphs_[i];
            const GlyphCacheEntry* e = g->Entry();
            g->Place(pen, e && e->key.font ? e->key.font->ascent : 0);
            pen[0] += extra;
            xs[i + 1] = pen[0];
            float r[4];
            g->GetRect(r, 1);
            if (!any) {
                std::copy(r, r + 4, united);
                any = true;
            } else {
                united[0] = std::min(united[0], r[0]);
                united[1] = std::min(united[1], r[1]);
                united[2] = std::max(united[2], r[2]);
                united[3] = std::max(united[3], r[3]);
            }
        }
        return pen[0];
    };
    place(o[0] - offset[0], 0.0f);
    const float natural = united[2] - united[0];
    if (n > 0 && natural < width) {
        // Each glyph gets an equal share, half of it before the first one. A natural width of 90
        // in a width of 100 with 5 glyphs gives 2 units each, starting 1 unit in.
        const float extra = (width - natural) / static_cast<float>(n);
        united[2] = place(o[0] + extra / 2 - offset[0], extra);
    }
    for (RubyObject& r : ruby_) {
        const float at[2] = {xs[r.first], o[1] - offset[1]};
        // The ruby is spread across its base's width at the line's own top, then raised by its own
        // height, which is known only after this layout.
        r.object->Layout(at, xs[std::min<size_t>(r.end, n)] - xs[r.first]);
        float rr[4];
        r.object->GetRect(rr, 1);
        r.object->Move(0, -(rr[3] - rr[1]), 0x20000, 1);
    }
    rect_[0] = o[0];
    rect_[1] = o[1];
    rect_[2] = united[2];
    rect_[3] = united[3];
    flags_ |= gobj::kDirty;
}

void CGTextObj::Move(float x, float y, unsigned flags, int mode) {
    const GObjRenderParams& p = *params_;
    const bool relative = (flags & 0x20000) != 0;
    // Mode 0 coordinates of unanchored text are divided by the scale: 100 at a scale of 2 becomes
    // 50. Absolute mode 1 coordinates get the placement offset added because Layout subtracts it
    // again.
    if (mode == 0 && p.placement == 0) {
        x /= p.scaleX;
        y /= p.scaleY;
    } else if (mode == 1 && !relative) {
        float offset[2];
        PlacementOffset(this, p.placement, offset);
        x += offset[0];
        y += offset[1];
    }
    // Relative moves start from the rectangle's top left, which Layout sets to the origin, so no
    // placement offset is added.
    if (relative) {
        x += rect_[0];
        y += rect_[1];
    }
    const float point[2] = {x, y};
    Layout(point, width_);
}

uint32_t CGTextObj::StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                                uint32_t durationMs) {
    // Kind 0 ends a running reveal as well as the object's own effect; other kinds are passed on
    // to every glyph and ruby object.
    if (kind == 0) {
        FinishReveal();
        return CGTexObj::StartEffect(0, colour, start, target, durationMs);
    }
    for (CGGlyph* g : glyphs_) g->StartEffect(kind, colour, start, target, durationMs);
    for (RubyObject& r : ruby_) r.object->StartEffect(kind, colour, start, target, durationMs);
    return CGTexObj::StartEffect(kind, colour, start, target, durationMs);
}

// Showing again restores only the characters the reveal had reached. Hiding sets the flag on the
// text and its ruby and leaves visible_ alone, so a reveal can go on from where it stopped.
int CGTextObj::Show(int show) {
    if (show) {
        for (size_t i = 0; i < glyphs_.size(); ++i) glyphs_[i]->Show(i < visible_ ? 1 : 0);
        for (RubyObject& r : ruby_) r.object->Show(r.first < visible_ ? 1 : 0);
        flags_ &= ~gobj::kHidden;
    } else {
        // The base version is called on purpose: this class's own StartEffect with kind 0 would
        // finish the reveal.
        CGTexObj::StartEffect(0, 0, 0, 0, 0);
        flags_ |= gobj::kHidden;
        for (RubyObject& r : ruby_) r.object->Show(0);
    }
    flags_ |= gobj::kDirty;
    return 0;
}

CGObj* CGTextObj::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if (!(flags_ & gobj::kClickable)) return nullptr;
    // The whole line rectangle counts, including gaps between characters; ruby lies outside it, as
    // Layout builds it from the base glyphs.
    if (!PointInRect(rect_, static_cast<float>(clientPoint->x), static_cast<float>(clientPoint->y)))
        return nullptr;
    *code = 3;
    return this;
}

int CGTextObj::Update(int elapsedMs) {
    if (!(flags_ & gobj::kLoaded) || (flags_ & gobj::kHidden)) return 0;
    int changed = 0;
    if (reveal_ == 0) reveal_ = 1;
    if (reveal_ == 1) {
        // An elapsed time of -1 means finish at once. The ruby needs no update here because
        // FinishReveal has already dealt with it.
        if (elapsedMs == -1) {
            FinishReveal();
            return 1;
        }
        changed |= StepReveal(elapsedMs);
    } else if (reveal_ == 2) {
        for (CGGlyph* g : glyphs_) changed |= g->Update(elapsedMs);
        changed |= CGTexObj::StepEffect(elapsedMs) ? 1 : 0;
    }
    for (RubyObject& r : ruby_) changed |= r.object->Update(elapsedMs);
    // FillVertices clears kRebuilt when it next writes the vertices.
    if (changed) flags_ = (flags_ & ~gobj::kDirty) | gobj::kRebuilt;
    return changed;
}

// Shows the characters due by now and advances their fades. The reveal ends only when the last
// glyph's fade has ended, not when the time runs out.
int CGTextObj::StepReveal(int ms) {
    if (!(flags_ & gobj::kLoaded) || ms == 0) return 0;
    remaining_ = std::max(0, remaining_ - ms);
    const auto n = static_cast<uint32_t>(glyphs_.size());
    // Characters due in proportion to the time passed: 250 of 500 ms with 5 glyphs gives 2. The
    // 64-bit product keeps long texts from overflowing.
    uint32_t d = total_ > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(total_ - remaining_) * n /
                                                    static_cast<uint32_t>(total_))
                            : n;
    // At most two new characters start per call, so after a long frame the rest follow over the
    // next calls even though remaining_ is already 0.
    d = std::min({d, n, visible_ + 2});
    // A fade lasts as long as four characters take: 500 ms over 5 glyphs gives 400 ms, so
    // neighbouring fades overlap.
    const uint32_t fade = n ? static_cast<uint32_t>(total_) * 4 / n : 0;
    for (uint32_t i = visible_; i < d; ++i) {
        CGGlyph* g = glyphs_[i];
        if (!g->GetState(gobj::kHidden)) continue;
        g->StartEffect(gobj_effect::kFade, 0, 0, static_cast<uint8_t>(g->GetDiffuseColor() >> 24),
                       fade);
        g->Show(1);
    }
    for (RubyObject& r : ruby_)
        if (r.object->GetState(gobj::kHidden) && r.first <= d) r.object->ResetState(gobj::kHidden);
    visible_ = d;
    for (uint32_t i = 0; i < d; ++i) glyphs_[i]->Update(ms);
    if (d == n && (n == 0 || !glyphs_[n - 1]->GetState(gobj::kEffectRunning))) {
        remaining_ = total_ = 0;
        reveal_ = 2;
        if (!(flags_ & kRuby)) PostToFocus(kRevealMessage, this);
    }
    flags_ |= gobj::kDirty;
    return 1;
}

// Jumps to the final state without posting kRevealMessage; only a reveal that runs to its end in
// StepReveal posts it.
void CGTextObj::FinishReveal() {
    total_ = remaining_ = 0;
    visible_ = static_cast<uint32_t>(glyphs_.size());
    for (CGGlyph* g : glyphs_) g->StartEffect(0, 0, 0, 0, 0);
    for (RubyObject& r : ruby_) r.object->FinishReveal();
    reveal_ = 2;
}

// Requests the glyphs again from the stored text, for when scale or placement has changed. SetText
// resets the reveal fields, so they are saved before and written back after.
void CGTextObj::Rerender() {
    if (!(flags_ & gobj::kLoaded)) return;
    const int reveal = reveal_;
    const int32_t total = total_, remaining = remaining_;
    const uint32_t visible = visible_;
    SetText(text_.c_str(), static_cast<uint32_t>(total));
    reveal_ = reveal;
    total_ = total;
    remaining_ = remaining;
    visible_ = visible;
}

int CGTextObj::Draw() {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded)) return 0;
    int sum = 0;
    for (CGGlyph* g : glyphs_) sum += g->Draw();
    for (RubyObject& r : ruby_) sum += r.object->Draw();
    return sum;
}

int CGTextObj::FillVertices(tagVSprite* at, tagVSprite* end) {
    flags_ &= ~gobj::kRebuilt;
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded)) return 0;
    int n = 0;
    auto fill = [&](CGTexObj* o) {
        // Stops the start pointer at `end`, so it never passes the buffer even when n exceeds the
        // room.
        tagVSprite* from = (end - at) > n ? at + n : end;
        n += o->FillVertices(from, end);
    };
    for (CGGlyph* g : glyphs_) fill(g);
    for (RubyObject& r : ruby_) fill(r.object);
    return n;
}

uint32_t CGTextObj::InvalidateDevice() {
    for (CGGlyph* g : glyphs_) g->InvalidateDevice();
    for (RubyObject& r : ruby_) r.object->InvalidateDevice();
    return CGTexObj::InvalidateDevice();
}

uint32_t CGTextObj::ValidateDevice(IDirect3DDevice9* device) {
    for (CGGlyph* g : glyphs_) g->ValidateDevice(device);
    // The base call may change the scale, and unanchored glyphs were requested at the old one, so
    // they are then made again. The ruby comes last because Rerender replaces those objects.
    const float sx = params_->scaleX, sy = params_->scaleY;
    CGTexObj::ValidateDevice(device);
    if (params_->placement == 0 && (sx != params_->scaleX || sy != params_->scaleY)) Rerender();
    for (RubyObject& r : ruby_) r.object->ValidateDevice(device);
    return 0;
}

// Gives the whole line one colour, replacing those set by colour commands until SetText parses the
// text again.
void CGTextObj::SetDiffuseColor(D3DCOLOR argb) {
    for (CGGlyph* g : glyphs_) g->SetDiffuseColor(argb);
    for (RubyObject& r : ruby_) r.object->SetDiffuseColor(argb);
    CGTexObj::SetDiffuseColor(argb);
}

void CGTextObj::SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                         const D3DXQUATERNION* rotation) {
    // The centre is worked out once and passed on with 0x100, so that each glyph scales about the
    // line's centre and not its own.
    D3DXVECTOR3 c = LineCentre(flags, centre, params_->transform.scalingCentre, rect_);
    for (CGGlyph* g : glyphs_) g->SetScale(sx, sy, 0x100, &c, rotation);
    for (RubyObject& r : ruby_) r.object->SetScale(sx, sy, 0x100, &c, rotation);
    CGTexObj::SetScale(sx, sy, 0x100, &c, rotation);
}

void CGTextObj::SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                          const D3DXVECTOR3* centre) {
    D3DXVECTOR3 c = LineCentre(flags, centre, params_->transform.rotationCentre, rect_);
    for (CGGlyph* g : glyphs_) g->SetRotate(rotation, 0x100, &c);
    for (RubyObject& r : ruby_) r.object->SetRotate(rotation, 0x100, &c);
    CGTexObj::SetRotate(rotation, 0x100, &c);
}

void CGTextObj::SetPlacement(uint32_t placement) {
    CGTexObj::SetPlacement(placement);
    // Placement decides both the glyph scale and the layout offset, so moving the existing glyphs
    // would not be enough.
    Rerender();
}

D3DFORMAT CGTextObj::GetTextureFormat() {
    // Without glyphs the answer is 0, which is D3DFMT_UNKNOWN.
    return glyphs_.empty() ? static_cast<D3DFORMAT>(0) : glyphs_.front()->GetTextureFormat();
}
