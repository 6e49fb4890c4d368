/*
 * Delivers the output frames and sound of an encode job, converted from its first source. The
 * constructor creates the readers, copies the job's settings into a video filter and works out
 * frame counts and rates; StartReading opens the readers and may start a prefetch thread. A video
 * request maps the output frame to a source frame, reads it with its neighbours through small
 * caches, filters it, fits it to the output size and adds the encoding hints set for that frame.
 * Audio is read directly or through a resampler, then given volume and fades. readingLock_
 * serialises video and audio reads, which share the readers and their state.
 */
#include "Library/job/JobDataReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/job/VideoThreadReader.h"

// Read when SetOutputWaveFormat builds a resampler; a later change has no effect on one already in
// use.
bool ResamplerInternalHighQualityMode = false;

TMPEGEncodeJob_DataReader_FrameRecord::TMPEGEncodeJob_DataReader_FrameRecord() = default;
TMPEGEncodeJob_DataReader_FrameRecord::~TMPEGEncodeJob_DataReader_FrameRecord() = default;
TMPEGEncodeJob_DataReader_FrameRecord::TMPEGEncodeJob_DataReader_FrameRecord(
    TMPEGEncodeJob_DataReader_FrameRecord&&) noexcept = default;
TMPEGEncodeJob_DataReader_FrameRecord& TMPEGEncodeJob_DataReader_FrameRecord::operator=(
    TMPEGEncodeJob_DataReader_FrameRecord&&) noexcept = default;

void TMPEGEncodeJob_DataReader_FrameRecord::Reset() { *this = TMPEGEncodeJob_DataReader_FrameRecord(); }

// Picture is not copied, so this record keeps its own. A new hint field has to be added here by
// hand, or it is lost when hints pass between records.
void TMPEGEncodeJob_DataReader_FrameRecord::CopyHintsFrom(
    const TMPEGEncodeJob_DataReader_FrameRecord& o) {
    FrameIndex = o.FrameIndex;
    ForcePictType = o.ForcePictType;
    PictType = o.PictType;
    StillImage = o.StillImage;
    FrameQuality = o.FrameQuality;
    NewGroup = o.NewGroup;
    ChangeRate = o.ChangeRate;
    RateMode = o.RateMode;
    AvgBitRate = o.AvgBitRate;
    MaxBitRate = o.MaxBitRate;
    ForceQualityPB = o.ForceQualityPB;
    QualityFactorP = o.QualityFactorP;
    QualityFactorB = o.QualityFactorB;
    ForceMinBitRate = o.ForceMinBitRate;
    MinBitRate = o.MinBitRate;
    ForceQuantizeMatrix = o.ForceQuantizeMatrix;
    QuantizeMatrix_Intra = o.QuantizeMatrix_Intra;
    QuantizeMatrix_NonIntra = o.QuantizeMatrix_NonIntra;
    ForceMotionSearchType = o.ForceMotionSearchType;
    MotionSearchType = o.MotionSearchType;
    std::copy(std::begin(o.DiffStats), std::end(o.DiffStats), DiffStats);
}

namespace {

[[noreturn]] void RaiseReaderError(const std::string& message) {
    throw EMPEGEncodeJobDataReaderError(message);
}

// The pattern must contain %s: without it find returns npos and replace throws out_of_range
// instead of giving a message.
std::string FormatName(const char* pattern, const std::string& name) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, name);
    return text;
}

// Holds a cache entry for the scope, so every path releases it.
struct CacheRef {
    explicit CacheRef(TImageCacheItem* entry) : item(entry) {}
    ~CacheRef() { TImageCacheItem::Release(item); }
    // A copy would release the same cache entry a second time.
    CacheRef(const CacheRef&) = delete;
    CacheRef& operator=(const CacheRef&) = delete;
    TImageCacheItem* operator->() const { return item; }
    TImageCacheItem* item;
};

// Whether the arrangement paints masked edges into its source picture.
bool MasksPaint(const TMPEGEncodeJob_Source_Video_Clipping& c) {
    // These must stay the same conditions under which ArrangeSourceImage paints its bands.
    // ReadFiltered relies on them before lending out a cached picture, which would otherwise go
    // out without its masks.
    return c.Enabled && ((c.LeftMask && c.Left > 0) || (c.RightMask && c.Right > 0) ||
                         (c.TopMask && c.Top > 0) || (c.BottomMask && c.Bottom > 0));
}

bool SameWaveFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample &&
           a.cbSize == b.cbSize;
}

// Rate and channels of a stored format block (a WAVEFORMATEX as the file keeps it).
bool StoredRateAndChannels(const std::vector<uint8_t>& block, uint32_t& rate, uint16_t& channels) {
    // The fields up to the bit depth take 16 bytes; a shorter block leaves both outputs untouched.
    if (block.size() < 16) return false;
    channels = static_cast<uint16_t>(block[2] | block[3] << 8);
    // Little-endian whatever the host: bytes 44 AC 00 00 in hex give 44100. The last byte is
    // widened to unsigned first, since shifting a large one by 24 would overflow a signed int.
    rate = static_cast<uint32_t>(block[4] | block[5] << 8 | block[6] << 16 |
                                 static_cast<uint32_t>(block[7]) << 24);
    return true;
}

// Fixed-point gains in 1/4096; the products are formed in 64 bits.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

