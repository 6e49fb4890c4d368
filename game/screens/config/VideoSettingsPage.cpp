/*
 * Builds the Video tab and turns window messages into edits of the pending settings. A press
 * enters through OnUser, which checks that it came from this page, and goes on to OnButton, which
 * changes the setting and refreshes the buttons that show it. Wheel and keys only move the scroll
 * bar; the rows follow when its kScrollMoved message reaches OnUser. Detail rows are replaced as a
 * whole by a rebuild, after which LayoutDetails has to place them and set the scroll range again.
 */
#include "game/screens/config/VideoSettingsPage.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/TableName.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/CfgChoice.h"
#include "game/screens/config/CfgManager.h"
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/GeneralSettingsPage.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::game::zu_config {

namespace {

constexpr uint32_t kVkPrior = 33, kVkNext = 34;
constexpr ChoicePair kColorDepth[] = {{videobutton::kDepth32, 32}, {videobutton::kDepth16, 16}};
// High and Ultra both carry 0, so the detail value alone cannot tell them apart; the separate
// kUltra setting does.
constexpr ChoicePair kModelDetail[] = {{videobutton::kDetailLow, 2},
                                       {videobutton::kDetailMiddle, 1},
                                       {videobutton::kDetailHigh, 0},
                                       {videobutton::kUltra, 0}};

CfgPage* CreateVideoSettingsPage(CfgManagerHolder* holder) { return new VideoSettingsPage(holder); }

// Registration runs as a static initializer, before any code asks for the page by its name.
const bool kVideoRegistered = RegisterCfgPage(kVideoPage, CreateVideoSettingsPage);

}  // namespace

// A call from elsewhere refers to this object file, which makes a linker take it from a static
// library and so keeps the registration above.
bool VideoSettingsPageLinked() {
    return kVideoRegistered || FindCfgPageCreator(MakeStrID(kVideoPage));
}

VideoSettingsPage::VideoSettingsPage(CfgManagerHolder* holder) : CfgPage(holder) {
    CfgManager& manager = *holder->manager;
    details_ = std::make_unique<DetailList>(holder);
    // The display gets the addresses of members that are filled further down; it must not draw
    // until the pictures are open.
    display_ = std::make_unique<ResolutionDisplay>(holder, &largeDigits_, &separator_);
    try {
        LoadPage(sets_, kVideoPage, !manager.TestFlags(cfgflag::kVideoLocked));
    } catch (...) {
        // A constructor that throws does not run its own destructor, so sets already loaded are
        // released here.
        ReleaseAll();
        throw;
    }
    RaiseSets(sets_, kPageSetPriority);
    // On a locked page the last set serves as the cover, provided there is another set for it to
    // lie over.
    if (manager.TestFlags(cfgflag::kVideoLocked) && sets_.size() > 1)
        PlaceCover(*manager.Objects(), sets_.back());
    CGMan& objects = *manager.Objects();
    const std::string folder = manager.Frame().GetDataFolder();
    const std::string hyphen = PictureEntry(manager, "HYPHEN");
    if (!hyphen.empty()) separator_ = objects.OpenGObj((folder + hyphen).c_str(), 0);
    const struct {
        const char* key;
        DigitPictures* digits;
    } numbers[] = {{"NUMBER_L", &largeDigits_}, {"NUMBER_S", &smallDigits_}};
    for (const auto& n : numbers) {
        const std::string format = PictureFormat(manager, n.key);
        if (format.empty()) continue;
        for (int d = 0; d < 10; ++d) {
            // A name that cannot be formatted leaves its digit null, and DrawNumber then leaves
            // that place blank.
            if (const auto name = FormatTableName(format.c_str(), {d}))
                (*n.digits)[size_t(d)] = objects.OpenGObj((folder + *name).c_str(), 0);
        }
    }
    // Comes after the pictures are opened, because Redraw copies them.
    Refresh(true);
    display_->Show(true, false);
}

VideoSettingsPage::~VideoSettingsPage() { ReleaseAll(); }

// Used by both the destructor and the failed constructor, so it copes with a half-built page and
// may run twice: what it releases is cleared or set to null.
void VideoSettingsPage::ReleaseAll() {
    for (IRat* set : sets_) set->Release();
    sets_.clear();
    // The display closes its copies in its destructor, so it goes before the pictures they were
    // made from.
    display_.reset();
    details_.reset();
    if (CGMan* objects = holder_->manager->Objects()) {
        for (auto* digits : {&smallDigits_, &largeDigits_})
            for (void*& d : *digits) {
                if (d) objects->CloseGObj(d);
                d = nullptr;
            }
        if (separator_) objects->CloseGObj(separator_);
        separator_ = nullptr;
    }
}

bool VideoSettingsPage::IsShown() { return SetsShown(sets_); }

void VideoSettingsPage::Show(bool show, bool immediate) {
    display_->Show(show, immediate);
    details_->Show(show, immediate);
    ShowSets(sets_, show, immediate);
}

// The resolution display needs no lock of its own: its arrows are buttons in the sets.
void VideoSettingsPage::LockInput(bool lock) {
    details_->LockInput(lock);
    for (IRat* set : sets_) set->LockInput(lock ? 1 : 0);
}

// Covers the button sets only; OnUser asks the detail rows separately.
bool VideoSettingsPage::HasObject(void* handle) {
    for (IRat* set : sets_)
        if (set->GetHandle() == handle) return true;
    return false;
}

// Brings the whole page in line with the pending settings. With rebuild the rows are made anew and
// laid out; without it the existing rows are only refreshed.
void VideoSettingsPage::Refresh(bool rebuild) {
    CfgManager& manager = *holder_->manager;
    display_->Redraw();
    const bool ultraAvailable = manager.TestFlags(cfgflag::kUltraAvailable);
    for (IRat* set : sets_) set->EnableButton(videobutton::kUltra, ultraAvailable ? 1 : 0);
    // -1 is the id of no button here, so both calls show the stored choice rather than handle a
    // press.
    RefreshColorDepth(-1);
    RefreshModelDetail(-1);
    if (rebuild) {
        RebuildDetailList(details_, holder_);
        LayoutDetails();
    } else {
        details_->RefreshAll();
    }
    // Locking comes last so that rows just rebuilt are locked as well.
    if (manager.TestFlags(cfgflag::kVideoLocked)) LockInput(true);
}

void VideoSettingsPage::RefreshColorDepth(long id) {
    CfgManager& manager = *holder_->manager;
    IDirect3DDevice9* device = manager.Frame().GetD3DDevice();
    // A reference into the edited settings: what is written to it, directly or by ApplyChoice, is
    // what the format choice below reads.
    uint32_t& depth = SettingRef(manager.EditSettings(), cfgid::kColorDepth);
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // D3DX replaces the format with the nearest one the device supports, so the answer lies in
    // what comes back: A8R8G8B8 returned as R5G6B5 means there are no 32-bit textures.
    const HRESULT hr = D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &format,
                                                    D3DPOOL_MANAGED);
    if (FAILED(hr) || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) {
        // No 32-bit textures on this device: 16 bits is the only choice.
        depth = 16;
        for (IRat* set : sets_) {
            set->EnableButton(videobutton::kDepth32, 0);
            set->LockButton(videobutton::kDepth16, 1);
        }
    } else {
        ApplyChoice(sets_, kColorDepth, 2, id, depth);
    }
    format = depth == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    // Asked again as a render target, since a format usable for textures need not be one the
    // device can draw into. D3DX may adjust it, and the result becomes the pending mode's format.
    D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, D3DUSAGE_RENDERTARGET, &format,
                                 D3DPOOL_MANAGED);
    manager.PendingMode().Format = format;
}

