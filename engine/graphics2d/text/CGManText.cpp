// The font and text exports of CGMan: each manager's text state, the font table and fonts, and
// the creation and reset of text objects.
#include <map>
#include <memory>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/manager/CGManLocal.h"
#include "engine/graphics2d/text/CGTextObj.h"
#include "engine/graphics2d/text/TextStates.h"

namespace {

// One map for every manager of the process: it is entered under the shared section whatever a
// manager's thread-safe switch, as managers on different threads would otherwise race on it. The
// section lives as long as any manager does, and only live managers reach the map.
std::map<const CGMan*, std::unique_ptr<CGTextState>>& States() {
    static auto* states = new std::map<const CGMan*, std::unique_ptr<CGTextState>>;
    return *states;
}

}  // namespace

void ReleaseTextState(const CGMan* manager) {
    std::unique_ptr<CGTextState> released;
    {
        const CGManLock lock(true);
        auto it = States().find(manager);
        if (it == States().end()) return;
        released = std::move(it->second);
        States().erase(it);
    }
}

CGTextState* CGMan::TextState() const {
    const CGManLock lock(true);
    auto& slot = States()[this];
    if (!slot) slot = std::make_unique<CGTextState>();
    return slot.get();
}

int CGMan::SetFontTable(const char* name) {
    CGMAN_LOCK;
    CGTextState* state = TextState();
    (void)state;
    return CGFontMan::Get()->SetFontTable(name, Device());
}

int CGMan::SetFontDefaultColor(unsigned long argb) {
    CGMAN_LOCK;
    TextState()->colour = static_cast<D3DCOLOR>(argb);
    return 1;
}

HFONT CGMan::SetFont(HFONT font) {
    CGMAN_LOCK;
    if (!Is(kManInitialised)) return nullptr;
    CGTextState* state = TextState();
    return CGFontMan::Get()->SetFont(*state, font, true);
}

int CGMan::GetTextMetricsA(TEXTMETRICA* metrics) {
    CGMAN_LOCK;
    CGTextState* state = TextState();
    return metrics ? CGFontMan::Get()->GetTextMetrics(*state, metrics) : 0;
}

void CGMan::SetFontSmooth(int on) {
    CGMAN_LOCK;
    CGTextState* state = TextState();
    state->flags = on ? state->flags | 1u : state->flags & ~1u;
}

int CGMan::IsFontSmooth() const {
    CGMAN_LOCK;
    return static_cast<int>(TextState()->flags & 1u);
}

void* CGMan::CreateTextObj(const char* text, int x, int y, unsigned long msPerChar) const {
    CGMAN_LOCK;
    ResetLastError();
    if (!Is(kManInitialised)) {
        SetLastError(0xF1FFFFF7);
        return nullptr;
    }
    IDirect3DDevice9* device = Device();
    if (!device) return nullptr;
    CGTextState* state = TextState();
    int size[2];
    GetImageSize(size);
    auto* object = new CGTextObj(state, device, size);
    // The manager's default colour (the font table's) is where new text starts.
    object->CGTexObj::SetDiffuseColor(state->colour);
    object->Move(static_cast<float>(x), static_cast<float>(y), 0x10000, 1);
    object->SetText(text, static_cast<uint32_t>(msPerChar));
    return SetGObjToList(object);
}

int CGMan::ResetText(void* handle, const char* text, unsigned long msPerChar) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o || o->GetType() != text_obj::kType) return 0;
    return static_cast<CGTextObj*>(o)->SetText(text, static_cast<uint32_t>(msPerChar)) == 0 ? 1 : 0;
}