// Asking for data for the encoder also switches on scene change detection. The order of the steps
// matters: the readers supply the formats, the formats give the frame counts and rates, and the
// filter and audio set-up work from those. Unsupported settings end in an exception.
TMPEGEncodeJob_DataReader::TMPEGEncodeJob_DataReader(TMPEGEncodeJob& Job, uint8_t OutputType,
                                                     uint8_t Flags)
    : job_(Job),
      flags_(static_cast<uint8_t>((Flags & kDataReaderForEncoder) ? Flags | kDataReaderSceneChange
                                                                 : Flags)) {
    TMPEGEncodeJob_Source& source = job_.SourceList.at(0);
    TMPEGEncodeJob_Source_Video& video = source.Video;
    const uint8_t flags = flags_.load();
    const bool wantVideo = flags & kDataReaderVideo;
    const bool wantAudio = flags & kDataReaderAudio;

    // Both readers are created even when one kind of data is wanted, because the audio reader
    // takes the video frame rate and GetEncodeInfo needs both formats.
    videoReader_ = CreateVideoReader(video);
    if (wantVideo) videoDemux_ = videoReader_->Demux();
    audioReader_ = CreateAudioReader(source.Audio, videoReader_->Format().FrameRate);
    if (wantAudio) audioDemux_ = audioReader_->Demux();

    TJobEncodeInfo info;
    job_.GetEncodeInfo(JobVideoFormatOf(*videoReader_), JobAudioFormatOf(*audioReader_), info);
    sourceFrameCount_ = info.SourceFrameCount;
    videoFrameCount_ = info.VideoFrameCount;
    sourceFrameRate_ = info.SourceFrameRate;
    outputFrameCount_ = info.OutputFrameCount;
    outputFrameRate_ = info.OutputFrameRate;
    sourceWaveFormat_ = info.SourceWaveFormat;
    outputWaveFormat_ = info.OutputWaveFormat;

    if (wantVideo) {
        job_.MPEG().GetVideoEncodeConfig(videoConfig_);
        // The field order of the source replaces the one in the encoder settings, so that encoder
        // and filter agree.
        videoConfig_.TopFieldFirst = video.TopFieldFirst;
        scratchCache_ = std::make_unique<TImageCache>(1);
        workCache_ = std::make_unique<TImageCache>(1);
        filter_ = std::make_unique<TVideoFilter>();
        TVideoFilter& f = *filter_;
        if (video.EnableNoiseReduction) {
            f.SetNoiseReduction(video.NoiseReduction);
            f.SetNoiseReductionRange(video.NoiseReductionRange);
            f.SetNoiseReduction3D(video.NoiseReduction3D);
            f.SetNoiseReduction3DHiCQ(video.NoiseReduction3DHiCQ);
        } else {
            // The filter is given zero strengths here, so a disabled setting cannot leave its
            // stored strength in force.
            f.SetNoiseReduction(0);
            f.SetNoiseReduction3D(0);
        }
        if (video.EnableEdgePower) {
            f.SetEdgePowerX(video.EdgePowerX);
            f.SetEdgePowerY(video.EdgePowerY);
            f.SetEdgePowerField(video.EdgePowerField);
        } else {
            f.SetEdgePowerX(0);
            f.SetEdgePowerY(0);
        }
        f.Deinterlace = video.EnableDeinterlace ? video.Deinterlace : VideoFilter_Deinterlace_None;
        f.InterlaceImage = video.InterlaceImage;
        f.TopFieldFirst = video.TopFieldFirst;

        bool measure = video.AutoForceIPict;
        if ((!video.EnableForceIPict && videoConfig_.GOP_P_FrameCount <= 0 &&
             videoConfig_.GOP_B_FrameCount <= 0) ||
            videoConfig_.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR ||
            videoConfig_.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CQ)
            measure = false;
        if (!(flags_.load() & kDataReaderSceneChange)) measure = false;
        f.MeasureDifferences = measure;

        const TMPEGEncodeJob_Source_Video_ColorCorrection& cc = video.ColorCorrection;
        f.SetColorCorrectionEnabled(cc.Enabled || cc.EnableCustom);
        // The simple settings win over the custom list when both are on.
        if (cc.Enabled) {
            TVideoFilter_ColorCorrection easy;
            easy.Enabled = true;
            easy.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_Easy;
            easy.Method = VideoFilter_ColorCorrection_Method_Easy;
            easy.Values[0] = cc.Brightness;
            easy.Values[1] = cc.Contrast;
            easy.Values[2] = cc.Gamma;
            easy.Values[3] = cc.RedContrast;
            easy.Values[4] = cc.BlueContrast;
            f.SetColorCorrectionList({easy});
        } else if (cc.EnableCustom) {
            TVideoFilter_ColorCorrectionList list;
            cc.Customs.GetFilterList(list);
            f.SetColorCorrectionList(list);
        }
        f.SetGhostReductionEnabled(video.EnableGhostReduction);
        TVideoFilter_GhostReductionList ghosts;
        video.GhostReduction.GetFilterList(ghosts);
        f.SetGhostReductionList(ghosts);

        const bool fieldRate = video.EnableDeinterlace &&
                               TMPEGEncodeJob_Source_Video::IsFieldRateDeinterlace(video.Deinterlace);
        if (fieldRate) {
            if (video.DeinterlaceEx.IsActive())
                RaiseReaderError(
                    FormatName("You can not use %s with Inverse telecine at the same time.",
                               DeinterlaceTypeName(video.Deinterlace)));
            // The reader makes the field pictures itself.
            f.Deinterlace = VideoFilter_Deinterlace_None;
            // Such a deinterlacer makes a picture from each field, so 100 frames at 25 per second
            // become 199 pictures at 50. From here on source frame numbers count these pictures,
            // which is why ApplyHints doubles the numbers in its list.
            sourceFrameRate_ *= 2;
            videoFrameCount_ = 2 * videoFrameCount_ - 1;
        }
        if (video.Enable32Pulldown) {
            if (fieldRate)
                RaiseReaderError(FormatName("3:2 pulldown and %s can not be used at the same time.",
                                            DeinterlaceTypeName(video.Deinterlace)));
            // Four frames become five pictures: 23.976 per second turns into 29.97, and 100 frames
            // give 125 - 1 = 124 pictures.
            sourceFrameRate_ *= 1.25L;
            videoFrameCount_ = static_cast<int64_t>(videoFrameCount_ * 1.25L) - 1;
            // A mixed picture holds two filtered frames at once, so two entries are the least that
            // will do.
            pulldownCache_ = std::make_unique<TImageCache>(2);
        }
        // Room for the current frame and the neighbours the filter asks for, all held at the same
        // time. The counts are read after the filter has its settings.
        neighbourCache_ =
            std::make_unique<TImageCache>(f.GetPrevFrameCount() + f.GetNextFrameCount() + 1);
    }
    if (wantAudio) job_.MPEG().GetAudioEncodeConfig(audioConfig_);
    job_.MPEG().GetSystemEncodeConfig(systemConfig_);

    // The job's own format is set first, which also supplies the bit depth. A format stored for
    // AVI or WAVE output then replaces just the rate and channels.
    SetOutputWaveFormat(outputWaveFormat_);
    uint32_t rate = 0;
    uint16_t channels = 0;
    if ((OutputType == MPEGEncodeJob_OutputFileType_AVI &&
         StoredRateAndChannels(job_.OutputConfig_AVI.AudioFormat, rate, channels)) ||
        (OutputType == MPEGEncodeJob_OutputFileType_WAVE &&
         StoredRateAndChannels(job_.OutputConfig_Wave.Format, rate, channels)))
        SetOutputWaveFormat(rate, channels);
}

