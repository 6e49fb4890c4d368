/*
 * Builds lists of audio formats and lets the user pick one in a modal dialog. Choosing a tag
 * refills the attributes list from ACMChooserFormats, which tries a fixed grid of rates, channels
 * and bit rates and keeps what an encoder opens for. Two pairs must stay in step by index: tags_
 * with the first combo box and formats_ with the second. RunACMFormatChooser is the entry point:
 * it checks the caller's structure, preselects a format, shows the form and copies the choice
 * back.
 */
#include "encoder/dialogs/ACMFormatChooseForm.h"

#include <cstring>

#include "Library/codec/ACMEncoder.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogsLocal.h"

using namespace dialogs_local;

namespace {

// The nesting of the loops in ACMChooserFormats makes this the list order: by rate, then mono
// before stereo. PCM always gives 7 x 2 x 2 = 28 entries.
constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr uint16_t kChannels[] = {1, 2};

// The bit rates offered for the coded formats that take one (bits per second); 0 stands for
// the encoder's usual rate.
std::vector<uint32_t> BitRates(WORD tag) {
    switch (tag) {
        case WAVE_FORMAT_MPEG:
            return {128000, 192000, 256000, 384000};
        case WAVE_FORMAT_MPEGLAYER3:
            return {64000, 128000, 192000, 320000};
        case WAVE_FORMAT_DOLBY_AC3:
            return {192000, 384000, 448000};
        default:
            return {0};
    }
}

// Plain PCM: whole bytes a sample, no extra bytes.
WAVEFORMATEX PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels) {
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = channels;
    pcm.nSamplesPerSec = rate;
    pcm.wBitsPerSample = bits;
    // For 44100 Hz, 16 bits and 2 channels the block is 2 x 2 = 4 bytes and the byte rate 176400.
    pcm.nBlockAlign = WORD(channels * (bits / 8));
    pcm.nAvgBytesPerSec = rate * pcm.nBlockAlign;
    return pcm;
}

// Copies the fixed part out of a byte block; fields past the end of a shorter block stay zero.
WAVEFORMATEX Head(const std::vector<uint8_t>& format) {
    WAVEFORMATEX head{};
    std::memcpy(&head, format.data(), std::min(format.size(), sizeof head));
    return head;
}

}  // namespace

std::vector<WORD> ACMChooserTags() {
    return {WAVE_FORMAT_PCM,   WAVE_FORMAT_ADPCM, WAVE_FORMAT_IMA_ADPCM,  WAVE_FORMAT_ALAW,
            WAVE_FORMAT_MULAW, WAVE_FORMAT_MPEG,  WAVE_FORMAT_MPEGLAYER3, WAVE_FORMAT_DOLBY_AC3};
}

std::vector<std::vector<uint8_t>> ACMChooserFormats(WORD tag) {
    std::vector<std::vector<uint8_t>> formats;
    for (const uint32_t rate : kRates) {
        for (const uint16_t channels : kChannels) {
            if (tag == WAVE_FORMAT_PCM) {
                // PCM needs no encoder, so these entries are neither queried nor probed.
                for (const uint16_t bits : {uint16_t(8), uint16_t(16)}) {
                    const WAVEFORMATEX pcm = PcmFormat(rate, bits, channels);
                    std::vector<uint8_t> bytes(sizeof pcm);
                    std::memcpy(bytes.data(), &pcm, sizeof pcm);
                    formats.push_back(std::move(bytes));
                }
                continue;
            }
            // The probe's source has the same rate and channels as the target, so only the coding
            // itself is tested.
            const std::vector<uint8_t> pcm = MakeACMEncoderFormat(WAVE_FORMAT_PCM, channels, rate);
            for (const uint32_t bitRate : BitRates(tag)) {
                std::vector<uint8_t> format = MakeACMEncoderFormat(tag, channels, rate, bitRate);
                if (format.empty()) continue;
                // Only what an encoder really opens for: some rate and bit-rate pairs pass
                // the query and are still refused (MPEG audio below 32 kHz, for one).
                try {
                    // The constructor throws when the encoder refuses the pair. The probe is
                    // closed again at the end of the block, before the format is listed.
                    TACMEncoder probe(pcm, 0, format);
                } catch (const Exception&) {
                    continue;
                }
                formats.push_back(std::move(format));
            }
        }
    }
    return formats;
}