// Branches on kUltra, so callers must write that setting before calling. While Ultra is on,
// ApplyChoice works on a scratch value and the stored model detail stays untouched.
void VideoSettingsPage::RefreshModelDetail(long id) {
    IdMap& edit = holder_->manager->EditSettings();
    if (SettingRef(edit, cfgid::kUltra) != 0) {
        uint32_t scratch = videobutton::kUltra;  // matches no pair: only Ultra is shown chosen
        ApplyChoice(sets_, kModelDetail, 4, id, scratch);
        for (IRat* set : sets_) set->LockButton(videobutton::kUltra, 1);
    } else {
        ApplyChoice(sets_, kModelDetail, 4, id, SettingRef(edit, cfgid::kModelDetail));
        for (IRat* set : sets_) set->LockButton(videobutton::kUltra, 0);
    }
}

bool VideoSettingsPage::OnButton(long id) {
    CfgManager& manager = *holder_->manager;
    IdMap& edit = manager.EditSettings();
    const auto rebuild = [&] {
        RebuildDetailList(details_, holder_);
        LayoutDetails();
        // Rows made while a question is open wait for its answer like the rest of the page.
        if (manager.TestFlags(cfgflag::kDialogOpen | cfgflag::kVideoLocked)) details_->LockInput(true);
    };
    bool refresh = false;
    // The rows see the id first; refresh tells whether their change calls for a new list.
    if (details_->OnButton(id, refresh)) {
        if (refresh) rebuild();
        return true;
    }
    switch (id) {
    case videobutton::kPreviousMode: display_->Previous(); return true;
    case videobutton::kNextMode: display_->Next(); return true;
    case videobutton::kDepth16:
    case videobutton::kDepth32: RefreshColorDepth(id); return true;
    case videobutton::kDetailLow:
    case videobutton::kDetailMiddle:
    case videobutton::kDetailHigh:
        // Choosing a normal level ends Ultra. The flag is cleared before RefreshModelDetail, which
        // would otherwise take its Ultra branch and not store the level: with Ultra on, Middle
        // clears it, rebuilds the rows and then applies the pair with value 1.
        if (SettingRef(edit, cfgid::kUltra) != 0) {
            SettingRef(edit, cfgid::kUltra) = 0;
            rebuild();
        }
        RefreshModelDetail(id);
        return true;
    case videobutton::kUltra:
        // Already on: the press counts as handled, and the notice is not asked again.
        if (SettingRef(edit, cfgid::kUltra) != 0) return true;
        manager.AskDialog(this, kUltraNoticeMessage);
        // Both settings are written before the refresh and the rebuild, so that these work from
        // the new values.
        SettingRef(edit, cfgid::kModelDetail) = 0;
        SettingRef(edit, cfgid::kUltra) = 1;
        RefreshModelDetail(id);
        rebuild();
        return true;
    default: return false;
    }
}