// The prefetch thread works on this object, so it has to go before the members are destroyed.
TMPEGEncodeJob_DataReader::~TMPEGEncodeJob_DataReader() { StopPrefetch(); }

void TMPEGEncodeJob_DataReader::StartReading(bool Prefetch, int32_t VideoFetchSize,
                                             int64_t StartFrame, bool CheckMemory,
                                             int32_t /*AudioFetchSize*/,
                                             TMPEGBaseVideoEncoder* Encoder) {
    // An earlier worker is stopped before the readers are opened again under it. If no new one is
    // made, ReadVideoFrame reads each frame on demand.
    StopPrefetch();
    videoReader_->Open();
    audioReader_->Open();
    std::lock_guard lock(readingLock_);
    if (Prefetch && VideoFetchSize > 0) {
        prefetchThread_.reset();
        prefetchThread_ = std::make_unique<TVideoThreadReader>(*this, Encoder, VideoFetchSize,
                                                               CheckMemory, StartFrame);
    }
}

// Guarded by a lock of its own and not by readingLock_, so a ReadFrameRecord running on another
// thread can still get its lock and finish.
void TMPEGEncodeJob_DataReader::StopPrefetch() {
    std::lock_guard lock(prefetchLock_);
    prefetchThread_.reset();
}

void TMPEGEncodeJob_DataReader::StopReading() {
    StopPrefetch();
    videoReader_->Close();
    audioReader_->Close();
}

// ReadVideoFrame tests this flag under the same lock, so detection stops cleanly between two
// frames.
void TMPEGEncodeJob_DataReader::DisableSceneChangeDetect() {
    std::lock_guard lock(readingLock_);
    if (filter_) filter_->MeasureDifferences = false;
}

int64_t TMPEGEncodeJob_DataReader::MapOutputFrame(int64_t o) const {
    int64_t s;
    // Output and source frames then run one to one, whatever the two rates say.
    if (job_.SourceList.at(0).Video.NoConvertFrameRate) {
        s = o;
    } else {
        const long double r = sourceFrameRate_ / outputFrameRate_;
        const long double up = sourceFrameRate_ / outputFrameRate_;
        const long double down = outputFrameRate_ / sourceFrameRate_;
        // True when one rate is a whole multiple of the other, or up to 0.01 above it. Truncation
        // then repeats or drops frames evenly: 25 to 50 per second maps outputs 0, 1, 2, 3 to 0,
        // 0, 1, 1, where rounding would give 0, 1, 1, 2. Other ratios take the nearest frame: at
        // 25 to 29.97, outputs 3 and 4 both show frame 3.
        const bool whole = (up - std::trunc(up)) < 0.01L || (down - std::trunc(down)) < 0.01L;
        if (std::fabs(sourceFrameRate_ - outputFrameRate_) >= 1 && whole)
            s = static_cast<int64_t>(std::trunc(o * r));
        else
            s = static_cast<int64_t>(std::llroundl(r * o));
    }
    // Output past the end repeats the last frame. With no frames at all the first clamp gives -1
    // and the second brings it back to 0.
    if (s >= videoFrameCount_) s = videoFrameCount_ - 1;
    if (s < 0) s = 0;
    return s;
}

