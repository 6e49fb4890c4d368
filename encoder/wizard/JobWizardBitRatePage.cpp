// The wizard's bit-rate page: the movie's facts, the picture size, the video and audio rates, the
// size estimate, the target medium with its percentage and the size graph.
#include <algorithm>
#include <cmath>

#include "Library/config/MPEGConfigTexts.h"
#include "Library/core/EncoderTypes.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/BitRateUnit.h"
#include "encoder/notice/InformationNotice.h"
#include "encoder/wizard/JobWizardForm.h"
#include "encoder/wizard/JobWizardFormLocal.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/vcl/Format.h"

using namespace wizard_local;

namespace {

// Bytes in one MB (2 to the power 20). The size edit shows and takes MB in this unit, while the
// wizard works in bytes. kLargestQuietOutputSize is exactly 4071 of these.
constexpr double kMB = 1048576.0;

// Packs red into the lowest byte and blue into the third, so Rgb(64, 64, 255) gives 0xFF4040.
constexpr TColor Rgb(uint32_t r, uint32_t g, uint32_t b) { return static_cast<TColor>(r | g << 8 | b << 16); }

// Looks up the frame rate for the job's code, 1 to 8: code 4, for instance, is 30000/1001. Code 0
// and codes outside the table give 0, so the table is never read beyond its ends.
long double FrameRateOf(int32_t code) {
    static const long double kRates[] = {0, 24000.0L / 1001, 24, 25, 30000.0L / 1001, 30, 50, 60000.0L / 1001, 60};
    return code >= 0 && code <= 8 ? kRates[code] : 0;
}

// The media in box order: 1 to 7, then Unknown.
TMPEGConfig_TargetMediaType MediaOfEntry(int index) {
    // Entry 0 is medium 1. The eighth entry gives Unknown, and so does -1, the index of a box
    // without a selection.
    return index >= 0 && index < 7 ? static_cast<TMPEGConfig_TargetMediaType>(index + 1)
                                   : MPEGConfig_TargetMediaType_Unknown;
}

// The inverse of MediaOfEntry. A value outside 1 to 7 lands on the last entry, so the box always
// has something selected. Both functions have to change together when a medium is added.
int EntryOfMedia(TMPEGConfig_TargetMediaType media) {
    const int m = static_cast<int>(media);
    return m >= 1 && m <= 7 ? m - 1 : 7;
}

}  // namespace

// Labels show captions without their accelerator marks ("Average &video bitrate:").

std::string AutoBitRateNoticeText() {
    // The two quoted names are the captions CreateBitRatePage gives the check boxes; a changed
    // caption has to be changed here as well.
    return "About auto setting of bitrate, resolution:\r"
           "Some SVCD and DVD templates set the bit rate and the resolution automatically.\r"
           "The resolution follows the video bit rate, and the bit rate is chosen so that the MPEG "
           "file fills the disk you selected.\r"
           "To set them yourself, unmark \"Auto select\" and \"Auto setting\".";
}

