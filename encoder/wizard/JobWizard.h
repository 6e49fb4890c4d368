// The project wizard's job building, without its window: a template applied to the job, the
// video and audio sources opened (with the source's field order taken from the file or
// measured), the content type, the automatic bit rate against the target medium and its checks,
// the output name, and the finish (the current job, or a copy added to the batch list with the
// wizard starting over for another job).
//
// Errors: "Invalid video source" / "Invalid audio source" (Exception) for a source that does not
// open or cannot be read; the PCM length check raises its message. EAbort ends an open that the
// field-order check was refused for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "Library/source/MediaReaders.h"
#include "encoder/wizard/WizardTemplates.h"

// Content types of the Source page.
enum TWizardContentType : int { kContentVideo = 0, kContentFilm = 1, kContentMixed = 2 };

// The largest size that passes without the 4 GB warning (4071 MB).
inline constexpr int64_t kLargestQuietOutputSize = 4268752896;
// Linear PCM output is limited to three hours.
inline constexpr double kLongestLinearPCMSeconds = 10800;

// The entry a chosen separator of the sub-format list hands the choice to: the one below, or the
// one above when the entry below holds the current template (the user moved upwards) or the
// separator is the last entry; above the top the current template's entry (currentEntry, -1 for
// none) takes it back.
int SeparatorChoiceTarget(int separator, int count, int currentEntry);

// The names the finish confirms: two elementary streams (VideoAudio) are two files with the
// video and the audio extension; otherwise the output name itself.
std::vector<std::string> OutputFilesToConfirm(const TMPEGEncodeJob& job);

// The formats opening a source would leave: a readable picture stream of frameCount frames at
// rate/scale frames per second, and readable 16-bit PCM of sampleCount samples.
TVideoFormat MakeVideoFormat(int32_t width, int32_t height, uint32_t rate, uint32_t scale, int64_t frameCount);
TAudioFormat MakeAudioFormat(uint16_t channels, uint32_t samplesPerSec, int64_t sampleCount);

// The field order a file states: an MPEG video sequence's own flag, or bottom field first for DV
// in AVI (an interleaved "iavs" stream of handler "dvsd", or a video stream of handler "dvsd",
// "CDVC", "IPDV" or "pdvc"). False when the file says nothing (failures count as nothing).
bool ProbeSourceFieldOrder(const std::string& fileName, bool& topFieldFirst);

class TJobWizard {
  public:
    // The field-order measurement for an interlaced source whose file does not tell it: returns
    // false when refused (the open is abandoned), else sets topFieldFirst.
    using TFieldOrderCheck = std::function<bool(TVideoReader& reader, bool& topFieldFirst)>;

    // templateFileName: the last template chosen ([Wizard] TemplateFileName); templateFolder:
    // the "Template" folder beside the program ("" for none).
    TJobWizard(const std::string& templateFileName, const std::string& templateFolder);

    TMPEGEncodeJob& Job() { return *job_; }
    TTemplateList Templates;
    TTemplateItem* DefaultTemplate = nullptr;
    TTemplateItem* CurrentTemplate = nullptr;
    TTemplateItem* FindTemplate(const std::string& fileName) const;

    // ---- Template page ----
    // Copies the template's settings into the job; the output name, when it has a folder and a
    // name, takes the template's extension.
    void SelectTemplate(TTemplateItem* item);

    // An output name with a folder and a file name takes the settings' extension.
    void ApplyOutputExtension();

    // ---- Source page ----
    TFieldOrderCheck FieldOrderCheck;
    // The program's output folder ([Option] OutputFolderName): a name derived from a source goes
    // there when it is set.
    std::string OutputFolderName;
    void OpenVideoSource(const std::string& fileName);
    void OpenAudioSource(const std::string& fileName);
    // Bits 1 Video movie, 2 Film movie, 4 Video/Film mixed, from the job's video settings.
    int ContentChoices() const;
    void SetContentType(int type);
    // A source setting changed: the content type is applied again when the Source page is left.
    void MarkContentPending() { contentPending_ = true; }
    int ContentType() const { return contentType_; }
    // Leaving the Source page: the pending content type is applied.
    void SourceNext();
    bool HasVideoFormat() const { return videoFormat_.CanRead; }
    // Takes the formats opening the sources would leave (for pictures of the window).
    void SetSourceFormats(const TVideoFormat& video, const TAudioFormat& audio) {
        videoFormat_ = video;
        audioFormat_ = audio;
    }

