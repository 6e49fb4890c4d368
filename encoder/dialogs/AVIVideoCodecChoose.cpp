/*
 * Lists the installed video compressors that accept the caller's picture format and edits one
 * settings record for the chosen one. DoShow fills the combo box and handlers_ side by side, so an
 * item's index is also the index of its handler code. A change of selection goes through
 * ApplySelection, which reopens the compressor, and then DefaultButtonClick, which loads the
 * controls from it. The controls write to working_, which OK copies to CodecInfo. The input format
 * is tested only in DoShow, so it has to be set before the window shows.
 */
#include "encoder/dialogs/AVIVideoCodecChoose.h"

#include <cstring>

#include "Library/ui/DialogUtl.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/DialogsLocal.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vfw/Vcm.h"

using namespace dialogs_local;

namespace {

// The compressor's description: at most 128 wide characters, to its terminating zero.
std::string Description(const ICINFO& info) {
    // The loop is bounded by the array itself, so a description that fills the whole field without
    // a terminating zero still ends.
    std::u16string text;
    for (char16_t c : info.szDescription) {
        if (!c) break;
        text += c;
    }
    return WideToUtf8(text);
}

}  // namespace

TAVIVideoCodecChooseForm::TAVIVideoCodecChooseForm(TComponent* owner) : TForm(owner) {
    SetName("AVIVideoCodecChooseForm");
    SetBorderStyle(bsDialog);
    SetCaption("Video compression");
    SetPosition(poOwnerFormCenter);
    SetClientWidth(388);
    SetClientHeight(163);

    MakeLabel(this, this, "CompressionLabel", "Compression:", 8, 12);
    CodecComboBox = MakeControl<TComboBox>(this, this, "CodecComboBox", 88, 8, 200, 21);
    CodecComboBox->SetStyle(csDropDownList);
    CodecComboBox->OnChange = [this](TObject*) { ApplySelection(); };
    SetEditsCharset({CodecComboBox});

    MakeLabel(this, this, "QualityCaption", "Quality:", 8, 44);
    QualityScrollBar = MakeControl<TScrollBar>(this, this, "QualityScrollBar", 88, 42, 160, 17);
    QualityScrollBar->SetParams(0, 0, 100);
    QualityScrollBar->SetLargeChange(10);
    QualityLabel = MakeLabel(this, this, "QualityLabel", "0", 256, 44);
    QualityScrollBar->OnChange = [this](TObject*) {
        // The bar counts 0 to 100 while the record holds hundredths of that: position 75 is stored
        // as 7500.
        const int position = QualityScrollBar->Position();
        QualityLabel->SetCaption(std::to_string(position));
        working_.Quality = uint32_t(position) * 100;
    };

    MakeLabel(this, this, "KeyFrameCaption", "Key frame:", 8, 74);
    KeyFrameRateEdit = MakeControl<TQySpinEdit>(this, this, "KeyFrameRateEdit", 88, 70, 73, 21);
    KeyFrameRateEdit->SetMaxValue(999999);
    KeyFrameRateEdit->SetIncrement(1);
    KeyFrameRateEdit->OnChange = [this](TObject*) {
        working_.KeyFrameRate = uint32_t(KeyFrameRateEdit->Value());
    };
    MakeLabel(this, this, "KeyFrameUnit", "frame interval", 168, 74);

    MakeLabel(this, this, "DataRateCaption", "Data rate:", 8, 104);
    DataRateEdit = MakeControl<TQySpinEdit>(this, this, "DataRateEdit", 88, 100, 73, 21);
    DataRateEdit->SetMaxValue(999999);
    DataRateEdit->SetIncrement(100);
    DataRateEdit->SetAlignValue(true);
    DataRateEdit->OnChange = [this](TObject*) {
        working_.DataRate = uint32_t(DataRateEdit->Value());
    };
    MakeLabel(this, this, "DataRateUnit", "KB/sec", 168, 104);

    OKButton = MakeButton(this, this, "OKButton", "OK", 300, 8, 81);
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->OnClick = [this](TObject*) { CodecInfo = working_; };
    CancelButton = MakeButton(this, this, "CancelButton", "Cancel", 300, 38, 81);
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    SettingButton = MakeButton(this, this, "SettingButton", "Setting...", 300, 68, 81);
    SettingButton->OnClick = [this](TObject*) { SettingButtonClick(); };
    DefaultButton = MakeButton(this, this, "DefaultButton", "Default", 300, 98, 81);
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    AboutButton = MakeButton(this, this, "AboutButton", "About...", 300, 128, 81);
    AboutButton->OnClick = [this](TObject*) { AboutButtonClick(); };
}