TACMFormatChooseForm::TACMFormatChooseForm(TComponent* owner) : TForm(owner) {
    SetName("ACMFormatChooseForm");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    SetCaption("Sound Selection");
    SetClientWidth(336);
    SetClientHeight(104);
    MakeLabel(this, this, "FormatLabel", "Format:", 8, 12);
    FormatTagCombo = MakeControl<TComboBox>(this, this, "FormatTagCombo", 80, 8, 248, 21);
    FormatTagCombo->SetStyle(csDropDownList);
    FormatTagCombo->OnChange = [this](TObject*) { FormatTagChange(); };
    MakeLabel(this, this, "AttributesLabel", "Attributes:", 8, 42);
    AttributesCombo = MakeControl<TComboBox>(this, this, "AttributesCombo", 80, 38, 248, 21);
    AttributesCombo->SetStyle(csDropDownList);
    // Tags nothing can make are left out.
    for (const WORD tag : ACMChooserTags()) {
        // A tag is dropped only if both 48 kHz stereo and 8 kHz mono fail, so an encoder limited
        // to either end still counts. PCM is kept without asking.
        if (tag != WAVE_FORMAT_PCM && MakeACMEncoderFormat(tag, 2, 48000).empty() &&
            MakeACMEncoderFormat(tag, 1, 8000).empty())
            continue;
        // Added together with its combo item, so that the item's index finds the tag in
        // FormatTagChange.
        tags_.push_back(tag);
        FormatTagCombo->AddItem(AcmFormatTagName(tag));
    }
    OKButton = MakeButton(this, this, "OKButton", "OK", 172, 72);
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    CancelButton = MakeButton(this, this, "CancelButton", "Cancel", 253, 72);
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    SetEditsCharset({FormatTagCombo, AttributesCombo});
}

void TACMFormatChooseForm::FormatTagChange() {
    const int index = FormatTagCombo->ItemIndex();
    // With no tag selected the formats are emptied, and the attributes list with them.
    formats_ = index >= 0 ? ACMChooserFormats(tags_[size_t(index)]) : decltype(formats_){};
    AttributesCombo->ClearItems();
    for (const auto& format : formats_) {
        const WAVEFORMATEX head = Head(format);
        AttributesCombo->AddItem(AcmFormatText(&head));
    }
    // The first format is preselected, so OK has something to return unless the tag has no
    // formats.
    AttributesCombo->SetItemIndex(formats_.empty() ? -1 : 0);
}

void TACMFormatChooseForm::SelectFormat(const WAVEFORMATEX& format) {
    // An unknown tag falls back to the first entry; no format will then match below, and its first
    // one stays selected.
    int tagIndex = 0;
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i] == format.wFormatTag) tagIndex = int(i);
    FormatTagCombo->SetItemIndex(tags_.empty() ? -1 : tagIndex);
    // Called directly, because formats_ must belong to the new tag before it is searched.
    FormatTagChange();
    for (size_t i = 0; i < formats_.size(); ++i) {
        const WAVEFORMATEX f = Head(formats_[i]);
        // Bytes per second tells apart coded formats that differ only in bit rate: 128000 bits a
        // second is 16000 bytes, 192000 is 24000.
        if (f.wFormatTag == format.wFormatTag && f.nSamplesPerSec == format.nSamplesPerSec &&
            f.nChannels == format.nChannels && f.wBitsPerSample == format.wBitsPerSample &&
            f.nAvgBytesPerSec == format.nAvgBytesPerSec) {
            AttributesCombo->SetItemIndex(int(i));
            return;
        }
    }
}

std::vector<uint8_t> TACMFormatChooseForm::ChosenFormat() const {
    const int index = AttributesCombo->ItemIndex();
    if (index < 0 || size_t(index) >= formats_.size()) return {};
    return formats_[size_t(index)];
}

MMRESULT RunACMFormatChooser(ACMFORMATCHOOSEA* choose) {
    // The buffer must hold at least a WAVEFORMATEX, since the initial format may be read from it.
    if (!choose || !choose->pwfx || choose->cbwfx < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    TACMFormatChooseForm form(nullptr);
    // Without a title the form keeps the caption from its constructor.
    if (choose->pszTitle && *choose->pszTitle) form.SetCaption(choose->pszTitle);
    WAVEFORMATEX initial{};
    // Only the fixed part is taken, which is all SelectFormat compares. Without the flag the list
    // starts at 44100 Hz, 16-bit stereo PCM.
    if (choose->fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT)
        std::memcpy(&initial, choose->pwfx, sizeof initial);
    else
        initial = PcmFormat(44100, 16, 2);
    form.SelectFormat(initial);
    if (ShowModalOver(static_cast<TForm*>(choose->hwndOwner), form) != mrOk) return ACMERR_CANCELED;
    const std::vector<uint8_t> chosen = form.ChosenFormat();
    // OK with nothing selected counts as a cancel.
    if (chosen.empty()) return ACMERR_CANCELED;
    // Tested before anything is written, so the caller's buffer is untouched on this failure: 30
    // bytes chosen for a buffer of 18 end here.
    if (chosen.size() > choose->cbwfx) return ACMERR_NOTPOSSIBLE;
    // Clears the whole buffer first, so no bytes of a longer earlier format remain behind the new
    // one.
    std::memset(choose->pwfx, 0, choose->cbwfx);
    std::memcpy(choose->pwfx, chosen.data(), chosen.size());
    return MMSYSERR_NOERROR;
}

// Only registers the function; each call builds its own form, so no selection is kept between
// runs.
void InstallACMFormatChooser() { acmSetFormatChooseWindow(&RunACMFormatChooser); }