// Inverse telecine is tried first, then field-rate deinterlacing, then a plain read. The first two
// yield whole pictures, so interlaced is cleared for them; it tells the caller whether the two
// fields still need separate treatment.
bool TMPEGEncodeJob_DataReader::ReadSource(TDIB& picture, int64_t s, bool& interlaced) {
    const TMPEGEncodeJob_Source_Video& video = job_.SourceList.at(0).Video;
    interlaced = video.InterlaceImage;
    if (s < 0 || !videoReader_->Format().Opened) return false;
    if (video.DeinterlaceEx.IsActive()) {
        const bool read = ReadDeinterlaceExFrame(video.DeinterlaceEx, *videoReader_, picture, false, s);
        if (read) interlaced = false;
        return read;
    }
    if (video.EnableDeinterlace && TMPEGEncodeJob_Source_Video::IsFieldRateDeinterlace(video.Deinterlace)) {
        interlaced = false;
        return videoReader_->ReadFieldFrame(video.Deinterlace, picture, false, s);
    }
    return videoReader_->ReadFrame(picture, s);
}

// Produces source frame s filtered and fitted to the output. The result goes into destination, or,
// if shared is given and nothing would change the pixels, *shared receives the cache entry itself
// and destination is left alone. Returns false when the frame could not be read; destination then
// holds a black picture put through the same steps.
bool TMPEGEncodeJob_DataReader::ReadFiltered(TDIB& destination, int64_t s, bool& interlaced,
                                             int32_t diffStats[3], TImageCacheItem** shared) {
    const TMPEGEncodeJob_Source_Video& video = job_.SourceList.at(0).Video;
    TVideoFilter& f = *filter_;
    CacheRef work(workCache_->AcquireFree());
    CacheRef current(neighbourCache_->Acquire(s));
    // Reads a picture only if the entry does not hold it yet. A failed read leaves Empty set, so
    // the next request tries again. Tag remembers whether the picture is interlaced, since a later
    // hit does not go through ReadSource.
    auto fill = [&](TImageCacheItem* item, int64_t index) {
        if (!item->Empty) return;
        bool itemInterlaced = false;
        item->Empty = !ReadSource(item->Picture(), index, itemInterlaced);
        item->Tag = itemInterlaced ? 1 : 0;
    };
    TVideoFilter_ProcessRequest request;
    request.Frame = s;
    request.Deinterlace = f.Deinterlace;
    f.GetNeighbourNeeds(request);
    CacheRef previous(request.NeedsPrevious && s > 0 ? neighbourCache_->Acquire(s - 1) : nullptr);
    if (previous.item) {
        fill(previous.item, s - 1);
        if (!previous->Empty) request.Previous = &previous->Picture();
    }
    // The fills run in the order s - 1, s, s + 1, so the source is read forwards.
    fill(current.item, s);
    const bool filtering = !(flags_.load() & kDataReaderFiltersOff);
    // The same aspect number means different things in MPEG-1 and MPEG-2, so the stream type picks
    // the table.
    const long double destAspect =
        videoConfig_.StreamType == MPEGVideoEncoder_StreamType_MPEG2
            ? MPEG2PixelAspectRatio(videoConfig_.Width, videoConfig_.Height, videoConfig_.AspectRatio)
            : MPEG1PixelAspectRatio(videoConfig_.Width, videoConfig_.Height, videoConfig_.AspectRatio);
    // A picture that the filters only measure and that the arrangement would pass on whole is
    // lent to the caller as the cache holds it, instead of being copied out of the cache.
    if (shared && !current->Empty && current->Picture().BitCount() == 24 &&
        (!filtering || f.KeepsPixels(request)) && !MasksPaint(video.Clipping)) {
        const TDIB& picture = current->Picture();
        const bool pictureInterlaced =
            current->Tag != 0 && f.Deinterlace == VideoFilter_Deinterlace_None;
        const long double aspect = GetPixelAspectRatio(picture.Width(), picture.Height(),
                                                       static_cast<int32_t>(video.AspectRatio));
        const TArrangePlan plan = PlanSourceArrangement(
            videoConfig_.Width, videoConfig_.Height, video.Clipping, video.Clipping.Enabled,
            video.ImageArrange, static_cast<double>(aspect), pictureInterlaced, picture.Width(),
            picture.Height(), static_cast<double>(destAspect));
        // Only a Copy plan leaves the pixels as they are. With any other plan the code falls
        // through to the normal path below.
        if (plan.Action == TArrangePlan::Copy) {
            CacheRef next(request.NeedsNext ? neighbourCache_->Acquire(s + 1) : nullptr);
            if (next.item && s + 1 < videoFrameCount_) {
                fill(next.item, s + 1);
                if (!next->Empty) request.Next = &next->Picture();
            }
            f.InterlaceImage = current->Tag != 0;
            // -1 stands for a difference that was not measured; it stays when the filters are off.
            diffStats[0] = -1;
            diffStats[1] = -1;
            diffStats[2] = 0;
            if (filtering) {
                f.Process(current->Picture(), request);
                diffStats[0] = request.DiffPrevious;
                diffStats[1] = request.DiffNext;
                diffStats[2] = request.CellArea;
            }
            // The caller gets a second reference to the entry, because current gives up its own
            // when this function returns. The caller has to release it.
            interlaced = pictureInterlaced;
            *shared = neighbourCache_->Acquire(s);
            return true;
        }
    }
    bool read = false;
    TDIB& scratch = work->Picture();
    if (current->Empty) {
        scratch.SetSize(videoConfig_.Width, videoConfig_.Height, 24);
        FillPicture(scratch, 0);
        interlaced = video.InterlaceImage;
    } else {
        // Works on a copy, because the filter and the masks alter the pixels while the cached
        // picture is still needed as a neighbour of the next frame.
        scratch.Assign(current->Picture());
        interlaced = current->Tag != 0;
        read = true;
    }
    CacheRef next(request.NeedsNext ? neighbourCache_->Acquire(s + 1) : nullptr);
    // At the last frame nothing is read past the end, and request.Next stays unset.
    if (next.item && s + 1 < videoFrameCount_) {
        fill(next.item, s + 1);
        if (!next->Empty) request.Next = &next->Picture();
    }
    f.InterlaceImage = interlaced;
    diffStats[0] = -1;
    diffStats[1] = -1;
    diffStats[2] = 0;
    if (filtering) {
        f.Process(scratch, request);
        diffStats[0] = request.DiffPrevious;
        diffStats[1] = request.DiffNext;
        diffStats[2] = request.CellArea;
    }
    // The filter has joined the fields, so the picture is scaled as a whole. This must follow
    // Process, which needs to know how the picture came in.
    if (f.Deinterlace != VideoFilter_Deinterlace_None) interlaced = false;

    const long double sourceAspect =
        GetPixelAspectRatio(scratch.Width(), scratch.Height(), static_cast<int32_t>(video.AspectRatio));
    ArrangeSourceImage(destination, videoConfig_.Width, videoConfig_.Height, video.Clipping,
                       video.Clipping.Enabled, video.ImageArrange, static_cast<double>(sourceAspect),
                       interlaced, scratch, static_cast<double>(destAspect), JobArrangeResizer,
                       true);  // the work picture is taken afresh for every frame
    return read;
}

