// Input dialogs, work area and form sizing, control and font helpers, the folder browser.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Library/ui/DialogUtl.h"
#include "platform/forms/Dialogs.h"

namespace {

VR_RESOURCESTRING(SInputOK, 4762, u"OK");
VR_RESOURCESTRING(SInputCancel, 4763, u"Cancel");

// Reserved strips no deeper than this are not taken as panels.
constexpr int kPanelSlack = 10;

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because equal reads as many bytes from b as a has. The casts
    // matter since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The frame shared by both input dialogs; `field` is the edit or combo box.
std::unique_ptr<TForm> CreateInputFrame(const std::string& caption, const std::string& prompt,
                                        TPoint& units) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsDialog);
    form->SetCaption(caption);
    form->Font().SetCharset(GetDefaultCharset());
    // Measured after the character set is chosen, and handed back so that the caller can place its
    // field on the same grid. With units of 8 by 16 the client area becomes 360 by 126 pixels.
    units = GetAveCharSize(form->Canvas());
    form->SetClientWidth(MulDiv(180, units.X, 4));
    form->SetClientHeight(MulDiv(63, units.Y, 8));
    form->SetPosition(poScreenCenter);
    // The form is the owner of the controls made here and frees them, so the plain pointers are
    // not deleted.
    auto* label = new TLabel(form.get());
    label->SetName("Prompt");
    label->SetParent(form.get());
    label->SetCaption(prompt);
    label->SetBounds(MulDiv(8, units.X, 4), MulDiv(8, units.Y, 8), label->Width(), label->Height());
    const int buttonTop = MulDiv(41, units.Y, 8);
    const int buttonWidth = MulDiv(50, units.X, 4);
    const int buttonHeight = MulDiv(14, units.Y, 8);
    auto* ok = new TButton(form.get());
    ok->SetName("OK");
    ok->SetParent(form.get());
    ok->SetCaption(LoadResString(SInputOK));
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    // OK covers units 38 to 88 and Cancel 92 to 142, which leaves 38 on both sides of the 180-unit
    // width.
    ok->SetBounds(MulDiv(38, units.X, 4), buttonTop, buttonWidth, buttonHeight);
    auto* cancel = new TButton(form.get());
    cancel->SetName("Cancel");
    cancel->SetParent(form.get());
    cancel->SetCaption(LoadResString(SInputCancel));
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    cancel->SetBounds(MulDiv(92, units.X, 4), buttonTop, buttonWidth, buttonHeight);
    return form;
}

}  // namespace

// ---- sizes and places -------------------------------------------------------------------------

TPoint GetAveCharSize(const TCanvas& canvas) {
    static const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const TPoint extent = canvas.TextExtent(kLetters);
    // The division drops the fraction: an extent of 390 pixels gives 7, not 7.5.
    return {extent.X / 52, extent.Y};
}

void GetWorkArea(TRect& rect) {
    const TRect desktop = Screen->DesktopRect();
    const TRect available = Screen->AvailableRect();
    rect = desktop;
    // Each side is judged alone and the comparison is strict: a strip of 10 pixels is ignored,
    // while one of 11 moves the edge by the full 11.
    if (available.Top - desktop.Top > kPanelSlack) rect.Top = available.Top;
    if (desktop.Bottom - available.Bottom > kPanelSlack) rect.Bottom = available.Bottom;
    if (available.Left - desktop.Left > kPanelSlack) rect.Left = available.Left;
    if (desktop.Right - available.Right > kPanelSlack) rect.Right = available.Right;
}

void ResizeFormCentered(TForm& form, int32_t width, int32_t height) {
    if (form.WindowState() != wsNormal) return;
    width = std::max(width, form.Constraints().MinWidth);
    height = std::max(height, form.Constraints().MinHeight);
    TRect work;
    GetWorkArea(work);
    // This comes after the minimum constraints, so for a sizeable form the work area wins over
    // them. Other border styles keep their size even when it does not fit.
    if (form.BorderStyle() == bsSizeable || form.BorderStyle() == bsSizeToolWin) {
        width = std::min(width, work.Width());
        height = std::min(height, work.Height());
    }
    // The old centre is kept: a form at left 100 and 400 wide has its centre at 300, so a new
    // width of 600 puts its left edge at 0.
    const int centreX = form.Left() + form.Width() / 2;
    const int centreY = form.Top() + form.Height() / 2;
    int left = centreX - width / 2;
    int top = centreY - height / 2;
    if (left + width > work.Right) left = work.Right - width;
    if (top + height > work.Bottom) top = work.Bottom - height;
    // The left and top edges are corrected last, so a form larger than the work area keeps its top
    // left corner in view. At 2000 wide in an area of 0 to 1920, left becomes -80 and then 0.
    if (left < work.Left) left = work.Left;
    if (top < work.Top) top = work.Top;
    form.SetBounds(left, top, width, height);
}

// ---- input dialogs ----------------------------------------------------------------------------

