// The readers behind a job's first source, as the data reader and the drivers open them: the
// video reader with the job's top-field-first flag and source range, the audio reader with its
// range at the video's frame rate, the delivered video format, and the inverse-telecine read of
// one output frame through its list.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/job/EncodeJob.h"
#include "Library/job/ImageArrange.h"
#include "Library/source/MediaReaders.h"

// A new reader for the source's file (unopened when the name is empty); ranges from the source's
// settings over the reader's own format. Raises what TVideoReader raises.
std::unique_ptr<TVideoReader> CreateVideoReader(const TMPEGEncodeJob_Source_Video& source);
std::unique_ptr<TAudioReader> CreateAudioReader(const TMPEGEncodeJob_Source_Audio& source,
                                                long double videoFrameRate);

// The job's view of a reader's formats (invalid when the reader did not open).
TJobVideoFormat JobVideoFormatOf(const TVideoReader& reader);
TJobAudioFormat JobAudioFormatOf(const TAudioReader& reader);

// The source's format with the frame rate as the job delivers it (inverse telecine, field-rate
// deinterlace, 3:2 pull-down). Raises EVideoError "Invalid video source" when the file does not
// open.
TVideoFormat GetVideoFormat(const TMPEGEncodeJob_Source_Video& source,
                            bool applyInverseTelecineWhenEnabled);

// Output frame n of an inverse-telecine list: the field picture of its entry (a repeat entry
// shows the nearest earlier entry that is not one). False outside the list or when unreadable.
bool ReadDeinterlaceExFrame(const TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                            TVideoReader& reader, TDIB& picture, bool raw, int64_t outputFrame);

// ArrangeSourceImage's resizer over the filter library's rectangle resizer (smooth kernels).
void JobArrangeResizer(TDIB& destination, const TArrangeRect& destRect, const TDIB& source,
                       const TArrangeRect& sourceRect, bool interlaced);