// Applies the first list entry for source frame s to the record of output frame o; later entries
// for the same frame are ignored.
void TMPEGEncodeJob_DataReader::ApplyHints(TMPEGEncodeJob_DataReader_FrameRecord& record,
                                           int64_t o, int64_t s) {
    const TMPEGEncodeJob_Source_Video& video = job_.SourceList.at(0).Video;
    if (!video.EnableForceIPict) return;
    // List entries count source frames, while s counts field pictures when those are in use: the
    // entry for frame 10 then belongs to s = 20.
    const int64_t step =
        video.EnableDeinterlace && TMPEGEncodeJob_Source_Video::IsFieldRateDeinterlace(video.Deinterlace)
            ? 2
            : 1;
    const TMPEGEncodeJob_Source_Video_ForceIPict& list = video.ForceIPict;
    for (int i = 0; i < list.Count(); ++i) {
        const TMPEGEncodeJob_Source_Video_ForceIPictItem& e = list.Items(i);
        if (static_cast<int64_t>(e.FrameNumber) * step != s) continue;
        if (e.ForcePictType) {
            // The output frame before this one showed the same source frame, so this is a repeat
            // and becomes a B picture instead of a second forced one. At 25 to 50 per second,
            // outputs 20 and 21 both show frame 10: output 20 takes the entry's type, 21 a B.
            if (o > 0 && MapOutputFrame(o - 1) == s) {
                // A repeated picture.
                record.ForcePictType = true;
                record.PictType = MPEGVideoEncoder_PictType_B;
                if (e.IPStillImage) record.StillImage = true;
            } else {
                record.ForcePictType = true;
                record.PictType = e.PictType;
                record.StillImage = e.IPStillImage;
                record.NewGroup = e.NewGroup;
                if (e.BitRate > 0 &&
                    videoConfig_.RateControlMode == MPEGVideoEncoder_RateControlMode_VBR_Manual) {
                    record.PictType = MPEGVideoEncoder_PictType_I;
                    record.StillImage = false;
                    record.ChangeRate = true;
                    record.RateMode = e.BitRateType;
                    record.AvgBitRate = record.MaxBitRate = e.BitRate;
                    record.ForceQualityPB = e.ForceQualityPB;
                    // Quality is a percentage change turned into a divisor: 25 gives 1 / 1.25 =
                    // 0.8. The floor of 0.01 keeps -100 from dividing by zero and limits the
                    // factor to 100.
                    record.QualityFactorP = 1.0 / std::max(0.01, e.Quality_P / 100 + 1);
                    record.QualityFactorB = 1.0 / std::max(0.01, e.Quality_B / 100 + 1);
                    record.ForceMinBitRate = e.ForceMinBitRate;
                    record.MinBitRate = e.MinBitRate;
                }
            }
        }
        // The settings from here on apply to repeated pictures and to entries that force no
        // picture type as well.
        if (e.FrameQuality > 0) record.FrameQuality = e.FrameQuality;
        if (e.ForceQuantizeMatrix) {
            record.ForceQuantizeMatrix = true;
            record.QuantizeMatrix_Intra = e.QuantizeMatrix_Intra;
            record.QuantizeMatrix_NonIntra = e.QuantizeMatrix_NonIntra;
        }
        if (e.ForceMotionSearchType) {
            record.ForceMotionSearchType = true;
            record.MotionSearchType = e.MotionSearchType;
        }
        return;
    }
}