// Builds the controls on the fourth page and ties them to the job. An edit goes one way round: the
// change handler hands the value to wizard_ or writes it into the job, then UpdateBitRatePage
// fills the controls again from the job. That refill sets the same controls, so the change
// handlers first test updateLock_ and return while it is held; without the test a refill would
// count as an edit by the user.
void TJobWizardForm::CreateBitRatePage() {
    TPanel* p = Pages[3];
    BitRateMovieInfoLabel = MakeLabel(this, p, "BitRateMovieInfoLabel", "", 24, 52, 480);
    MakeLabel(this, p, "BitRateVideoSizeLabel", "Resolution:", 24, 78, 150);
    BitRateVideoSizeComboBox = MakeControl<TComboBox>(this, p, "BitRateVideoSizeComboBox", 180, 74, 120, 22);
    BitRateVideoSizeComboBox->SetStyle(csDropDownList);
    BitRateVideoSizeComboBox->OnChange = [this](TObject*) {
        const int index = BitRateVideoSizeComboBox->ItemIndex();
        // sizeItems_ runs parallel to the box entries and holds each one's index in the job's size
        // list. -1 marks the entry added for a current size outside that list; choosing it changes
        // nothing.
        if (updateLock_ > 0 || index < 0 || index >= static_cast<int>(sizeItems_.size()) || sizeItems_[index] < 0)
            return;
        TMPEGConfig& c = wizard_->Job().MPEG();
        // A size picked by hand ends the automatic choice, and the refill below then clears the
        // check box.
        c.WizardAutoChooseList().EnableVideoSize = false;
        ApplyVideoSizeItem(c, c.WizardAutoChooseList().VideoSize.at(static_cast<size_t>(sizeItems_[index])));
        UpdateBitRatePage(0);
    };
    BitRateVideoSizeAutoCheckBox = MakeControl<TCheckBox>(this, p, "BitRateVideoSizeAutoCheckBox", 310, 76, 120, 20);
    BitRateVideoSizeAutoCheckBox->SetCaption("Auto select");
    BitRateVideoSizeAutoCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        TMPEGConfig& c = wizard_->Job().MPEG();
        // Unchecking only stores the flag and leaves the current size alone. Checking it makes the
        // choice at once, so the page has to be refilled.
        c.WizardAutoChooseList().EnableVideoSize = BitRateVideoSizeAutoCheckBox->Checked();
        if (!c.WizardAutoChooseList().EnableVideoSize) return;
        AutoChooseSizeAndGOP(c);
        UpdateBitRatePage(0);
    };

    BitRateVideoBitRateLabel = MakeLabel(this, p, "BitRateVideoBitRateLabel", "Average video bitrate:", 24, 106, 150);
    BitRateVideoBitRateEdit = MakeControl<TQySpinEdit>(this, p, "BitRateVideoBitRateEdit", 180, 102, 100, 22);
    BitRateVideoBitRateEdit->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        // The edit holds the rate in the chosen unit and the job in bit/s: with a unit of 1000, an
        // entry of 1150.5 becomes 1150500.
        wizard_->SetVideoRate(
            static_cast<int32_t>(BitRateVideoBitRateEdit->FloatValue() * static_cast<long double>(BitRateUnit())));
        // Flag 1 keeps the refill away from this edit, since rewriting its value and range would
        // disturb the user's typing.
        BitRateRateChanged(1);
    };
    BitRateVideoBitRateEdit->OnExit = [this](TObject*) {
        // 14 is 2 + 4 + 8: the other three are skipped and this edit takes the rate the job really
        // holds, after any limit was applied to the typed one. rateEdited_ spares the refill when
        // the user merely passes through.
        if (rateEdited_) UpdateBitRatePage(14);
        rateEdited_ = false;
    };
    BitRateVideoBitRateEdit_StepLabel = MakeLabel(this, p, "BitRateVideoBitRateEdit_StepLabel", "", 286, 106, 64);
    BitRateAutoCalcVideoBitRateCheckBox = MakeControl<TCheckBox>(this, p, "BitRateAutoCalcVideoBitRateCheckBox", 356, 104, 150, 20);
    BitRateAutoCalcVideoBitRateCheckBox->SetCaption("Auto setting");
    BitRateAutoCalcVideoBitRateCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        TMPEGConfig& c = wizard_->Job().MPEG();
        c.WizardAutoCalcVideoBitRate = BitRateAutoCalcVideoBitRateCheckBox->Checked();
        if (!c.WizardAutoCalcVideoBitRate) return;
        // A medium without a capacity gives no size to aim at, so the automatic rate is refused.
        if (GetTargetMediaTypeInfo(c.WizardTargetMedia).Capacity <= 0) {
            {
                // The lock keeps this SetChecked from running the click handler a second time.
                Lock lock(updateLock_);
                BitRateAutoCalcVideoBitRateCheckBox->SetChecked(false);
            }
            // The job's flag is cleared before the throw, because nothing after it runs; box and
            // job then agree when the message appears.
            c.WizardAutoCalcVideoBitRate = false;
            throw Exception("If it is unknown media, bitrate allocation can not be done automatically.");
        }
        // The rate is computed first, so that the refill shows the result.
        wizard_->ApplyAutoBitRate();
        UpdateBitRatePage(0);
    };

    MakeLabel(this, p, "BitRateAudioBitRateLabel", "Audio bitrate:", 24, 134, 150);
    BitRateAudioBitRateComboBox = MakeControl<TComboBox>(this, p, "BitRateAudioBitRateComboBox", 180, 130, 100, 22);
    BitRateAudioBitRateComboBox->SetStyle(csDropDownList);
    BitRateAudioBitRateComboBox->OnChange = [this](TObject*) {
        const int index = BitRateAudioBitRateComboBox->ItemIndex();
        // Without audio the box holds just "(None)" and audioRates_ is empty, so the index test
        // turns that entry away.
        if (updateLock_ > 0 || index < 0 || index >= static_cast<int>(audioRates_.size())) return;
        TMPEGConfig& c = wizard_->Job().MPEG();
        // An audio rate chosen by hand stops the automatic bit rate. The video rate stays as it
        // is, so the estimated size moves instead.
        c.WizardAutoCalcVideoBitRate = false;
        c.Audio().BitRate = audioRates_[static_cast<size_t>(index)];
        BitRateRateChanged(2);
    };
    BitRateAudioBitRateComboBox->OnExit = [this](TObject*) {
        // 13 is 1 + 4 + 8, which leaves the audio box to be rebuilt.
        if (rateEdited_) UpdateBitRatePage(13);
        rateEdited_ = false;
    };
    MakeLabel(this, p, "BitRateAudioUnitLabel", "kbits/sec", 286, 134, 70);

    BitRateEstFileSizeLabel = MakeLabel(this, p, "BitRateEstFileSizeLabel", "Estimated file size:", 24, 162, 150);
    BitRateEstFileSizeEdit = MakeControl<TQySpinEdit>(this, p, "BitRateEstFileSizeEdit", 180, 158, 110, 22);
    BitRateEstFileSizeEdit->SetIncrement(1);  // one MB
    BitRateEstFileSizeEdit->SetCanFloatValue(true);
    BitRateEstFileSizeEdit->OnGetText = [](TObject*, long double value, std::string& text) {
        text = Format("%.2f", {static_cast<double>(value)});
    };
    BitRateEstFileSizeEdit->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        // MB become whole bytes: 700.5 gives 734527488. The false has to match the
        // EstimateFileSizes(false) call that fills this edit; otherwise the size shown and the
        // size asked for would differ by the medium's container factor.
        wizard_->SetVideoRateForSize(std::trunc(static_cast<double>(BitRateEstFileSizeEdit->FloatValue()) * kMB), false);
        BitRateRateChanged(4);
    };
    BitRateEstFileSizeEdit->OnExit = [this](TObject*) {
        // 11 is 1 + 2 + 8: on leaving, the edit shows the size the rates really give, which can
        // differ from the typed one where the video rate met a limit.
        if (rateEdited_) UpdateBitRatePage(11);
        rateEdited_ = false;
    };
    MakeLabel(this, p, "BitRateEstFileSizeUnitLabel", "MB", 296, 162, 40);
    BitRateConfigButton = MakeControl<TButton>(this, p, "BitRateConfigButton", 430, 156, 78, 25);
    BitRateConfigButton->SetCaption("Expert");
    BitRateConfigButton->OnClick = [this](TObject*) {
        // The settings dialog can change anything on the page, so nothing is skipped in the
        // refill.
        if (EditExpertSettings()) UpdateBitRatePage(0);
    };

    MakeLabel(this, p, "BitRateTargetMediaLabel", "Target media:", 24, 196, 150);
    BitRateTargetMediaComboBox = MakeControl<TComboBox>(this, p, "BitRateTargetMediaComboBox", 180, 192, 200, 22);
    BitRateTargetMediaComboBox->SetStyle(csDropDownList);
    // The names go in through MediaOfEntry, which keeps the box order in step with EntryOfMedia.
    for (int i = 0; i < 8; ++i) BitRateTargetMediaComboBox->AddItem(GetTargetMediaTypeName(MediaOfEntry(i)));
    BitRateTargetMediaComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        TMPEGConfig& c = wizard_->Job().MPEG();
        c.WizardTargetMedia = MediaOfEntry(BitRateTargetMediaComboBox->ItemIndex());
        // Another medium leaves the rates alone and stops the automatic bit rate; the output keeps
        // its size and just its share of the medium changes. The user can check "Auto setting"
        // again to fill the new one.
        c.WizardAutoCalcVideoBitRate = false;
        UpdateBitRatePage(0);
    };
    BitRateTargetMediaPercentEditForwardLabel =
        MakeLabel(this, p, "BitRateTargetMediaPercentEditForwardLabel", "  Makes file size", 24, 224, 110);
    BitRateTargetMediaPercentEdit = MakeControl<TQySpinEdit>(this, p, "BitRateTargetMediaPercentEdit", 0, 220, 90, 22);
    BitRateTargetMediaPercentEdit->SetCanFloatValue(true);
    // The arguments are value, lower limit and upper limit. These are starting values;
    // UpdateBitRatePage sets the real ones.
    BitRateTargetMediaPercentEdit->SetRange(0, 0.01, 1000000);
    BitRateTargetMediaPercentEdit->OnGetText = [](TObject*, long double value, std::string& text) {
        text = Format("%.2f", {static_cast<double>(value)});
    };
    BitRateTargetMediaPercentEdit->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        wizard_->SetMediaPercent(static_cast<double>(BitRateTargetMediaPercentEdit->FloatValue()));
        BitRateRateChanged(8);
    };
    BitRateTargetMediaPercentEdit->OnExit = [this](TObject*) {
        // 7 is 1 + 2 + 4, so the percentage is the one rewritten.
        if (rateEdited_) UpdateBitRatePage(7);
        rateEdited_ = false;
    };
    BitRateTargetMediaPercentEditAfterLabel =
        MakeLabel(this, p, "BitRateTargetMediaPercentEditAfterLabel", "% of disk capacity.", 0, 224, 150);
    // The edit sits 6 pixels right of the text before it, the text after it 6 pixels right of it.
    BitRateTargetMediaPercentEditForwardLabel->SetAutoSize(true);
    // The edit and the text after it were created at left 0. The order matters: the first label
    // must have its automatic width before the edit is placed, and the edit its place before the
    // second label is.
    BitRateTargetMediaPercentEdit->SetLeft(BitRateTargetMediaPercentEditForwardLabel->Left() +
                                           BitRateTargetMediaPercentEditForwardLabel->Width() + 6);
    BitRateTargetMediaPercentEditAfterLabel->SetLeft(BitRateTargetMediaPercentEdit->Left() +
                                                     BitRateTargetMediaPercentEdit->Width() + 6);

    BitRateTargetMediaGraphPanel = MakeControl<TPanel>(this, p, "BitRateTargetMediaGraphPanel", 24, 252, 484, 64);
    BitRateTargetMediaGraphPanel->SetBevelOuter(bvLowered);
    BitRateTargetMediaGraphPanel->SetCaption("");
    // The paint box leaves 2 pixels on each side of the 484 x 64 panel, so the lowered bevel stays
    // visible.
    BitRateTargetMediaGraph = MakeControl<TPaintBox>(this, BitRateTargetMediaGraphPanel, "BitRateTargetMediaGraph", 2, 2, 480, 60);
    BitRateTargetMediaGraph->OnPaint = [this](TObject*) {
        PaintGraph(BitRateTargetMediaGraph->Canvas(), BitRateTargetMediaGraph->Width(),
                   BitRateTargetMediaGraph->Height());
    };
    BitRateTargetMediaGraph->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int x, int) {
        // The graph has no enabled state of its own here; it follows the percentage edit, which is
        // off without a capacity or when the video rate may not be changed.
        if (!BitRateTargetMediaPercentEdit->Enabled()) return;
        graphDragging_ = true;
        // The press already sets the size, so a single click works without a drag.
        GraphMouseAt(x);
    };
    BitRateTargetMediaGraph->OnMouseMove = [this](TObject*, TShiftState, int x, int) {
        if (graphDragging_) GraphMouseAt(x);
    };
    BitRateTargetMediaGraph->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        graphDragging_ = false;
    };
}

