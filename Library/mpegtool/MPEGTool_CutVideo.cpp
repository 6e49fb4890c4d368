// The video half of the cut engine: walks each file's video elementary stream from start code to
// start code, keeps the part between its start and end time, and appends it to the joined
// stream. Coded data goes in by reference; sequence, group-of-pictures and picture headers are
// written anew so that the joined stream reads as one: one format, time codes running on from
// file to file, broken_link where an open group lost its references, vbv_delay recomputed.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Library/base/Exceptions.h"
#include "Library/core/FrameRate.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_Cut.h"
#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/stream/LargeBitStreamReader.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeCutStream.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

// ISO/IEC 13818-2 zigzag scan: natural position of the n-th coefficient sent.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Kept in natural order like the matrices in info_, not in scan order, so that WriteSequenceHeader
// can compare the two directly.
constexpr uint8_t kDefaultIntra[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Full 32-bit start codes with their 00 00 01 prefix, to be compared with what ReadBits(32)
// returns.
constexpr uint32_t kSequenceHeader = 0x1B3, kExtension = 0x1B5, kUserData = 0x1B2,
                   kSequenceEnd = 0x1B7, kGroup = 0x1B8, kPicture = 0x100;

// One build: the joined stream's writer and the state that runs across files.
class TVideoCutBuilder {
  public:
    // info_ starts as a copy of the merged format, so Check must have run. Bit rate, buffer size
    // and the constrained flag keep these merged values throughout; the parse methods replace only
    // the other fields. writer_ and output_ append to the same cut stream, so writer_ has to be
    // flushed before a range is added through output_.
    TVideoCutBuilder(TMPEGTool_CutEngine& engine, TLargeCutStream& output)
        : engine_(engine), output_(output), writer_(&output), info_(engine.VideoInfo) {}

    void CopyItem(int32_t index);
    // Writes the one sequence end code of the joined stream; the files' own end codes are dropped
    // in CopyItem.
    void Finish() {
        writer_.ByteAlign();
        writer_.WriteBits(0x000001B7, 32);
        writer_.Flush();
    }

  private:
    // While headers are held, writes go to the memory buffer and otherwise to the output. Fetch it
    // again after CommitHeldHeaders, which destroys the held writer.
    TLargeBitStreamWriter& Current() { return held_ ? *held_ : writer_; }
    void SkipToNextStartCode();
    void PassToNextStartCode();
    void StartHoldingHeaders();
    void CommitHeldHeaders();
    void DiscardHeldHeaders();
    // Position in the joined stream as a decoder sees it. The writer counts just the bits it wrote
    // itself, so 1000 written bits and 500 referenced bytes give 5000. Held headers count as well,
    // since they would come next.
    int64_t OutputBitPosition() const {
        return writer_.GetBitPosition() + 8 * referencedBytes_ +
               (held_ ? held_->GetBitPosition() : 0);
    }
    void CopyBits(int32_t count) { Current().WriteBits(reader_->ReadBits(count), count); }
    void ParseSequenceHeader();
    void ParseSequenceExtension();
    void ParseSequenceDisplayExtension();
    void WriteSequenceHeader();
    void WriteSequenceExtension();
    void WriteSequenceDisplayExtension();
    void WriteSequenceHeaders();
    void WriteGOPHeader(bool closedGOP, bool brokenLink);
    void ShowPicture(const TMPEGTool_CutItem& item, int32_t index, bool inRange);

    TMPEGTool_CutEngine& engine_;
    TLargeCutStream& output_;
    TLargeBitStreamWriter writer_;
    TMPEGVideoStreamInfo info_;
    // Decides whether user data is kept and whether a group needs sequence headers put in front of
    // it.
    int lastWritten_ = 0;  // 1 sequence header, 2 group, 3 picture
    // True until the first vbv_delay has been computed; that picture sets the starting point of
    // decodeClock_.
    bool firstPicture_ = true;
    // Decoding time of the latest picture in 90 kHz ticks, running on across files.
    long double decodeClock_ = 0;
    // Fields written to the joined stream. Fields and not frames, because a repeated field adds
    // half a frame; WriteGOPHeader derives the time codes from it.
    int64_t fieldCount_ = 0;
    int64_t referencedBytes_ = 0;

    // Per file.
    TLargeStream* source_ = nullptr;
    int64_t sourceSize_ = -1;  // measured when a stretch reaches the end
    std::unique_ptr<TLargeBitStreamReader> reader_;
    std::unique_ptr<TLargeMemoryStream> heldStream_;
    std::unique_ptr<TLargeBitStreamWriter> held_;
};

// Stops in front of the 00 00 01 prefix without consuming it, so the caller can read the full code
// next. The bytes passed over are not written anywhere.
void TVideoCutBuilder::SkipToNextStartCode() {
    reader_->ByteAlign();
    while (!reader_->EndOfStream() && reader_->PeekBits(24) != 0x000001) reader_->SkipBits(8);
}

// Like SkipToNextStartCode, but keeps the bytes passed over. While headers are held they are
// copied into the memory buffer, which cannot hold references; otherwise they become one source
// range in the output.
void TVideoCutBuilder::PassToNextStartCode() {
    reader_->ByteAlign();
    if (held_) {
        held_->ByteAlign();
        while (!reader_->EndOfStream() && reader_->PeekBits(24) != 0x000001)
            held_->WriteBits(reader_->ReadBits(8), 8);
        return;
    }
    // The reader was created at position 0 of the source, so its consumed bits give the source's
    // byte offset directly.
    const int64_t position = reader_->BitsConsumed() / 8;
    SkipToNextStartCode();
    // The reader pads the source's last word with zeros, which no start code can contain; only
    // a stretch that runs to the end of the source must be clamped to its real size (measured
    // then, since a program stream's measure is a pass over the file).
    int64_t end = reader_->BitsConsumed() / 8;
    if (reader_->EndOfStream()) {
        if (sourceSize_ < 0) sourceSize_ = source_->GetSize();
        end = std::min(end, sourceSize_);
    }
    const int64_t n = end - position;
    // Two start codes in a row leave nothing between them, and no empty range is added.
    if (n > 0) {
        output_.AddSourceRange(*source_, n, position);
        referencedBytes_ += n;
    }
}

// Sequence headers are held back until a group, a picture or other coded data follows. If the file
// ends first, they are discarded and no stray header is left at the end of its part.
void TVideoCutBuilder::StartHoldingHeaders() {
    if (held_) return;
    heldStream_ = std::make_unique<TLargeMemoryStream>();
    held_ = std::make_unique<TLargeBitStreamWriter>(heldStream_.get());
}

// Moves the held bytes to the output and ends the holding, so that Current() is writer_ again.
// Does nothing when no headers are held.
void TVideoCutBuilder::CommitHeldHeaders() {
    if (!held_) return;
    // Bits still in the writer have to reach the memory stream before its size is taken, or the
    // last header bytes would be lost.
    held_->ByteAlign();
    held_->FlushBuffer();
    const int64_t size = heldStream_->GetSize();
    const auto* bytes = static_cast<const uint8_t*>(heldStream_->Memory());
    for (int64_t i = 0; i < size; ++i) writer_.WriteBits(bytes[i], 8);
    DiscardHeldHeaders();
}

void TVideoCutBuilder::DiscardHeldHeaders() {
    // The writer goes first because it points to the memory stream.
    held_.reset();
    heldStream_.reset();
}

// Expects the reader just behind the start code. The sizes read here are the low 12 bits;
// ParseSequenceExtension adds the upper two for MPEG-2.
void TVideoCutBuilder::ParseSequenceHeader() {
    TLargeBitStreamReader& r = *reader_;
    r.ByteAlign();
    info_.HorizontalSize = static_cast<int32_t>(r.ReadBits(12));
    info_.VerticalSize = static_cast<int32_t>(r.ReadBits(12));
    info_.AspectRatio = static_cast<int32_t>(r.ReadBits(4));
    info_.FrameRate = static_cast<int32_t>(r.ReadBits(4));
    // Bit rate, marker, buffer size and constrained flag are skipped, since the merged values in
    // info_ must stand in every header written.
    r.SkipBits(18 + 1 + 10 + 1);
    if (r.ReadBits(1) != 0) {
        // Coefficients arrive in zigzag order and are stored in natural order.
        for (uint8_t position : kZigzag)
            info_.IntraMatrix[position] = static_cast<uint8_t>(r.ReadBits(8));
    } else {
        // A header without a matrix means the default one. It has to be set explicitly, or the
        // matrix of an earlier header or file would stay in effect.
        std::copy(std::begin(kDefaultIntra), std::end(kDefaultIntra), info_.IntraMatrix.begin());
    }
    if (r.ReadBits(1) != 0) {
        for (uint8_t position : kZigzag)
            info_.NonIntraMatrix[position] = static_cast<uint8_t>(r.ReadBits(8));
    } else {
        info_.NonIntraMatrix.fill(16);
    }
}

void TVideoCutBuilder::ParseSequenceExtension() {
    TLargeBitStreamReader& r = *reader_;
    info_.MPEG2 = 1;
    info_.ProfileAndLevel = static_cast<int32_t>(r.ReadBits(8));
    info_.ProgressiveSequence = static_cast<uint8_t>(r.ReadBits(1));
    info_.ChromaFormat = static_cast<int32_t>(r.ReadBits(2));
    // The two extra bits go above the 12 from the sequence header: a width of 4128 arrives as 32
    // there and 1 here, 32 | 4096. This relies on ParseSequenceHeader having just reset the size.
    info_.HorizontalSize |= static_cast<int32_t>(r.ReadBits(2) * 4096);
    info_.VerticalSize |= static_cast<int32_t>(r.ReadBits(2) * 4096);
    // The upper bits of bit rate and buffer size are skipped for the same reason as the lower ones
    // in ParseSequenceHeader.
    r.SkipBits(12 + 1 + 8);
    info_.LowDelay = static_cast<uint8_t>(r.ReadBits(1));
    info_.FrameRateExtensionN = static_cast<int32_t>(r.ReadBits(2));
    info_.FrameRateExtensionD = static_cast<int32_t>(r.ReadBits(5));
}

void TVideoCutBuilder::ParseSequenceDisplayExtension() {
    TLargeBitStreamReader& r = *reader_;
    info_.HasDisplayExtension = 1;
    info_.VideoFormat = static_cast<int32_t>(r.ReadBits(3));
    info_.ColourDescription = static_cast<int32_t>(r.ReadBits(1));
    // The three colour values are present only when the flag is set; WriteSequenceDisplayExtension
    // tests the same flag, so older values left in the fields are not written.
    if (info_.ColourDescription != 0) {
        info_.ColourPrimaries = static_cast<int32_t>(r.ReadBits(8));
        info_.TransferCharacteristics = static_cast<int32_t>(r.ReadBits(8));
        info_.MatrixCoefficients = static_cast<int32_t>(r.ReadBits(8));
    }
    info_.DisplayHorizontalSize = static_cast<int32_t>(r.ReadBits(14));
    r.SkipBits(1);
    info_.DisplayVerticalSize = static_cast<int32_t>(r.ReadBits(14));
}

// Combines this file's picture format and matrices with the merged rate and buffer size. Without
// matrices it writes 96 bits and a matrix adds 64 bytes, so it ends on a byte boundary and an
// extension can follow directly.
void TVideoCutBuilder::WriteSequenceHeader() {
    TLargeBitStreamWriter& w = Current();
    const TMPEGVideoStreamInfo& merged = engine_.VideoInfo;
    w.ByteAlign();
    w.WriteBits(0x000001B3, 32);
    w.WriteBits(static_cast<uint32_t>(info_.HorizontalSize), 12);
    w.WriteBits(static_cast<uint32_t>(info_.VerticalSize), 12);
    w.WriteBits(static_cast<uint32_t>(info_.AspectRatio), 4);
    w.WriteBits(static_cast<uint32_t>(info_.FrameRate), 4);
    // Here go the low 18 bits and in the extension the rest: 300000 is split into 37856 and 1. An
    // MPEG-1 stream of variable rate gets the reserved value with all bits set.
    w.WriteBits(
        merged.MPEG2 || !merged.VariableBitRate ? static_cast<uint32_t>(info_.BitRate) : 0x3FFFFu,
        18);
    w.WriteBits(1, 1);
    w.WriteBits(static_cast<uint32_t>(info_.VBVBufferSize), 10);
    w.WriteBits(info_.ConstrainedParameters ? 1 : 0, 1);
    // A default matrix is announced by a 0 flag instead of being sent, which saves 64 bytes in
    // each header.
    if (std::equal(info_.IntraMatrix.begin(), info_.IntraMatrix.end(), kDefaultIntra)) {
        w.WriteBits(0, 1);
    } else {
        w.WriteBits(1, 1);
        for (uint8_t position : kZigzag) w.WriteBits(info_.IntraMatrix[position], 8);
    }
    if (std::all_of(info_.NonIntraMatrix.begin(), info_.NonIntraMatrix.end(),
                    [](uint8_t v) { return v == 16; })) {
        w.WriteBits(0, 1);
    } else {
        w.WriteBits(1, 1);
        for (uint8_t position : kZigzag) w.WriteBits(info_.NonIntraMatrix[position], 8);
    }
}

// Does not align by itself: it relies on the writer standing on a byte boundary, as it does after
// WriteSequenceHeader and at the start of each round in CopyItem.
void TVideoCutBuilder::WriteSequenceExtension() {
    TLargeBitStreamWriter& w = Current();
    w.WriteBits(0x000001B5, 32);
    w.WriteBits(1, 4);
    w.WriteBits(static_cast<uint32_t>(info_.ProfileAndLevel), 8);
    w.WriteBits(info_.ProgressiveSequence, 1);
    w.WriteBits(static_cast<uint32_t>(info_.ChromaFormat), 2);
    w.WriteBits(static_cast<uint32_t>(info_.HorizontalSize) >> 12, 2);
    w.WriteBits(static_cast<uint32_t>(info_.VerticalSize) >> 12, 2);
    w.WriteBits(static_cast<uint32_t>(info_.BitRate) >> 18, 12);
    w.WriteBits(1, 1);
    w.WriteBits(static_cast<uint32_t>(info_.VBVBufferSize) >> 10, 8);
    w.WriteBits(info_.LowDelay, 1);
    w.WriteBits(static_cast<uint32_t>(info_.FrameRateExtensionN), 2);
    w.WriteBits(static_cast<uint32_t>(info_.FrameRateExtensionD), 5);
}

void TVideoCutBuilder::WriteSequenceDisplayExtension() {
    TLargeBitStreamWriter& w = Current();
    w.WriteBits(0x000001B5, 32);
    w.WriteBits(2, 4);
    w.WriteBits(static_cast<uint32_t>(info_.VideoFormat), 3);
    w.WriteBits(static_cast<uint32_t>(info_.ColourDescription), 1);
    if (info_.ColourDescription != 0) {
        w.WriteBits(static_cast<uint32_t>(info_.ColourPrimaries), 8);
        w.WriteBits(static_cast<uint32_t>(info_.TransferCharacteristics), 8);
        w.WriteBits(static_cast<uint32_t>(info_.MatrixCoefficients), 8);
    }
    w.WriteBits(static_cast<uint32_t>(info_.DisplayHorizontalSize), 14);
    w.WriteBits(1, 1);
    w.WriteBits(static_cast<uint32_t>(info_.DisplayVerticalSize), 14);
}

// Writes a complete set of headers from what was last parsed, for groups that have no sequence
// header of their own in front. The extensions exist only in MPEG-2, and their order after the
// header is fixed.
void TVideoCutBuilder::WriteSequenceHeaders() {
    WriteSequenceHeader();
    if (engine_.VideoInfo.MPEG2) {
        WriteSequenceExtension();
        if (info_.HasDisplayExtension) WriteSequenceDisplayExtension();
    }
}

// Derives the time code from the fields written so far, so it runs on from file to file. With 7230
// fields at 29.97 fps, n is 30 and there are 3615 frames: 15 pictures and 120 seconds, which gives
// 00:02:00:15.
void TVideoCutBuilder::WriteGOPHeader(bool closedGOP, bool brokenLink) {
    const int64_t n = static_cast<int64_t>(
        std::trunc(GetFrameRate(static_cast<uint32_t>(info_.FrameRate)) + 0.5L));
    const int64_t frames = fieldCount_ / 2;
    const int64_t pictures = n > 0 ? frames % n : 0;
    const int64_t seconds = n > 0 ? (frames - pictures) / n : 0;
    const int64_t minutes = seconds / 60;
    // The field has five bits and a day's range, so the count wraps to 0 after 24 hours.
    const int64_t hours = (minutes / 60) % 24;
    TLargeBitStreamWriter& w = Current();
    w.ByteAlign();
    w.WriteBits(0x000001B8, 32);
    // From the top: a drop-frame flag of 0, hours, minutes, the marker bit 0x1000 that must be 1,
    // seconds and pictures.
    w.WriteBits(static_cast<uint32_t>(hours << 19 | (minutes % 60) << 13 | 0x1000 |
                                      (seconds % 60) << 6 | pictures),
                25);
    w.WriteBits(closedGOP ? 1 : 0, 1);
    w.WriteBits(brokenLink ? 1 : 0, 1);
    w.ByteAlign();
}

// Shows the joined length while copying and a seeking text before the range is reached. Progress
// may throw from here; ReaderReset in CopyItem then cleans up.
void TVideoCutBuilder::ShowPicture(const TMPEGTool_CutItem& item, int32_t index, bool inRange) {
    if (engine_.ProgressWindow == nullptr) return;
    const AnsiString step = LoadResString(cut_text::SProducingVideo);
    const AnsiString title = CutFileTitle(item.FileName);
    const int32_t count = engine_.VideoList.Count();
    if (inRange)
        engine_.ProgressWindow->SetStepText(step +
                                            Format(LoadResString(cut_text::STotalOf),
                                                   {engine_.VideoTime, title, index + 1, count}));
    else
        engine_.ProgressWindow->SetStepText(
            step + Format(LoadResString(cut_text::SSeekingOf), {title, index + 1, count}));
    engine_.ProgressWindow->Progress();
}

// Walks one file from start code to start code. Until StartTime is reached it only parses headers
// and counts time; then it rewrites headers and references the data between them. The range begins
// and ends at sequence or group headers only: with groups of 0.48 s and EndTime 10, the cut falls
// at 10.08, and a part starting at 10 begins there too, so adjacent parts neither overlap nor
// leave a gap.
void TVideoCutBuilder::CopyItem(int32_t index) {
    TMPEGTool_CutItem& item = engine_.VideoList.GetItem(index);
    source_ = item.Stream;
    source_->SetPosition(0);
    sourceSize_ = -1;
    // Cleared so that a display extension of the previous file is not written for this one.
    info_.MPEG2 = 0;
    info_.HasDisplayExtension = 0;
    DiscardHeldHeaders();
    // Everything written for the previous file must be in the output before the first range of
    // this file is added.
    writer_.ByteAlign();
    writer_.FlushBuffer();

    reader_ = std::make_unique<TLargeBitStreamReader>(*source_);
    // Runs on each way out, also when Progress or a stream error throws. It drops the reader of
    // this file and any headers still held without data to follow them.
    struct ReaderReset {
        TVideoCutBuilder& self;
        ~ReaderReset() {
            self.reader_.reset();
            self.DiscardHeldHeaders();
        }
    } reset{*this};
    TLargeBitStreamReader& r = *reader_;

    const long double fps = GetFrameRate(static_cast<uint32_t>(info_.FrameRate));
    int64_t pictureCount = 0;
    bool inRange = false;
    // The item's time from the count of its fields, not a running sum: a sum of 1/fps steps
    // drifts below the exact time and would move a cut typed on a group boundary to the next.
    int64_t itemFields = 0;
    long double itemTime = 0;
    // Stays true until a picture has been written, and marks the group whose references were cut
    // away.
    bool firstGOP = true;
    item.OutputStartTime = engine_.VideoTime;
    const auto enterRange = [&] {
        inRange = true;
        // The requested time is replaced by the time of the header where copying really begins.
        item.StartTime = itemTime;
    };

    // Only zero bytes may come before the first sequence header.
    while (r.PeekBits(32) != 0x000001B3) {
        // A value of 1 is also allowed: with 00 00 00 01 B3 the window still holds one leading
        // zero, and skipping a byte brings the start code into place.
        const uint32_t next = r.PeekBits(32);
        if (r.EndOfStream() || (next != 0 && next != 1))
            throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream);
        r.SkipBits(8);
    }

    while (!r.EndOfStream()) {
        // Headers written in the last round are flushed first. PassToNextStartCode adds its range
        // straight to the output, and unflushed header bytes would end up behind the data they
        // belong to.
        r.ByteAlign();
        Current().ByteAlign();
        Current().FlushBuffer();
        if (inRange)
            PassToNextStartCode();
        else
            SkipToNextStartCode();
        if (r.EndOfStream()) break;
        const uint32_t code = r.ReadBits(32);
        if (code == kSequenceHeader) {
            // Tested before anything of the new sequence is written, so the header at the cut is
            // left out along with its pictures.
            if (inRange && item.EndTime >= 0 && item.EndTime <= itemTime) break;
            // A header still held here had no data after it, and the new one replaces it.
            DiscardHeldHeaders();
            ParseSequenceHeader();
            SkipToNextStartCode();
            if (!inRange && item.StartTime <= itemTime) enterRange();
            if (inRange) {
                StartHoldingHeaders();
                // Only the header itself; its extensions are written when they turn up in the
                // source, with the merged values filled in.
                WriteSequenceHeader();
                lastWritten_ = 1;
            }
        } else if (code == kExtension) {
            const uint32_t id = r.ReadBits(4);
            if (id == 1) {
                ParseSequenceExtension();
                SkipToNextStartCode();
                if (inRange) WriteSequenceExtension();
            } else if (id == 2) {
                ParseSequenceDisplayExtension();
                SkipToNextStartCode();
                if (inRange) WriteSequenceDisplayExtension();
            } else if (id == 8) {
                // Picture coding extension. The 26 bits before repeat_first_field are copied
                // unchanged, and with the two bits after them the extension stands on a byte
                // boundary again, so the rest can go by reference.
                uint32_t repeatFirstField;
                if (inRange) {
                    Current().WriteBits(0x000001B5, 32);
                    Current().WriteBits(8, 4);
                    CopyBits(26);
                    repeatFirstField = r.PeekBits(1);
                    CopyBits(1);
                    CopyBits(1);
                } else {
                    r.SkipBits(26);
                    repeatFirstField = r.ReadBits(1);
                }
                if (repeatFirstField != 0) {
                    // The picture itself has already counted two fields and the repeated one is
                    // the third. Four pictures with two repeats make 10 fields, or 5 frames. This
                    // is counted outside the range too, or the start time would be found too late.
                    itemFields += 1;
                    itemTime = itemFields * 0.5L / fps;
                    if (inRange) {
                        engine_.VideoTime += 0.5L / fps;
                        fieldCount_ += 1;
                    }
                }
            } else if (inRange) {
                Current().WriteBits(0x000001B5, 32);
                Current().WriteBits(id, 4);
                // The four bits complete the byte begun by the identifier; the rest follows by
                // reference.
                CopyBits(4);
            } else {
                SkipToNextStartCode();
            }
        } else if (code == kUserData) {
            // User data after a picture header, and all of it outside the range, is dropped.
            if (inRange && (lastWritten_ == 1 || lastWritten_ == 2))
                Current().WriteBits(0x000001B2, 32);
            else
                SkipToNextStartCode();
        } else if (code == kSequenceEnd) {
            // Not copied, since an end code in the middle would end the joined stream; Finish
            // writes one after the last file. Whatever follows it in this file is not read.
            break;
        } else if (code == kGroup) {
            if (inRange && item.EndTime >= 0 && item.EndTime <= itemTime) break;
            // The file's own time code is dropped, as WriteGOPHeader writes a new one.
            r.SkipBits(25);
            const bool closedGOP = r.ReadBits(1) != 0;
            const bool brokenLink = r.ReadBits(1) != 0;
            if (!inRange && item.StartTime <= itemTime) {
                enterRange();
                CommitHeldHeaders();
                // The range starts at a group without a sequence header in front, so the headers
                // parsed earlier are written for it; a decoder could not start here without them.
                WriteSequenceHeaders();
                SkipToNextStartCode();
            } else if (inRange) {
                CommitHeldHeaders();
                // A group in the range gets sequence headers even if the source did not repeat
                // them, unless a sequence header was the last thing written.
                if (lastWritten_ != 1) WriteSequenceHeaders();
            }
            if (inRange) {
                // In an open group the leading B pictures refer to the group before it, which is
                // missing at the start of each part. broken_link tells the decoder not to show
                // them; a closed group does not need it.
                WriteGOPHeader(closedGOP, brokenLink || (firstGOP && !closedGOP));
                lastWritten_ = 2;
            }
        } else if (code == kPicture) {
            const uint32_t temporalReference = r.ReadBits(10);
            const uint32_t pictureType = r.ReadBits(3);
            uint32_t vbvDelay = r.ReadBits(16);
            // Must come before the position is measured and the picture header is written, so that
            // held headers stand in front of the picture.
            CommitHeldHeaders();
            if (inRange) {
                const TMPEGVideoStreamInfo& merged = engine_.VideoInfo;
                if (vbvDelay == 0xFFFF || merged.VariableBitRate || info_.BitRate <= 0) {
                    // All bits set means that no delay is given, as is usual for a variable rate.
                    vbvDelay = 0xFFFF;
                } else {
                    const long double bitRate = static_cast<long double>(info_.BitRate) * 400;
                    long double step;
                    if (firstPicture_) {
                        firstPicture_ = false;
                        decodeClock_ = 0;
                        // Starts the clock with the buffer 7/8 full. A buffer size of 112 is
                        // 1835008 bits, 7/8 of that 1605632, which at 4 Mbit/s takes 0.401408 s or
                        // 36126.72 ticks.
                        step = (static_cast<long double>(info_.VBVBufferSize) * 16384) * 0.875L /
                               bitRate * 90000;
                    } else {
                        step = 90000 / fps;
                    }
                    decodeClock_ += step;
                    // Aligned first, so that the padding bits count in the position used below.
                    Current().ByteAlign();
                    // The delay is the decoding time minus the time the bits before this picture
                    // take to arrive. Continuing the example at 25 fps, the second picture decodes
                    // at 39726.72; after 500000 bits, which take 11250 ticks, its delay is 28476.
                    const long double delay =
                        std::trunc(decodeClock_ - OutputBitPosition() / bitRate * 90000);
                    vbvDelay = static_cast<uint32_t>(std::clamp<long double>(delay, 0, 0xFFFF));
                }
                TLargeBitStreamWriter& w = Current();
                w.ByteAlign();
                w.WriteBits(0x00000100, 32);
                w.WriteBits(temporalReference, 10);
                w.WriteBits(pictureType, 3);
                w.WriteBits(vbvDelay, 16);
                // Only up to the byte boundary: an intra picture's header ends there, and
                // copying further would swallow the next start code's first byte, hiding a
                // picture coding extension (and its repeat_first_field) from the walk. The rest
                // of a longer header follows by reference, so the bytes are the same.
                CopyBits(3);
                engine_.VideoTime += 1 / fps;
                fieldCount_ += 2;
                firstGOP = false;
                lastWritten_ = 3;
            }
            // Skipped pictures count as well, so seeking through a long file also shows progress
            // and can be aborted.
            if (pictureCount % 10 == 0) ShowPicture(item, index, inRange);
            // Added after the picture, so at the next header itemTime is the time at which that
            // header's first picture begins.
            itemFields += 2;
            itemTime = itemFields * 0.5L / fps;
            ++pictureCount;
        } else if (inRange) {
            CommitHeldHeaders();
            // The reader has already consumed the start code, so its four bytes are written out;
            // the data after it is referenced in the next round.
            Current().WriteBits(code, 32);
        } else {
            SkipToNextStartCode();
        }
    }
    item.EndTime = itemTime;
    item.OutputEndTime = engine_.VideoTime;
    // The audio item at the same index takes over the real cut times, so the audio is cut where
    // the video was and not where the user asked.
    if (index < engine_.AudioList.Count()) {
        TMPEGTool_CutItem& audio = engine_.AudioList.GetItem(index);
        audio.StartTime = item.StartTime;
        audio.EndTime = item.EndTime;
    }
}

}  // namespace