void TMPEGEncodeJob_DataReader::ReadPulldown(TMPEGEncodeJob_DataReader_FrameRecord& record,
                                             int64_t s) {
    // Main source frame for each of the five pictures made from four frames. Pictures 1 and 2 of a
    // group also take one field from the frame after it, so frames 0 to 3 give 0, 0+1, 1+2, 2, 3.
    // For s = 7, k is 2 and p is 4 + 1 = 5, mixed with frame 6.
    static constexpr int64_t kPrimary[5] = {0, 0, 1, 2, 3};
    const TMPEGEncodeJob_Source_Video& video = job_.SourceList.at(0).Video;
    const int64_t k = s % 5;
    const int64_t p = (s / 5) * 4 + kPrimary[k];
    // Adjacent pictures share source frames, so filtered frames are kept and not filtered twice. A
    // failed read is marked Invalid and not tried again while the entry lasts. DiffStats is set
    // only on a real read; on a cache hit the record keeps what it had.
    auto take = [&](int64_t index) {
        TImageCacheItem* item = pulldownCache_->Acquire(index);
        if (item->Empty) {
            item->Empty = false;
            bool interlaced = false;
            int32_t stats[3];
            item->Invalid = !ReadFiltered(item->Picture(), index, interlaced, stats);
            std::copy(stats, stats + 3, record.DiffStats);
        }
        return item;
    };
    CacheRef primary(take(p));
    TDIB& out = *record.Picture;
    // Copied, because the second field is written over it below and the cached frame must stay
    // whole.
    out.Assign(primary->Picture());
    if (k == 1 || k == 2) {
        CacheRef second(take(p + 1));
        const TDIB& other = second->Picture();
        if (!second->Invalid && other.Width() == out.Width() && other.Height() == out.Height() &&
            other.BitCount() == out.BitCount()) {
            // The later field comes from the next frame: the odd rows when the top field is first,
            // otherwise the even ones. If that frame is invalid or differs in size or depth, the
            // picture stays unmixed.
            const int parity = video.TopFieldFirst ? 1 : 0;
            const size_t rowBytes = static_cast<size_t>(out.Width()) * out.BitCount() / 8;
            for (int32_t y = parity; y < out.Height(); y += 2)
                std::memcpy(out.ScanLine(y), other.ScanLine(y), rowBytes);
        }
        return;
    }
    // Reached by unmixed pictures only. The list is matched against the source frame p, not
    // against the pulldown picture number s.
    if (!video.EnableForceIPict) return;
    const TMPEGEncodeJob_Source_Video_ForceIPict& list = video.ForceIPict;
    for (int i = 0; i < list.Count(); ++i) {
        const TMPEGEncodeJob_Source_Video_ForceIPictItem& e = list.Items(i);
        if (e.FrameNumber != p) continue;
        if (e.ForcePictType) {
            if (e.BitRate > 0 &&
                videoConfig_.RateControlMode == MPEGVideoEncoder_RateControlMode_VBR_Manual) {
                record.ForcePictType = true;
                record.PictType = MPEGVideoEncoder_PictType_I;
                record.ChangeRate = true;
                record.RateMode = e.BitRateType;
                record.AvgBitRate = record.MaxBitRate = e.BitRate;
                record.ForceQualityPB = e.ForceQualityPB;
                record.QualityFactorP = 1.0 / std::max(0.01, e.Quality_P / 100 + 1);
                record.QualityFactorB = 1.0 / std::max(0.01, e.Quality_B / 100 + 1);
                record.ForceMinBitRate = e.ForceMinBitRate;
                record.MinBitRate = e.MinBitRate;
            } else {
                record.ForcePictType = true;
                record.PictType = e.PictType;
            }
        }
        if (e.FrameQuality > 0) record.FrameQuality = e.FrameQuality;
        if (e.ForceQuantizeMatrix) {
            record.ForceQuantizeMatrix = true;
            record.QuantizeMatrix_Intra = e.QuantizeMatrix_Intra;
            record.QuantizeMatrix_NonIntra = e.QuantizeMatrix_NonIntra;
        }
        if (e.ForceMotionSearchType) {
            record.ForceMotionSearchType = true;
            record.MotionSearchType = e.MotionSearchType;
        }
        return;
    }
}

void TMPEGEncodeJob_DataReader::ReadFrameRecord(TMPEGEncodeJob_DataReader_FrameRecord& record,
                                                TImageCacheItem** shared) {
    // Cleared before anything can return, so the caller may test it in every case. With 3:2
    // pulldown no picture is lent and it stays null.
    if (shared) *shared = nullptr;
    if (!(flags_.load() & kDataReaderVideo) || !record.Picture) return;
    record.ForcePictType = false;
    record.PictType = MPEGVideoEncoder_PictType_I;
    record.StillImage = false;
    record.FrameQuality = 1.0;
    // ReadVideoFrame already holds this lock when it calls here, so readingLock_ has to be a
    // recursive mutex.
    std::lock_guard lock(readingLock_);
    record.Picture->Clear();
    const int64_t s = MapOutputFrame(record.FrameIndex);
    currentSourceFrame_ = s;
    if (job_.SourceList.at(0).Video.Enable32Pulldown) {
        ReadPulldown(record, s);
    } else {
        bool interlaced = false;
        ReadFiltered(*record.Picture, s, interlaced, record.DiffStats, shared);
        ApplyHints(record, record.FrameIndex, s);
    }
}