TAVIVideoCodecChooseForm::~TAVIVideoCodecChooseForm() { CloseCompressor(); }

void TAVIVideoCodecChooseForm::SetInputFormat(const void* format, int32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(format);
    // A null format or a size of zero or less gives an empty range, which the padding below turns
    // into an all-zero header.
    inputFormat_.assign(bytes, bytes + (format && size > 0 ? size : 0));
    // A short block still reads as a whole header.
    if (inputFormat_.size() < sizeof(BITMAPINFOHEADER))
        inputFormat_.resize(sizeof(BITMAPINFOHEADER), 0);
}

// Clears the handle after closing it, so ApplySelection and the destructor can both call this
// without closing a compressor twice.
void TAVIVideoCodecChooseForm::CloseCompressor() {
    if (compressor_) ICClose(compressor_);
    compressor_ = nullptr;
}

// Selects the first item with this handler and applies it, even if that item was selected already.
// A handler that is not in the list changes nothing.
void TAVIVideoCodecChooseForm::SelectHandler(uint32_t handler) {
    for (size_t i = 0; i < handlers_.size(); ++i) {
        if (handlers_[i] != handler) continue;
        CodecComboBox->SetItemIndex(int(i));
        ApplySelection();
        return;
    }
}

void TAVIVideoCodecChooseForm::DoShow() {
    // Guarantees at least a whole zeroed header, because the format is read through a
    // BITMAPINFOHEADER pointer below.
    if (inputFormat_.empty()) SetInputFormat(nullptr, 0);
    CodecComboBox->ClearItems();
    handlers_.clear();
    const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(inputFormat_.data());
    for (uint32_t index = 0;; ++index) {
        ICINFO info{};
        if (!ICInfo(ICTYPE_VIDEO, index, &info)) break;
        if (info.fccType != ICTYPE_VIDEO) continue;
        // Each compressor is opened only for the query and closed again before the next one;
        // ApplySelection later reopens the one that is picked.
        const HIC codec = ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_COMPRESS);
        if (!codec) continue;
        // The last argument, the output format, is null, so the compressor judges the input format
        // alone.
        if (ICSendMessage(codec, ICM_COMPRESS_QUERY, intptr_t(input), 0) == ICERR_OK) {
            ICINFO full{};
            // The record from the enumeration stands in when the compressor does not answer with
            // its own.
            if (ICSendMessage(codec, ICM_GETINFO, intptr_t(&full), sizeof full) == 0) full = info;
            CodecComboBox->AddItem(Description(full));
            handlers_.push_back(info.fccHandler);
        }
        ICClose(codec);
    }
    // Added after the compressors with handler 0, so the list is never empty and SelectHandler(0)
    // finds an item.
    CodecComboBox->AddItem(Format("No compression (%d bit RGB)", {int(input->biBitCount)}));
    handlers_.push_back(0);
    // Two passes. The first selects "No compression" with the counter at zero and so resets
    // working_; the caller's record is copied only afterwards, or that reset would wipe it. The
    // second pass runs with the counter raised, so DefaultButtonClick loads the stored quality,
    // rates and state instead of the compressor's defaults.
    SelectHandler(0);
    ++applyingStored_;
    working_ = CodecInfo;
    SelectHandler(CodecInfo.Handler);
    --applyingStored_;
    TForm::DoShow();
}

void TAVIVideoCodecChooseForm::ApplySelection() {
    CloseCompressor();
    const int index = CodecComboBox->ItemIndex();
    // An index of -1 (nothing selected) or one past the list counts as handler 0.
    const uint32_t handler =
        index >= 0 && size_t(index) < handlers_.size() ? handlers_[size_t(index)] : 0;
    if (handler) compressor_ = ICOpen(ICTYPE_VIDEO, handler, ICMODE_COMPRESS);
    working_.Handler = handler;
    DefaultButtonClick();
    // A window argument of -1 only asks whether the compressor has such a box and opens nothing.
    // The tests look at compressor_ and not at the handler, because ICOpen can fail and return
    // null.
    SettingButton->SetEnabled(compressor_ &&
                              ICSendMessage(compressor_, ICM_CONFIGURE, -1, 0) == ICERR_OK);
    DefaultButton->SetEnabled(compressor_ != nullptr);
    AboutButton->SetEnabled(compressor_ &&
                            ICSendMessage(compressor_, ICM_ABOUT, -1, 0) == ICERR_OK);
}