bool VideoSettingsPage::OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
    if (msg == kButtonPressed) {
        // Ids repeat across the screen's sets: only presses on this page's sets or rows count.
        void* set = reinterpret_cast<void*>(lParam);
        return (HasObject(set) || details_->HasObject(set)) && OnButton(long(wParam));
    }
    if (msg == kScrollMoved && scrollBarId_ >= 0 && long(wParam) == scrollBarId_) {
        // The content moves against the scroll: with the view at y 100 and position 40, the rows
        // start at 60.
        details_->Layout(viewX_, viewY_ - int32_t(lParam));
        return true;
    }
    return false;
}

IScrollBar* VideoSettingsPage::FindScrollBar() const {
    if (scrollBarId_ < 0) return nullptr;
    for (IRat* set : sets_)
        if (IScrollBar* bar = set->GetScrollbarInterface(scrollBarId_)) return bar;
    return nullptr;
}

void VideoSettingsPage::LayoutDetails() {
    const CIdxRead& table = holder_->manager->PageTable();
    std::array<int32_t, 3> view{};
    // -1 stands for a page without a scroll bar; OnUser and FindScrollBar both test for it.
    scrollBarId_ = -1;
    if (table.OpenSection(kVideoPage)) {
        if (table.GetStrFromKey("SCROLLBAR_ID")) scrollBarId_ = table.GetIntFromKey("SCROLLBAR_ID");
        view = ReadTriple(table, "VIEW");
    }
    int32_t pos = 0;
    if (IScrollBar* bar = FindScrollBar()) {
        // Read before the range changes and set again afterwards, so a rebuild keeps the user's
        // place in the list.
        pos = int32_t(bar->ViewBegin());
        const int32_t total = details_->TotalHeight();
        // VIEW holds x, y and the visible height. With a height of 300, a list of 900 gets range
        // 900 and view 300, while one of 200 gets 200 for both.
        bar->SetRange(0, uint32_t(std::max(total, 0)), uint32_t(std::max(std::min(view[2], total), 0)));
        bar->SetPos(uint32_t(std::max(pos, 0)));
        bar->Release();
    }
    viewX_ = view[0];
    viewY_ = view[1];
    details_->Layout(viewX_, viewY_ - pos);
}

// Returns false when the page is hidden or has no scroll bar, which leaves the message unhandled.
bool VideoSettingsPage::OnMouseWheel(uint32_t, int16_t delta, uint32_t, uint32_t) {
    if (!IsShown()) return false;
    IScrollBar* bar = FindScrollBar();
    if (!bar) return false;
    unsigned minimum = 0, maximum = 0, view = 0;
    bar->GetRange(minimum, maximum, view);
    bar->SetPos(WheelScrollPosition(int32_t(bar->ViewBegin()), delta, view));
    // FindScrollBar hands over a reference, so each path that got a bar has to release it.
    bar->Release();
    return true;
}

bool VideoSettingsPage::OnKeyDown(uint32_t key, uint32_t) {
    if ((key != kVkPrior && key != kVkNext) || !IsShown()) return false;
    IScrollBar* bar = FindScrollBar();
    if (!bar) return false;
    unsigned minimum = 0, maximum = 0, view = 0;
    bar->GetRange(minimum, maximum, view);
    // Moves by one full view: from 250 with a view of 300, page down leads to 550 and page up
    // stops at 0.
    bar->SetPos(PageScrollPosition(int32_t(bar->ViewBegin()), key == kVkNext, view));
    bar->Release();
    return true;
}

}  // namespace kivo::game::zu_config