std::unique_ptr<TForm> CreateInputQueryForm(const std::string& caption, const std::string& prompt,
                                            const std::string& value) {
    TPoint units;
    auto form = CreateInputFrame(caption, prompt, units);
    auto* edit = new TEdit(form.get());
    // ShowInputQuery finds the field by this name, so the two must change together.
    edit->SetName("Edit");
    edit->SetParent(form.get());
    // The field runs from unit 8 to 172 of 180, leaving equal margins, and keeps its own height.
    edit->SetBounds(MulDiv(8, units.X, 4), MulDiv(19, units.Y, 8), MulDiv(164, units.X, 4),
                    edit->Height());
    edit->SetMaxLength(255);
    edit->SetText(value);
    // With the whole text selected, typing replaces the suggested value at once.
    edit->SelectAll();
    form->SetActiveControl(edit);
    return form;
}

std::unique_ptr<TForm> CreateInputComboForm(const std::string& caption, const std::string& prompt,
                                            const std::string& value,
                                            const std::vector<std::string>& items) {
    TPoint units;
    auto form = CreateInputFrame(caption, prompt, units);
    auto* combo = new TComboBox(form.get());
    combo->SetName("Combo");
    combo->SetParent(form.get());
    combo->SetBounds(MulDiv(8, units.X, 4), MulDiv(19, units.Y, 8), MulDiv(164, units.X, 4),
                     combo->Height());
    combo->SetDropDownCount(10);
    combo->SetMaxLength(255);
    combo->SetItems(items);
    combo->SetText(value);
    // The first match wins when items differ just in case. "352 x 240" among "320 x 240", "352 x
    // 240" and "720 x 480" gives index 1; a value not in the list sets no index here.
    for (size_t i = 0; i < items.size(); ++i)
        if (SameTextIgnoringCase(items[i], value)) {
            combo->SetItemIndex(static_cast<int>(i));
            break;
        }
    combo->SelectAll();
    form->SetActiveControl(combo);
    return form;
}

bool ShowInputQuery(TForm* owner, const std::string& caption, const std::string& prompt,
                    std::string& value) {
    auto form = CreateInputQueryForm(caption, prompt, value);
    // Any other result leaves the caller's value as it was, including the Cancel answered when
    // there is no display.
    if (ShowModalOver(owner, *form) != mrOk) return false;
    value = static_cast<TEdit*>(form->FindComponent("Edit"))->Text();
    return true;
}

bool InputComboQuery(TForm* owner, const std::string& caption, const std::string& prompt,
                     std::string& value, const std::vector<std::string>& items) {
    auto form = CreateInputComboForm(caption, prompt, value, items);
    if (ShowModalOver(owner, *form) != mrOk) return false;
    // The text is read rather than the item index, so an answer typed in by hand is returned too.
    // The form must still exist here; it is freed on return.
    value = static_cast<TComboBox*>(form->FindComponent("Combo"))->Text();
    return true;
}

// ---- controls and fonts -----------------------------------------------------------------------

void SetControlEnabled(TControl* control, bool enabled) {
    control->SetEnabled(enabled);
    // The casts also match classes derived from these two; other controls keep their colour.
    if (dynamic_cast<TEdit*>(control) || dynamic_cast<TComboBox*>(control))
        control->SetColor(enabled ? clWindow : clBtnFace);
}

void SetControlsEnabled(std::initializer_list<TControl*> controls, bool enabled) {
    for (TControl* control : controls) SetControlEnabled(control, enabled);
}

TFontCharset GetDefaultCharset() {
    // Text is Unicode throughout; the default set is the one every font covers.
    static const TFontCharset charset = DEFAULT_CHARSET;
    return charset;
}

void SetEditCharset(TWinControl* edit) {
    if (!edit) throw Exception("エラー");
    edit->Font().SetCharset(GetDefaultCharset());
}

void SetEditsCharset(std::initializer_list<TWinControl*> edits) {
    // A null entry raises at its turn: edits before it already have the new character set, those
    // after it are not reached.
    for (TWinControl* edit : edits) SetEditCharset(edit);
}

// ---- folders ----------------------------------------------------------------------------------

bool BrowseForFolder(TForm*, const std::string& title, uint8_t options, std::string& path) {
    // Rooted at the home folder for the desktop, else at the file system's root.
    std::string start = path;
    // A path passed in is the starting place whatever the options say; the root option counts just
    // for an empty one.
    if (start.empty()) {
        const char* home = std::getenv("HOME");
        // Without HOME in the environment the start is "/" even when the desktop was asked for.
        start = (options & 1) && home ? home : "/";
    }
    // Works on a copy, so path changes only after the dialog is accepted and the folder check
    // succeeds.
    std::string chosen = start;
    if (!SelectFolderDialog(title, chosen)) return false;
    std::error_code error;
    // The overload with an error code does not throw; a folder that cannot be examined counts as
    // not chosen.
    if (!std::filesystem::is_directory(chosen, error)) return false;
    path = chosen;
    return true;
}

bool SelectFolder(TForm* ownerWindow, const std::string& title, bool desktopRoot,
                  std::string& path) {
    return BrowseForFolder(ownerWindow, title, desktopRoot ? 1 : 0, path);
}
