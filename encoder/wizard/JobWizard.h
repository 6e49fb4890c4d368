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

#include "Library/job/EncodeJob.h"
#include "Library/source/MediaReaders.h"
#include "encoder/wizard/WizardTemplates.h"

class TBatchEncodeList;

// Content types of the Source page.
enum TWizardContentType : int { kContentVideo = 0, kContentFilm = 1, kContentMixed = 2 };

// The largest size that passes without the 4 GB warning (4071 MB).
inline constexpr int64_t kLargestQuietOutputSize = 4268752896;
// Linear PCM output is limited to three hours.
inline constexpr double kLongestLinearPCMSeconds = 10800;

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

    // ---- Source page ----
    TFieldOrderCheck FieldOrderCheck;
    void OpenVideoSource(const std::string& fileName);
    void OpenAudioSource(const std::string& fileName);
    // Bits 1 Video movie, 2 Film movie, 4 Video/Film mixed, from the job's video settings.
    int ContentChoices() const;
    void SetContentType(int type);
    int ContentType() const { return contentType_; }
    // Leaving the Source page: the pending content type is applied.
    void SourceNext();
    bool HasVideoFormat() const { return videoFormat_.CanRead; }

    // ---- BitRate page ----
    double Duration() const;
    // Size of the output at the current rates (bytes, rounded up), as the size edit shows it.
    int64_t EstimatedSize() const;
    // The estimate for the target medium, in percent of its capacity (0 without a capacity).
    double MediaPercent() const;
    bool CanAllocateBitRate() const;
    // Sets the video rate so that the output fills percent of the medium.
    void SetMediaPercent(double percent);
    // With "Auto setting" on and a known medium: fills min(100, the largest possible) percent.
    void ApplyAutoBitRate();
    enum TBitRateCheck { kBitRateOk, kExceedsMedia, kExceeds4GB };
    // The Next checks: raises for Linear PCM above three hours, clamps the video rates, then
    // reports the first warning the user has to confirm (medium first, then 4 GB).
    TBitRateCheck CheckBitRatePage();

    // ---- Output page ----
    bool StartNow = true;
    bool ContinueWizard = false;
    bool BatchMode = false;
    bool AddedToBatch = false;
    // The finish: in batch mode or with ContinueWizard the job is added to the list; with
    // ContinueWizard a new job takes the current template and true is returned (the wizard goes
    // on with the Template page), else false (the wizard closes with mrOk).
    bool Finish(TBatchEncodeList* batchList);

  private:
    void NewJob();
    void DeriveOutputName(const std::string& sourceFileName);
    void EstimateSizes(uint8_t flags, int64_t& size, int64_t& lower, int64_t& upper) const;

    std::unique_ptr<TMPEGEncodeJob> job_;
    int contentType_ = kContentVideo;
    bool contentPending_ = false;
    TVideoFormat videoFormat_;
    TAudioFormat audioFormat_;
};