// Shared end of the four rate edits. flags holds the bit of the control being edited; rateEdited_
// tells its exit handler that the control still needs its own refill.
void TJobWizardForm::BitRateRateChanged(int flags) {
    rateEdited_ = true;
    UpdateBitRatePage(flags);
}

// Turns a graph position into a size: with a scale of 960 MB over 480 pixels, x = 350 gives 700
// MB. It only sets the size edit and relies on that edit's OnChange to change the video rate, so
// updateLock_ must not be held here.
void TJobWizardForm::GraphMouseAt(int x) {
    const auto& info = GetTargetMediaTypeInfo(wizard_->Job().MPEG().WizardTargetMedia);
    const int width = BitRateTargetMediaGraph->Width();
    // A medium without a graph scale has no size for a position, and a zero width could not be
    // divided by.
    if (info.GraphMaximum <= 0 || width <= 0) return;
    BitRateEstFileSizeEdit->SetFloatValue(static_cast<long double>(info.GraphMaximum) * x / width / kMB);
}

// Fills the page from the job and does not change the job. Each bit of flags protects one control
// from having its contents rewritten: 1 the video rate, 2 the audio rate, 4 the file size, 8 the
// percentage; 0 rewrites all four. Enabled states, captions outside those groups and the graph are
// brought up to date whatever the flags are.
void TJobWizardForm::UpdateBitRatePage(int flags) {
    Lock lock(updateLock_);
    TMPEGConfig& c = wizard_->Job().MPEG();
    const TMPEGVideoConfig& v = c.Video();
    const TMPEGAudioConfig& a = c.Audio();
    const bool hasVideo = OutputHasVideo(c.OutputStreamType), hasAudio = OutputHasAudio(c.OutputStreamType);
    const bool canAllocate = wizard_->CanAllocateBitRate();

    // a. What the movie is.
    const int seconds = static_cast<int>(wizard_->Duration() + 0.5);
    // Five significant digits show 24000/1001 as 23.976 and 30000/1001 as 29.97.
    std::string info = hasVideo ? Format("%dx%d %.5g fps", {v.Width, v.Height, static_cast<double>(FrameRateOf(v.FrameRate))})
                                : std::string("No video");
    info += " / ";
    info += hasAudio ? Format("%d Hz %s", {a.SamplingFrequency, std::string(GetAudioChannelModeName(
                                                                    static_cast<uint8_t>(a.ChannelMode)))})
                     : std::string("No audio");
    // The length was rounded to whole seconds before the split, so 59.6 seconds reads "1 min 00
    // sec" and never "0 min 60 sec".
    info += " / " + Format("%d min %.2d sec", {seconds / 60, seconds % 60});
    BitRateMovieInfoLabel->SetCaption(info);

    // b. The picture sizes the settings may choose from.
    const auto& sizes = c.WizardAutoChooseList().VideoSize;
    BitRateVideoSizeComboBox->ClearItems();
    // Cleared together with the box, because the handler uses the box index to look into this
    // list.
    sizeItems_.clear();
    int chosen = -1;
    for (size_t i = 0; i < sizes.size(); ++i) {
        BitRateVideoSizeComboBox->AddItem(Format("%d x %d", {sizes[i].Width, sizes[i].Height}));
        sizeItems_.push_back(static_cast<int>(i));
        // With the same size listed twice, the first entry is the one selected.
        if (chosen < 0 && sizes[i].Width == v.Width && sizes[i].Height == v.Height) chosen = static_cast<int>(i);
    }
    // The job's size is not in the list, or the list is empty. It gets an entry of its own, marked
    // -1, so the box still shows the true size.
    if (chosen < 0) {
        BitRateVideoSizeComboBox->AddItem(Format("%d x %d", {v.Width, v.Height}));
        sizeItems_.push_back(-1);
        chosen = static_cast<int>(sizeItems_.size()) - 1;
    }
    BitRateVideoSizeComboBox->SetItemIndex(chosen);
    BitRateVideoSizeComboBox->SetEnabled(sizeItems_.size() > 1);
    BitRateVideoSizeAutoCheckBox->SetChecked(c.WizardAutoChooseList().EnableVideoSize);
    // Counts the listed sizes and not the box entries: the extra entry for an unlisted size gives
    // the automatic choice nothing to choose from.
    BitRateVideoSizeAutoCheckBox->SetVisible(sizes.size() > 1);

    // c. The unit and the automatic rate.
    const int32_t unit = BitRateUnit();
    BitRateVideoBitRateEdit_StepLabel->SetCaption(GetBitRateUnitText(MainSettings().MPEGVideoBitRateEditStep));
    // The box can show unchecked while the job's flag is set, namely when no bit rate can be
    // allocated. The lock keeps that display from being written back to the job.
    BitRateAutoCalcVideoBitRateCheckBox->SetChecked(canAllocate && c.WizardAutoCalcVideoBitRate);
    BitRateAutoCalcVideoBitRateCheckBox->SetEnabled(canAllocate);
    BitRateAutoCalcVideoBitRateCheckBox->SetVisible(!v.RateControlMode_ReadOnly);

    // d. The video rate.
    if (!hasVideo) {
        BitRateVideoBitRateLabel->SetCaption("Average video bitrate:");
        BitRateVideoBitRateEdit->SetRange(0, 0, 0);
        // Set after the range, so that the text replaces the zero.
        BitRateVideoBitRateEdit->SetText("(None)");
        BitRateVideoBitRateEdit->SetEnabled(false);
    } else {
        const TJobWizard::TVideoRateEdit edit = wizard_->VideoRateEdit();
        if (!(flags & 1)) {
            BitRateVideoBitRateLabel->SetCaption(edit.IsAverage ? "Average video bitrate:" : "Max video bitrate:");
            // One step of the arrows is 50000 bit/s in any unit, for instance 50 with a unit of
            // 1000.
            BitRateVideoBitRateEdit->SetIncrement(50000.0L / unit);
            // These are whole-number divisions, so the edit shows full units: 1150500 bit/s at a
            // unit of 1000 reads 1150. The job keeps the exact rate.
            BitRateVideoBitRateEdit->SetRange(static_cast<long double>(edit.Rate / unit),
                                              static_cast<long double>(edit.Min / unit),
                                              static_cast<long double>(edit.Max / unit));
        }
        BitRateVideoBitRateEdit->SetEnabled(canAllocate && !v.RateControlMode_ReadOnly);
    }

    // e. The audio rates the stream type offers.
    if (!(flags & 2)) {
        BitRateAudioBitRateComboBox->ClearItems();
        audioRates_.clear();
        if (!hasAudio) {
            BitRateAudioBitRateComboBox->AddItem("(None)");
            BitRateAudioBitRateComboBox->SetItemIndex(0);
            BitRateAudioBitRateComboBox->SetEnabled(false);
        } else {
            TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
            GetAudioBitRateList(a.StreamType, a.SamplingFrequency, static_cast<uint8_t>(a.ChannelMode), 16, rates);
            for (int32_t rate : rates) {
                // Zero and negative entries of the list are not offered. audioRates_ keeps bit/s
                // beside the kbit/s texts, entry for entry, for the change handler to read.
                if (rate <= 0) continue;
                BitRateAudioBitRateComboBox->AddItem(std::to_string(rate / 1000));
                audioRates_.push_back(rate);
            }
            int pick = 0;
            // An empty list has no lowest or highest rate to dereference.
            if (!audioRates_.empty()) {
                const auto [lowest, highest] = std::minmax_element(audioRates_.begin(), audioRates_.end());
                // A rate beyond the list shows as its nearest end: 500000 against a highest of
                // 384000 selects 384000. One that lies between two listed rates finds no match and
                // leaves the first entry selected. This only affects the display; the job's rate
                // is written when the user picks an entry.
                const int32_t wanted = std::clamp(a.BitRate, *lowest, *highest);
                const auto at = std::find(audioRates_.begin(), audioRates_.end(), wanted);
                if (at != audioRates_.end()) pick = static_cast<int>(at - audioRates_.begin());
            }
            BitRateAudioBitRateComboBox->SetItemIndex(pick);
            BitRateAudioBitRateComboBox->SetEnabled(canAllocate && !a.BitRate_ReadOnly);
        }
    }

    // f. The size estimate.
    const TJobWizard::TSizeEstimate size = wizard_->EstimateFileSizes(false);
    if (!(flags & 4)) {
        BitRateEstFileSizeLabel->SetCaption(size.IsAverage ? "Estimated file size:" : "Estimated max file size:");
        BitRateEstFileSizeEdit->SetRange(size.Size / kMB, size.Lower / kMB, size.Upper / kMB);
    }
    // Has to be settled before the percentage edit below, which copies this state; the graph's
    // cursor and its dragging depend on that one in turn.
    BitRateEstFileSizeEdit->SetEnabled(hasVideo && canAllocate && !v.RateControlMode_ReadOnly);

    // g. The target medium.
    BitRateTargetMediaComboBox->SetItemIndex(EntryOfMedia(c.WizardTargetMedia));
    BitRateTargetMediaComboBox->SetEnabled(canAllocate);

    // h. The share of the medium.
    const int64_t capacity = GetTargetMediaTypeInfo(c.WizardTargetMedia).Capacity;
    const double percent = wizard_->MediaPercent();
    // Set regardless of flags, so the warning colour follows while the user is still typing a
    // percentage.
    BitRateTargetMediaPercentEdit->Font().SetColor(percent > 100 ? clRed : clWindowText);
    BitRateTargetMediaPercentEdit->Font().SetStyle(percent > 100 ? fsBold : 0);
    if (!(flags & 8)) {
        if (capacity > 0) {
            double lower, upper;
            wizard_->MediaPercentRange(lower, upper);
            BitRateTargetMediaPercentEdit->SetRange(percent, lower, upper);
        } else {
            // Without a capacity there is no share to show; the range is emptied first and the
            // text blanked after it.
            BitRateTargetMediaPercentEdit->SetRange(0, 0, 0);
            BitRateTargetMediaPercentEdit->SetText("");
        }
    }
    BitRateTargetMediaPercentEdit->SetEnabled(BitRateEstFileSizeEdit->Enabled() && capacity > 0);

    // i. The graph; while the share can be set, dragging on it sizes the movie.
    BitRateTargetMediaGraph->SetCursor(BitRateTargetMediaPercentEdit->Enabled() ? crHSplit : crDefault);
    BitRateTargetMediaGraph->Invalidate();
}