void TMPEGEncodeJob_DataReader::ReadVideoFrame(TDIB* Picture,
                                               TMPEGEncodeJob_DataReader_FrameRecord& Record,
                                               int64_t FrameIndex) {
    // readingLock_ is not held while waiting for a prefetched frame, because reading that frame
    // needs the lock.
    if (prefetchThread_) {
        prefetchThread_->ReadPrefetchedFrame(Picture, Record, FrameIndex);
    } else {
        std::lock_guard lock(readingLock_);
        Record.Reset();
        Record.FrameIndex = FrameIndex;
        if (Picture) {
            Record.Picture = Picture;
            ReadFrameRecord(Record);
        } else {
            // The scratch entry's picture stays with the cache, readable until the next read.
            CacheRef scratch(scratchCache_ ? scratchCache_->AcquireFree() : nullptr);
            // Without video there is no scratch cache; Picture is then null and ReadFrameRecord
            // returns at once.
            Record.Picture = scratch.item ? &scratch->Picture() : nullptr;
            ReadFrameRecord(Record);
        }
    }
    std::lock_guard lock(readingLock_);
    // Detection runs here and not in ReadFrameRecord, so that sceneState_ follows the frames in
    // the order the caller asks for them. A detected change overrides the picture type that the
    // hints gave.
    if (filter_ && filter_->MeasureDifferences) {
        const TVideoFilter_SceneChangeStats stats{Record.DiffStats[0], Record.DiffStats[1],
                                                  Record.DiffStats[2]};
        if (DetectSceneChange(static_cast<int32_t>(FrameIndex), stats, 100, sceneState_)) {
            Record.ForcePictType = true;
            Record.PictType = MPEGVideoEncoder_PictType_I;
            Record.StillImage = false;
        }
    }
}

void TMPEGEncodeJob_DataReader::SetOutputWaveFormat(const WAVEFORMATEX& Format) {
    // Accepts PCM with one or two channels of 8 or 16 bits, and only if the derived fields add up:
    // 48000 Hz stereo at 16 bits needs a block of 4 bytes and 192000 bytes per second. A refused
    // format throws before any state has changed.
    const bool ok = Format.wFormatTag == 1 && (Format.nChannels == 1 || Format.nChannels == 2) &&
                    (Format.wBitsPerSample == 8 || Format.wBitsPerSample == 16) &&
                    Format.nBlockAlign == Format.nChannels * Format.wBitsPerSample / 8 &&
                    Format.nAvgBytesPerSec == static_cast<uint32_t>(Format.nBlockAlign) * Format.nSamplesPerSec;
    if (!ok) RaiseReaderError("This audio format is not supported.");
    std::lock_guard lock(readingLock_);
    resampler_.reset();
    outputWaveFormat_ = Format;
    // The sound is cut to the length of the video: 300 frames at 25 per second last 12 seconds, or
    // 576000 samples at 48000 Hz.
    outputSampleCount_ = static_cast<int64_t>(
        std::trunc(outputFrameCount_ / outputFrameRate_ * Format.nSamplesPerSec));
    // Equal formats are read straight from the source, without a resampler.
    if (audioReader_->Format().Opened && !SameWaveFormat(sourceWaveFormat_, outputWaveFormat_)) {
        if (ResamplerInternalHighQualityMode)
            resampler_ = std::make_unique<TPCMAudioResampler_ResampleDLL>(
                sourceWaveFormat_, audioReader_->TotalSamples(), outputWaveFormat_, false);
        else
            resampler_ = std::make_unique<TPCMAudioResampler_ACM>(
                sourceWaveFormat_, audioReader_->TotalSamples(), outputWaveFormat_);
        // The resampler pulls its input through this callback, so it runs inside ReadAudio. It
        // holds a pointer to this object, which must stay where it is.
        resampler_->OnRead = [this](TPCMAudioResampler*, int32_t count, int64_t position,
                                    int32_t blockAlign, void* buffer, int32_t& done) {
            done = static_cast<int32_t>(audioReader_->ReadSamples(
                position, buffer, static_cast<int64_t>(count) * blockAlign, count));
        };
    }
    const TMPEGEncodeJob_Source_Audio_Effect& effect = job_.SourceList.at(0).Audio.Effect;
    if (effect.EnableFadeIn)
        fadeInLength_ = static_cast<int64_t>(std::trunc(effect.FadeInTime / 1000.0L * Format.nSamplesPerSec));
    // Fade times are in milliseconds: 500 at 48000 Hz is 24000 samples. A fade longer than the
    // sound gives a negative start, and the sound then begins with the fade already under way.
    if (effect.EnableFadeOut) {
        fadeOutLength_ = static_cast<int32_t>(std::trunc(effect.FadeOutTime / 1000.0L * Format.nSamplesPerSec));
        fadeOutStart_ = outputSampleCount_ - fadeOutLength_;
    }
}