// Needs the merged VideoInfo of CheckVideo. On return the joined stream is complete and rewound,
// VideoTime is its length, and the items hold their place in it for the audio build.
void TMPEGTool_CutEngine::BuildVideoStream() {
    if (!VideoList.HasStreams()) return;
    const AnsiString step = LoadResString(cut_text::SProducingVideo);
    if (ProgressWindow != nullptr) {
        ProgressWindow->AddStep(step);
        ProgressWindow->Progress();
    }
    VideoTime = 0;
    VideoCutStream = std::make_unique<TLargeCutStream>(WorkFolder());
    {
        // One builder serves all files, because time codes, the vbv clock and the output position
        // run on from one to the next. It ends with this block, before the stream is rewound.
        TVideoCutBuilder builder(*this, *VideoCutStream);
        for (int32_t i = 0; i < VideoList.Count(); ++i) {
            TMPEGTool_CutItem& item = VideoList.GetItem(i);
            // A file without video adds nothing here, and its audio item keeps the times set by
            // the caller.
            if (item.Stream == nullptr) continue;
            item.Stream->SetPosition(0);
            builder.CopyItem(i);
        }
        builder.Finish();
    }
    ShowProgress(step + Format(LoadResString(cut_text::STotal), {VideoTime}));
    // The system encoder gets this stream as a source and has to find it at its beginning.
    VideoCutStream->SetPosition(0);
}
