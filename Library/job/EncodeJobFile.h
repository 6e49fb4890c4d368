// Project files (.vdp): one encode job as the component stream of an unnamed root of class
// "TMPEGEncodeJobFile" whose property "Job" holds the job; binary behind a resource header named
// "JOB", or the same tree as text. The reader takes both forms.
//
// Loading checks the header first (another kind of file raises EInvalidImage "The image is
// invalid" and leaves the job alone), then reads the binary form, and when that fails converts
// the text form and reads that. Names the reader does not know and values of the wrong kind are
// skipped, so files of other versions load; the old names EnableDeinterlaceEx,
// DeinterlaceEx_FrameRate1 and DeinterlaceEx_FrameRate2 of a video source are read into its
// inverse-telecine settings. The file goes into a reset copy that replaces the job only when the
// whole load succeeded; a job that loads without a source gets one.
#pragma once

#include <string>
#include <string_view>

#include "Library/job/EncodeJob.h"
#include "platform/vcl/ComponentStream.h"

inline constexpr std::string_view kEncodeJobFileClassName = "TMPEGEncodeJobFile";
inline constexpr std::string_view kEncodeJobResourceName = "JOB";

// The job's properties, each name behind prefix ("Job."), in stream order.
void WriteEncodeJobProperties(const TMPEGEncodeJob& job, std::string_view prefix,
                              std::vector<TStreamProperty>& out);
// One property relative to the job ("OutputFileName"); false when it was skipped.
bool ReadEncodeJobProperty(TMPEGEncodeJob& job, std::string_view name, const TStreamValue& value);

TStreamObject EncodeJobToStreamObject(const TMPEGEncodeJob& job);
void ReadEncodeJobStreamObject(const TStreamObject& root, TMPEGEncodeJob& job);

void LoadEncodeJobFromStream(TMPEGEncodeJob& job, TStream& stream);
void LoadEncodeJobFromFile(TMPEGEncodeJob& job, const std::string& fileName);
void SaveEncodeJobToStream(const TMPEGEncodeJob& job, TStream& stream, bool textForm);
// Built whole first; an output that is one of this process's open inputs raises EFCreateError.
void SaveEncodeJobToFile(const TMPEGEncodeJob& job, const std::string& fileName, bool textForm);