// Draws the scale, the capacity line and the bar anew from the job on each paint, so a change only
// needs an Invalidate. Zero bytes lie at the left edge and GraphMaximum at the right.
void TJobWizardForm::PaintGraph(TCanvas& canvas, int width, int height) {
    const TMPEGConfig& c = wizard_->Job().MPEG();
    const TMPEGConfig_TargetMediaTypeInfo& info = GetTargetMediaTypeInfo(c.WizardTargetMedia);
    canvas.Brush.Color = clBtnFace;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect({0, 0, width, height});
    // The background is already filled, so a medium without a scale leaves an empty panel. The
    // test also keeps Tick1 and GraphMaximum from being zero divisors below.
    if (info.GraphMaximum <= 0 || info.Tick1 <= 0 || width <= 0) return;
    const auto xOf = [&](double bytes) { return static_cast<int>(bytes * width / static_cast<double>(info.GraphMaximum)); };
    const int labelHeight = canvas.TextHeight("0");
    const int labelTop = height - labelHeight;
    canvas.Brush.Style = bsClear;
    canvas.Pen = {clBtnShadow, 1, psSolid};
    // The count starts at zero and stops short of GraphMaximum, whose mark would fall just outside
    // the right edge: a maximum of 800 with steps of 50 ends at 750.
    for (int64_t k = 0; k < info.GraphMaximum / info.Tick1; ++k) {
        const int64_t at = k * info.Tick1;
        const int x = xOf(static_cast<double>(at));
        // A Tick2 of 0 means no major marks; testing it first avoids a remainder by zero.
        const bool major = info.Tick2 > 0 && at % info.Tick2 == 0;
        canvas.MoveTo(x, 0);
        canvas.LineTo(x, major ? labelTop - 1 : height / 4);
        if (!major) continue;
        const std::string label = Format(info.LabelFormat, {static_cast<int>(at / info.LabelUnit)});
        const int textWidth = canvas.TextWidth(label);
        // The label is centred on its mark but kept inside the graph: at x = 0 a text 20 wide
        // would start at -10 and is moved to 0. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp does not allow.
        canvas.TextOut(std::clamp(x - textWidth / 2, 0, std::max(0, width - textWidth)), labelTop, label);
    }
    // The capacity.
    canvas.Pen = {clRed, 1, psDot};
    const int capacityX = xOf(static_cast<double>(info.Capacity));
    canvas.MoveTo(capacityX, 0);
    canvas.LineTo(capacityX, labelTop - 1);
    // The bar: blue up to the capacity, red beyond it.
    const double percent = wizard_->MediaPercent();
    // Taken back from the percentage and not from the file size, so the bar includes the medium's
    // container factor and crosses the capacity line just when the percentage passes 100.
    const double size = percent / 100.0 * static_cast<double>(info.Capacity);
    // The bar is 12 pixels high and centred above the labels: with labelTop 47 it runs from 17 to
    // 29.
    const int top = std::max(0, (labelTop - 12) / 2), bottom = top + 12;
    const int end = std::min(width, xOf(size));
    // Example with a capacity of 700, a maximum of 800 and a width of 480: at 120 percent the size
    // is 840, which would end at 504 and is cut to 480, while blue stops at 420. Red fills the
    // rest.
    const int blueEnd = std::min(end, xOf(std::min(percent, 100.0) / 100.0 * static_cast<double>(info.Capacity)));
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = Rgb(64, 64, 255);
    if (blueEnd > 0) canvas.FillRect({0, top, blueEnd, bottom});
    canvas.Brush.Color = Rgb(255, 64, 64);
    if (end > blueEnd) canvas.FillRect({blueEnd, top, end, bottom});
    // An empty bar gets no edges; they would otherwise be drawn left of the graph.
    if (end <= 0) return;
    canvas.Pen = {clWhite, 1, psSolid};
    canvas.MoveTo(0, top);
    canvas.LineTo(end, top);
    canvas.Pen = {clBtnShadow, 1, psSolid};
    canvas.MoveTo(end - 1, top);
    canvas.LineTo(end - 1, bottom - 1);
    // Runs to -1 because a line leaves out its end point; pixel 0 is then still painted.
    canvas.LineTo(-1, bottom - 1);
}

