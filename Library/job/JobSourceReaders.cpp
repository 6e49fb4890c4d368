/*
 * Opens a job's video or audio source as a reader and limits it to the ranges the job asks for.
 * The reader's format is copied into the job's own format record, the range builder works from
 * that record, and its list is converted back to the reader's range type. The remaining functions
 * query a source's delivered format, read one listed field picture, and pass a rectangle resize on
 * to the filter code.
 */
#include "Library/job/JobSourceReaders.h"

#include "Library/filter/Resizer.h"

namespace {

std::vector<TSourceRange> ToReaderRanges(const TJobSourceRangeList& list) {
    std::vector<TSourceRange> out;
    out.reserve(list.size());
    for (const TJobSourceRange& r : list) out.push_back({r.First, r.Last});
    return out;
}

}  // namespace

TJobVideoFormat JobVideoFormatOf(const TVideoReader& reader) {
    TJobVideoFormat format;
    const TVideoFormat& f = reader.Format();
    // The other fields are copied even when this is false, so test Valid before relying on them.
    format.Valid = f.Opened && f.CanRead;
    format.FrameRate = f.FrameRate;
    format.FirstFrame = f.FirstFrame;
    format.LastFrame = f.LastFrame;
    return format;
}

TJobAudioFormat JobAudioFormatOf(const TAudioReader& reader) {
    TJobAudioFormat format;
    const TAudioFormat& f = reader.Format();
    format.Valid = f.Opened && f.CanRead;
    format.WaveFormat.wFormatTag = f.FormatTag;
    format.WaveFormat.nChannels = f.Channels;
    format.WaveFormat.nSamplesPerSec = f.SamplesPerSec;
    format.WaveFormat.nAvgBytesPerSec = f.AvgBytesPerSec;
    format.WaveFormat.nBlockAlign = f.BlockAlign;
    format.WaveFormat.wBitsPerSample = f.BitsPerSample;
    // No extra format bytes follow the structure.
    format.WaveFormat.cbSize = 0;
    format.FirstSample = f.FirstSample;
    format.LastSample = f.LastSample;
    return format;
}

std::unique_ptr<TVideoReader> CreateVideoReader(const TMPEGEncodeJob_Source_Video& source) {
    auto reader = std::make_unique<TVideoReader>(source.SourceFileName, 0);
    reader->TopFieldFirst = source.TopFieldFirst;
    // A file that did not open still yields a reader, just without ranges; callers must check
    // Format().Opened.
    if (reader->Format().Opened)
        reader->SetSourceRangeList(
            ToReaderRanges(BuildVideoSourceRangeList(source.SourceRange, JobVideoFormatOf(*reader))));
    return reader;
}

std::unique_ptr<TAudioReader> CreateAudioReader(const TMPEGEncodeJob_Source_Audio& source,
                                                long double videoFrameRate) {
    auto reader = std::make_unique<TAudioReader>(source.SourceFileName, 0);
    if (reader->Format().Opened)
        reader->SetSourceRangeList(ToReaderRanges(BuildAudioSourceRangeList(
            source.SourceRange, JobAudioFormatOf(*reader), videoFrameRate)));
    return reader;
}

TVideoFormat GetVideoFormat(const TMPEGEncodeJob_Source_Video& source,
                            bool applyInverseTelecineWhenEnabled) {
    TVideoFormat format;
    try {
        TVideoReader reader(source.SourceFileName, 0);
        format = reader.Format();
    } catch (const EVideoError&) {
        // Only EVideoError gets this uniform message; other exception types pass through
        // unchanged.
        throw EVideoError("Invalid video source");
    }
    // Construction can finish without opening the file, so a missing exception is not enough.
    if (!format.Opened) throw EVideoError("Invalid video source");
    // Only the rate becomes the delivered one; the frame bounds stay those of the file.
    format.FrameRate = source.DeliveredFrameRate(format.FrameRate, applyInverseTelecineWhenEnabled);
    return format;
}

bool ReadDeinterlaceExFrame(const TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                            TVideoReader& reader, TDIB& picture, bool raw, int64_t outputFrame) {
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry entry;
    // False means either no entry for this frame, with the picture untouched, or a failed field
    // read below.
    if (!list.PictureEntry(outputFrame, entry)) return false;
    return reader.ReadFieldFrame(entry.DeinterlaceType, picture, raw, entry.FieldPosition);
}

void JobArrangeResizer(TDIB& destination, const TArrangeRect& destRect, const TDIB& source,
                       const TArrangeRect& sourceRect, bool interlaced) {
    filter::ResizeDIBRect(destination, source,
                          {destRect.Left, destRect.Top, destRect.Right, destRect.Bottom},
                          interlaced, true,
                          {sourceRect.Left, sourceRect.Top, sourceRect.Right, sourceRect.Bottom});
}