// Loads the controls and working_ for the open compressor. From the button or a new selection it
// takes the compressor's defaults and drops the saved state; during DoShow's second pass it keeps
// the values already in working_.
void TAVIVideoCodecChooseForm::DefaultButtonClick() {
    const bool stored = applyingStored_ > 0;
    if (!stored) working_.State.clear();
    // Zeroed first, so an unanswered query leaves no flags set and the quality and key-frame
    // controls are disabled.
    ICINFO info{};
    if (compressor_) ICSendMessage(compressor_, ICM_GETINFO, intptr_t(&info), sizeof info);
    const bool hasQuality = compressor_ && (info.dwFlags & VIDCF_QUALITY);
    const bool temporal = compressor_ && (info.dwFlags & VIDCF_TEMPORAL);

    uint32_t quality = working_.Quality;
    if (!stored) {
        quality = 0;
        if (compressor_) ICSendMessage(compressor_, ICM_GETDEFAULTQUALITY, intptr_t(&quality), 0);
    }
    if (hasQuality) {
        // The division drops the remainder: a quality of 7550 shows as 75 and is stored back as
        // 7500. Caption and record are set here as well, so they do not depend on the bar raising
        // its change event.
        QualityScrollBar->SetPosition(int(quality / 100));
        QualityLabel->SetCaption(std::to_string(QualityScrollBar->Position()));
        working_.Quality = uint32_t(QualityScrollBar->Position()) * 100;
    } else {
        // Without a quality control the value is kept unrounded.
        working_.Quality = quality;
    }
    SetControlEnabled(QualityScrollBar, hasQuality);
    QualityLabel->SetEnabled(hasQuality);
    QualityLabel->SetVisible(hasQuality);

    uint32_t keyFrameRate = working_.KeyFrameRate;
    if (!stored) {
        keyFrameRate = 0;
        if (compressor_)
            ICSendMessage(compressor_, ICM_GETDEFAULTKEYFRAMERATE, intptr_t(&keyFrameRate), 0);
    }
    const uint32_t dataRate = stored ? working_.DataRate : 0;
    // The edits' change events keep the working record in step with what the user types.
    KeyFrameRateEdit->SetValue(keyFrameRate);
    // Read back from the edit, so the record holds the value the edit accepted.
    working_.KeyFrameRate = uint32_t(KeyFrameRateEdit->Value());
    SetControlEnabled(KeyFrameRateEdit, temporal);
    DataRateEdit->SetValue(dataRate);
    working_.DataRate = uint32_t(DataRateEdit->Value());
    SetControlEnabled(DataRateEdit, compressor_ != nullptr);
}

// Hands the saved state to the compressor, lets its own box change it, then reads the result back
// into working_. It reaches the caller only through OK.
void TAVIVideoCodecChooseForm::SettingButtonClick() {
    if (!compressor_) return;
    const std::string& state = working_.State;
    // A null state puts the compressor back to its defaults; otherwise it would keep settings from
    // an earlier visit to its box after "Default" cleared the record.
    if (state.empty())
        ICSendMessage(compressor_, ICM_SETSTATE, 0, 0);
    else
        ICSendMessage(compressor_, ICM_SETSTATE, intptr_t(state.data()), intptr_t(state.size()));
    ICSendMessage(compressor_, ICM_CONFIGURE, intptr_t(static_cast<TForm*>(this)), 0);
    // The first call, without a buffer, returns the size and the second fills the buffer. A size
    // of zero or less leaves the state empty.
    const intptr_t size = ICSendMessage(compressor_, ICM_GETSTATE, 0, 0);
    std::string read(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) ICSendMessage(compressor_, ICM_GETSTATE, intptr_t(read.data()), size);
    working_.State = read;
}

void TAVIVideoCodecChooseForm::AboutButtonClick() {
    if (compressor_) ICSendMessage(compressor_, ICM_ABOUT, intptr_t(static_cast<TForm*>(this)), 0);
}