    // ---- BitRate page ----
    double Duration() const;
    // Sizes of the output (bytes, each rounded up): the estimate and the least and largest the
    // allowed rates give. IsAverage is false when the estimate is a maximum (a mode without an
    // average rate).
    struct TSizeEstimate {
        int64_t Size = 0, Lower = 0, Upper = 0;
        bool IsAverage = true;
    };
    // forMedia: with the container factor the target medium asks for.
    TSizeEstimate EstimateFileSizes(bool forMedia) const;
    // Size of the output at the current rates (bytes, rounded up), as the size edit shows it.
    int64_t EstimatedSize() const;
    // The estimate for the target medium, in percent of its capacity (0 without a capacity).
    double MediaPercent() const;
    // The percentages of the medium the allowed rates reach (0, 0 without a capacity).
    void MediaPercentRange(double& lower, double& upper) const;
    bool CanAllocateBitRate() const;
    // What the video rate edit edits: the average (IsAverage) or, for a mode without one, the
    // maximum, within [Min, Max]. All 0 without video in the output.
    struct TVideoRateEdit {
        int32_t Rate = 0, Min = 0, Max = 0;
        bool IsAverage = true;
    };
    TVideoRateEdit VideoRateEdit() const;
    // Sets the edited video rate (at least 10000 bit/s) and runs the automatic choices; the
    // automatic bit rate is switched off.
    void SetVideoRate(int32_t rate);
    // Sets the video rate so that the output becomes size bytes long (forMedia: sized with the
    // medium's container factor); the automatic bit rate is switched off.
    void SetVideoRateForSize(double size, bool forMedia);
    // Sets the video rate so that the output fills percent of the medium.
    void SetMediaPercent(double percent);
    // After the settings dialog changed the job (before: the job as it was): a changed rate
    // setting stops the automatic bit rate, a changed picture stops the automatic size and GOP
    // choices (emptying their lists), a changed GOP stops the automatic GOP choice. Then the
    // automatic bit rate applies again. (The dialog's caller renames the output for a new
    // stream type.)
    void ExpertSettingsChanged(const TMPEGEncodeJob& before);
    // With "Auto setting" on and a known medium: fills min(100, the largest possible) percent.
    void ApplyAutoBitRate();
    enum TBitRateCheck { kBitRateOk, kExceedsMedia, kExceeds4GB };
    // The Next checks: raises for Linear PCM above three hours, clamps the video rates, then
    // reports the first warning the user has to confirm (medium first, then 4 GB).
    TBitRateCheck CheckBitRatePage();

    // ---- Output page ----
    // The output name was chosen in the save dialog or confirmed at the finish; a source opened
    // since gives a new name, which the finish confirms again.
    bool OutputConfirmed = false;
    bool StartNow = true;
    bool ContinueWizard = false;
    bool BatchMode = false;
    bool AddedToBatch = false;
    // Adds a copy of the job to the batch list (the batch window's AddJob, so that the window
    // shows it at once).
    using TAddToBatch = std::function<void(const TMPEGEncodeJob& job)>;
    // The finish: in batch mode or with ContinueWizard the job goes to addToBatch (when set);
    // with ContinueWizard a new job takes the current template and true is returned (the wizard
    // goes on with the Template page), else false (the wizard closes with mrOk).
    bool Finish(const TAddToBatch& addToBatch);

  private:
    void NewJob();
    void DeriveOutputName(const std::string& sourceFileName);

    std::unique_ptr<TMPEGEncodeJob> job_;
    int contentType_ = kContentVideo;
    bool contentPending_ = false;
    TVideoFormat videoFormat_;
    TAudioFormat audioFormat_;
};