// Runs when the page is shown. ApplyAutoBitRate may change the job's rates, so the controls are
// filled again after it; the focus and notice steps below read states from that last refill.
void TJobWizardForm::EnterBitRatePage() {
    UpdateBitRatePage(0);
    wizard_->ApplyAutoBitRate();
    UpdateBitRatePage(0);
    // The first enabled control in this order gets the focus. The search ends there even if that
    // control cannot take it at the moment.
    for (TWinControl* control : std::initializer_list<TWinControl*>{BitRateVideoSizeComboBox, BitRateVideoBitRateEdit,
                                                                    BitRateAudioBitRateComboBox, BitRateEstFileSizeEdit,
                                                                    BitRateConfigButton})
        if (control->Enabled()) {
            if (control->CanFocus()) control->SetFocus();
            break;
        }
    if (BitRateVideoSizeAutoCheckBox->Checked() || BitRateAutoCalcVideoBitRateCheckBox->Checked())
        ShowInformationNotice(kNoticeAutoBitRate, AutoBitRateNoticeText());
}

// Decides whether the wizard may leave the page; false keeps the user on it. An exception from
// CheckBitRatePage passes through before anything else happens.
bool TJobWizardForm::BitRatePageNext() {
    const TJobWizard::TBitRateCheck check = wizard_->CheckBitRatePage();
    // The check may have clamped the video rates, so the page shows the final values before any
    // question is asked.
    UpdateBitRatePage(0);
    if (check == TJobWizard::kExceedsMedia &&
        !Confirm("The MPEG file you are about to create may be exceed the file size of Media you are going to "
                 "write to, thus you may not be able to write the data onto the disk. \r\rDo you wish to continue?"))
        return false;
    // Tests the size itself, because check reports just the first warning: an output too large for
    // the medium can exceed this limit too, and then both questions are asked. A size exactly at
    // the limit passes without one.
    if (wizard_->EstimatedSize() > kLargestQuietOutputSize &&
        !Confirm("The MPEG file you crate may be larger than 4GB(4096MB).\rSoftware player or Authoring software "
                 "may not recognize this file\rproperly.\r\rTo avoid this warning, the file needs to be smaller "
                 "than 4070MB.\r\rDo you wish to continue?"))
        return false;
    return true;
}