void TMPEGEncodeJob_DataReader::SetOutputWaveFormat(uint32_t SampleRate, uint16_t Channels) {
    // The bit depth of the current output format is kept, and the result passes the same checks as
    // a format given in full.
    WAVEFORMATEX format;
    SetPCMWaveFormat(format, SampleRate, outputWaveFormat_.wBitsPerSample, Channels);
    SetOutputWaveFormat(format);
}

// Works in place on 16-bit samples; other depths pass unchanged. position is the sample number in
// the whole output, so the fades come out the same however ReadAudio splits the request.
void TMPEGEncodeJob_DataReader::ApplyEffects(uint8_t* buffer, int64_t frames,
                                             int64_t position) const {
    const TMPEGEncodeJob_Source_Audio_Effect& effect = job_.SourceList.at(0).Audio.Effect;
    if (!effect.Enabled || outputWaveFormat_.wBitsPerSample != 16) return;
    const int channels = outputWaveFormat_.nChannels;
    auto* samples = reinterpret_cast<int16_t*>(buffer);
    if (effect.EnableVolume && (channels == 1 || channels == 2)) {
        const int64_t g = std::llroundl(effect.Volume * 4096);
        for (int64_t i = 0; i < frames * channels; ++i) {
            const int64_t product = samples[i] * g;
            // Stereo rounds to the nearest value and mono cuts toward zero: a sample of 3 at half
            // volume gives 2 in stereo and 1 in mono. Clamp16 stops loud samples from wrapping
            // round.
            if (channels == 2)
                samples[i] = Clamp16((product + (product < 0 ? -2048 : 2048)) / 4096);
            else
                samples[i] = Clamp16(product / 4096);
        }
    }
    if (position < fadeInLength_) {
        const int64_t n = std::min(fadeInLength_ - position, frames);
        for (int64_t i = 0; i < n; ++i) {
            // The gain rises from 0 at the first sample to 2048, or one half, midway. It stays
            // below 4096, so the result needs no clamping.
            const int64_t gain = (position + i) * 4096 / fadeInLength_;
            for (int c = 0; c < channels; ++c) {
                int16_t& s = samples[i * channels + c];
                s = static_cast<int16_t>(s * gain / 4096);
            }
        }
    }
    if (fadeOutLength_ > 0 && position + frames > fadeOutStart_) {
        // first and end are the part of this buffer that lies inside the fade, counted from the
        // start of the buffer.
        const int64_t first = std::max<int64_t>(fadeOutStart_ - position, 0);
        const int64_t end = std::min<int64_t>(frames, fadeOutStart_ + fadeOutLength_ - position);
        for (int64_t i = first; i < end; ++i) {
            const int64_t t = (position + i - fadeOutStart_) * 4096 / fadeOutLength_;
            for (int c = 0; c < channels; ++c) {
                int16_t& s = samples[i * channels + c];
                s = static_cast<int16_t>(s * (4096 - t) / 4096);
            }
        }
    }
}

// Count, Position and the result are in sample blocks, one value for each channel, while
// BufferSize is in bytes. The result can be less than Count at the end of the output or when the
// buffer is smaller.
int64_t TMPEGEncodeJob_DataReader::ReadAudio(int64_t Count, void* Buffer, int64_t BufferSize,
                                             int64_t Position) {
    std::lock_guard lock(readingLock_);
    const int64_t align = outputWaveFormat_.nBlockAlign;
    if (align <= 0 || !Buffer) return 0;
    // A Position at or past the end leaves Count at zero or below, so the loop is skipped and 0
    // returned.
    if (Position + Count > outputSampleCount_) Count = outputSampleCount_ - Position;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t written = 0;
    const uint8_t silence = 0;  // zero bytes, as the drivers have always written
    while (Count > 0 && BufferSize >= align) {
        int64_t chunk = 0;
        if (audioReader_->Format().Opened) {
            if (resampler_) {
                int32_t done = 0;
                // The resampler takes a 32-bit size, so a larger buffer is offered to it in part.
                resampler_->Read(out, static_cast<int32_t>(std::min<int64_t>(BufferSize, INT32_MAX)),
                                 Position, Count, done);
                chunk = done;
            } else {
                chunk = audioReader_->ReadSamples(Position, out, BufferSize, Count);
            }
        }
        // The effects below walk over every sample reported: a count beyond the request would
        // take them past the buffer.
        if (chunk > Count || chunk > BufferSize / align)
            RaiseReaderError("The audio source returned " + std::to_string(chunk) +
                             " samples for a request of " +
                             std::to_string(std::min(Count, BufferSize / align)) + ".");
        // No data means the source is closed, has ended or could not be read. The rest of the
        // request is then filled in one go, so the sound still lasts as long as the video.
        if (chunk < 1) {
            chunk = std::min(Count, BufferSize / align);
            if (chunk < 1) break;
            std::memset(out, silence, static_cast<size_t>(chunk * align));
        }
        // Must run before Position moves on, since the fades depend on where this chunk begins.
        ApplyEffects(out, chunk, Position);
        out += chunk * align;
        Position += chunk;
        written += chunk;
        BufferSize -= chunk * align;
        Count -= chunk;
    }
    return written;
}
