/*
 * Builds the settings and about boxes of a compressor from what it reports through ICSendMessage.
 * InstallCodecWindows registers the two Show functions, and each of them runs a form that lives on
 * its stack until the box closes. The settings form splits the compressor's state into lines when
 * it is built, and ApplyOptions joins them again on OK. The compressor handle belongs to the
 * caller and must stay open while the box is up.
 */
#include "encoder/dialogs/CodecWindows.h"

#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogsLocal.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vfw/Vcm.h"

using namespace dialogs_local;

namespace {

// Stops at the terminating zero or after size characters, whichever comes first, so a completely
// filled field is not read past its end.
std::string WideField(const char16_t* text, size_t size) {
    std::u16string wide;
    for (size_t i = 0; i < size && text[i]; ++i) wide += text[i];
    return WideToUtf8(wide);
}

std::string FourCCText(uint32_t fcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = char(fcc >> (8 * i));
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// The record starts zeroed, so a query that is not answered gives empty names and no flags.
ICINFO CodecInfo(VcmCodec* codec) {
    ICINFO info{};
    ICSendMessage(codec, ICM_GETINFO, intptr_t(&info), sizeof info);
    return info;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For two blanks, "a=1" and one blank, first is 2 and the last position is 4, so 4 - 2 + 1 = 3
    // characters are kept.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string ReadState(VcmCodec* codec) {
    // Asks for the size without a buffer first, then fetches that many bytes; zero or a negative
    // answer gives an empty state.
    const intptr_t size = ICSendMessage(codec, ICM_GETSTATE, 0, 0);
    std::string state(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) ICSendMessage(codec, ICM_GETSTATE, intptr_t(state.data()), size);
    return state;
}

}  // namespace

TCodecConfigureForm::TCodecConfigureForm(TComponent* owner, VcmCodec* codec)
    : TForm(owner), codec_(codec) {
    SetName("CodecConfigureForm");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    const ICINFO info = CodecInfo(codec);
    SetCaption(WideField(info.szName, std::size(info.szName)) + " settings");
    SetClientWidth(460);
    SetClientHeight(236);
    MakeLabel(this, this, "OptionsLabel", "Options (one name=value a line):", 8, 8);
    OptionsMemo = MakeControl<TMemo>(this, this, "OptionsMemo", 8, 26, 250, 170);
    MakeLabel(this, this, "KnownLabel", "Options the codec knows:", 268, 8);
    KnownOptions = MakeControl<TMemo>(this, this, "KnownOptions", 268, 26, 184, 170);
    KnownOptions->SetReadOnly(true);

    TStringList known;
    for (const std::string& name : ICStateOptionNames(codec)) known.Add(name);
    KnownOptions->SetLines(known);
    TStringList lines;
    const std::string state = ReadState(codec);
    // Empty pieces are skipped: "a=1::b=2" gives the lines "a=1" and "b=2". Moving to end + 1
    // passes the separator and, after the last piece, ends the loop.
    for (size_t at = 0; at < state.size();) {
        size_t end = state.find(':', at);
        if (end == std::string::npos) end = state.size();
        if (end > at) lines.Add(state.substr(at, end - at));
        at = end + 1;
    }
    OptionsMemo->SetLines(lines);

    OKButton = MakeButton(this, this, "OKButton", "OK", 296, 204);
    OKButton->SetDefault(true);
    // The button has no modal result of its own, so the box closes only when ApplyOptions has
    // succeeded.
    OKButton->OnClick = [this](TObject*) {
        if (ApplyOptions()) SetModalResult(mrOk);
    };
    CancelButton = MakeButton(this, this, "CancelButton", "Cancel", 377, 204);
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
}

bool TCodecConfigureForm::ApplyOptions() {
    std::string state;
    const TStringList lines = OptionsMemo->Lines();
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.empty()) continue;
        // The separator goes in front of each option but the first, so blank lines leave no empty
        // option: "a=1", a blank line and "b=2" give "a=1:b=2".
        if (!state.empty()) state += ':';
        state += line;
    }
    std::string refused;
    // The whole text is checked before any of it is sent, so a refused option leaves the
    // compressor's state as it was.
    if (!ICCheckState(codec_, state, &refused)) {
        ShowMessageDlg(this, Format("The codec does not take the option \"%s\".", {refused}),
                       Caption(), MsgDlgButtons({mbOK}), mtError);
        return false;
    }
    // With no options left, a null state returns the compressor to its defaults.
    if (state.empty())
        ICSendMessage(codec_, ICM_SETSTATE, 0, 0);
    else
        ICSendMessage(codec_, ICM_SETSTATE, intptr_t(state.data()), intptr_t(state.size()));
    return true;
}

TCodecAboutForm::TCodecAboutForm(TComponent* owner, VcmCodec* codec) : TForm(owner) {
    SetName("CodecAboutForm");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    const ICINFO info = CodecInfo(codec);
    const std::string name = WideField(info.szName, std::size(info.szName));
    SetCaption("About " + name);
    SetClientWidth(360);
    SetClientHeight(124);
    MakeLabel(this, this, "NameLabel", name, 12, 12)->Font().SetStyle(fsBold);
    MakeLabel(this, this, "DescriptionLabel",
              WideField(info.szDescription, std::size(info.szDescription)), 12, 36);
    MakeLabel(this, this, "FourCCLabel", "FourCC: " + FourCCText(info.fccHandler), 12, 56);
    MakeLabel(this, this, "LibraryLabel",
              "Encoder: " + ICCodecName(info.fccHandler, true) + " (FFmpeg's libavcodec)", 12, 76);
    OKButton = MakeButton(this, this, "OKButton", "OK", 273, 92);
    OKButton->SetDefault(true);
    // The one button answers both Enter and Escape.
    OKButton->SetCancel(true);
    OKButton->SetModalResult(mrOk);
}

// ownerWindow must have been a TForm* when it was turned into a void*, since a pointer to a
// derived form need not have the same address as its TForm part. The form gets no owner component
// because the stack frees it.
intptr_t ShowCodecConfigureWindow(VcmCodec* codec, void* ownerWindow) {
    TCodecConfigureForm form(nullptr, codec);
    ShowModalOver(static_cast<TForm*>(ownerWindow), form);
    return ICERR_OK;
}

intptr_t ShowCodecAboutWindow(VcmCodec* codec, void* ownerWindow) {
    TCodecAboutForm form(nullptr, codec);
    ShowModalOver(static_cast<TForm*>(ownerWindow), form);
    return ICERR_OK;
}

void InstallCodecWindows() {
    ICSetConfigureWindow(&ShowCodecConfigureWindow);
    ICSetAboutWindow(&ShowCodecAboutWindow);
}
