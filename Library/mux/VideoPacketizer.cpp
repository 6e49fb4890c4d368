/*
 * Cuts an MPEG-1 or MPEG-2 video stream into one access unit per picture and gives each its
 * decoding and presentation time. ParseChunk walks the start codes of a chunk, opens a unit at a
 * picture start and closes it through CloseOpen at the next picture or header. Times are counted
 * in fields: decoding time runs along in stream order, while AssignPresentationTimes sums the
 * fields by temporal reference. Prescan reads the source separately for its bit rates, which then
 * take precedence over those in the sequence headers, so it has to run before parsing to have an
 * effect.
 */
#include "Library/mux/VideoPacketizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/core/FrameRate.h"
#include "Library/mux/MultiplexScheduler.h"
#include "Library/mux/PacketizerBits.h"

namespace {

constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint8_t kGroupStart = 0xB8;
constexpr uint8_t kUserData = 0xB2;
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kFirstSlice = 0x01;
constexpr int32_t kScanInfoBlockBytes = 18;

[[noreturn]] void IllegalVideo() { throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream); }

// Frames per second of a frame_rate_code; 0 for the forbidden and reserved codes.
long double CodeRate(uint32_t code) {
    int32_t numerator = 0, denominator = 1;
    if (code == 0 || !GetFrameRateFraction(code, numerator, denominator)) return 0;
    return static_cast<long double>(numerator) / denominator;
}

// Needed because 30-bit header rates times 400 can exceed 32 bits; anything above 5368709 units
// saturates.
int32_t ClampRate(int64_t bitsPerSecond) {
    return static_cast<int32_t>(std::min<int64_t>(bitsPerSecond, INT32_MAX));
}

}  // namespace

TMPEGPacketizerStream_MPEGVideo::TMPEGPacketizerStream_MPEGVideo(
    TMultiplexEngine_MultiplexorBase* engine, bool deferred, TLargeRandomStream* source,
    const TMPEGSystemEncoder_StreamInfo& info)
    : TMPEGPacketizerStream(engine, deferred, source, info) {
    Construct(deferred);
}

TMPEGPacketizerStream_MPEGVideo::~TMPEGPacketizerStream_MPEGVideo() { ScanIndex.reset(); }

void TMPEGPacketizerStream_MPEGVideo::ClearQueues() {
    ScanIndex.reset();
    TMPEGPacketizerStream::ClearQueues();
}

// Returns the parser to the state before the first chunk. The prescan rates are not cleared here,
// so parsing after a reset can still apply them.
void TMPEGPacketizerStream_MPEGVideo::Reset() {
    TMPEGPacketizerStream::Reset();
    TimestampMode = 2;
    firstChunk_ = firstPicture_ = true;
    decodeFields_ = anchorPending_ = 0;
    std::fill(std::begin(fieldsByRef_), std::end(fieldsByRef_), 0);
    std::fill(std::begin(unitByRef_), std::end(unitByRef_), nullptr);
    refCount_ = 0;
    IsMPEG2 = false;
    FrameRateCode = 0;
    frameRate_ = 0;
    bitRateValue_ = 0;
    vbvValue_ = 0;
    VbvBytes = 0;
    picturesSinceGop_ = lastTemporalRef_ = lastPictureType_ = 0;
    presentationBase_ = 0;
    picturePending_ = scanInfoPresent_ = false;
}

// Converts a running total of fields, not single durations, so truncation does not build up. The
// known codes use exact fractions: code 4 has 3003 / 2 ticks per field, so 2 fields give 3003 and
// 3 give 4504.
int64_t TMPEGPacketizerStream_MPEGVideo::FieldsTo90kHz(int64_t f) const {
    switch (FrameRateCode) {
        case 1: return f * 15015 / 8;
        case 2: return f * 3750 / 2;
        case 3: return f * 3600 / 2;
        case 4: return f * 3003 / 2;
        case 5: return f * 3000 / 2;
        case 6: return f * 1800 / 2;
        case 7: return f * 3003 / 4;
        case 8: return f * 1500 / 2;
        default:
            if (frameRate_ <= 0) return 0;
            // The added 0.1 keeps a result just under a whole tick from being truncated to the
            // tick below.
            return static_cast<int64_t>(f / (frameRate_ * 2) * 90000 + 0.1L);
    }
}

void TMPEGPacketizerStream_MPEGVideo::AssignPresentationTimes(bool final) {
    int64_t before = 0;
    for (int32_t i = 0; i < refCount_; ++i) {
        const int64_t d = fieldsByRef_[i];
        TAccessUnit* u = unitByRef_[i];
        unitByRef_[i] = nullptr;
        while (u) {
            TAccessUnit* next = u->NextSameReference;
            u->NextSameReference = nullptr;
            if (!u->Timed) {
                u->Timed = true;
                u->PTS = FieldsTo90kHz(presentationBase_ + before);
                u->PTSEnd = FieldsTo90kHz(presentationBase_ + before + d);
                // A PTS less than 10 ticks before the DTS is taken as rounding, and the DTS is
                // pulled back to match.
                if (u->PTS < u->DTS && u->DTS - u->PTS < 10) u->DTS = u->PTS;
            }
            u = next;
        }
        if (!final && d == 0) break;
        before += d;
    }
    if (final) {
        int64_t total = 0;
        for (int32_t i = 0; i < refCount_; ++i) total += fieldsByRef_[i];
        presentationBase_ += total;
        std::fill(fieldsByRef_, fieldsByRef_ + refCount_, 0);
        std::fill(unitByRef_, unitByRef_ + refCount_, nullptr);
        refCount_ = 0;
    }
}

// Bytes before pos go to the open picture, or else to PendingBytes. Headers ahead of a picture
// thus become the start of its unit: a 12-byte sequence header and an 8-byte group header put the
// picture at offset 20.
void TMPEGPacketizerStream_MPEGVideo::CloseOpen(TPacketizerChunk& chunk, int32_t pos,
                                                int32_t& start) {
    if (picturePending_) {
        CloseUnit(chunk, pos - start);
        picturePending_ = false;
    } else {
        PendingBytes += pos - start;
    }
    start = pos;
}

void TMPEGPacketizerStream_MPEGVideo::ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) {
    const TMPEGSystemEncoder_EncodeConfig& config = Engine->SystemEncoder()->Config();
    int32_t start = 0;
    bool modified = false;
    const int32_t look = CopyLookAhead(chunk, next);
    int32_t end = chunk.Fill + look;  // readable bytes, look-ahead included
    uint8_t* d = chunk.Data.data();

    if (firstChunk_) {
        // Only zero bytes may precede the first sequence header. A constant-rate stream may
        // begin with more of them than a chunk holds (the encoder pads a full buffer at high
        // rates), so a chunk of zeros alone passes the search on to the next one.
        bool found = false;
        for (int32_t pos = 0; pos + 4 <= end; ++pos) {
            const uint32_t v = ReadBE32(d + pos);
            if (v == 0x000001B3) {
                found = true;
                break;
            }
            // The value 1 is the window 00 00 00 01 one byte ahead of the start code; any other
            // nonzero value means data before the header.
            if (v != 0 && v != 1) IllegalVideo();
        }
        if (!found && (chunk.Last || !next)) IllegalVideo();
        firstChunk_ = !found;
    }

    // With a next chunk, a start code may begin in the last three bytes and end in the look-ahead.
    // One that begins in the look-ahead itself is left to the next chunk, so it is not handled
    // twice.
    int32_t limit = chunk.Fill - 4 + (next ? std::min(look, 3) : 0);
    for (int32_t pos = 0; pos <= limit; ++pos) {
        if (d[pos] != 0 || d[pos + 1] != 0 || d[pos + 2] != 1) continue;
        const uint8_t code = d[pos + 3];
        // Bounded by the readable bytes, so a header cut short makes Ok false instead of reading
        // past the end.
        TBoundedBits bits(d, end, pos + 4);
        switch (code) {
            case kSequenceHeader: {
                CloseOpen(chunk, pos, start);
                // Passes the two 12-bit picture dimensions and the 4-bit aspect ratio.
                bits.Skip(28);
                FrameRateCode = static_cast<int32_t>(bits.Read(4));
                const uint32_t bitRate = bits.Read(18);
                bits.Skip(1);
                const uint32_t vbv = bits.Read(10);
                if (!bits.Ok()) break;  // header cut off at the end of the stream
                frameRate_ = CodeRate(static_cast<uint32_t>(FrameRateCode));
                if (frameRate_ <= 0) IllegalVideo();
                // Rates and buffer size come from the headers before the first picture; later
                // sequence headers leave them alone.
                if (firstPicture_) {
                    bitRateValue_ = bitRate;
                    // All 18 bits set marks a variable rate. Other values count 400 bit/s, so 2875
                    // means 1150000.
                    if (bitRate == 0x3FFFF) {
                        IsVBR = true;
                        AvgBitRate = MaxBitRate = 0;
                    } else {
                        AvgBitRate = MaxBitRate = ClampRate(int64_t{bitRate} * 400);
                    }
                    if (prescanAvgBitRate_) AvgBitRate = prescanAvgBitRate_;
                    if (prescanMaxBitRate_) MaxBitRate = prescanMaxBitRate_;
                    vbvValue_ = static_cast<int32_t>(vbv);
                    // The field counts units of 2048 bytes: 112 gives 229376.
                    VbvBytes = vbvValue_ * 2048;
                }
                // Temporal references start again after this header, so the old group must be
                // timed before new counts are added.
                AssignPresentationTimes(true);
                picturePending_ = false;
                picturesSinceGop_ = lastTemporalRef_ = lastPictureType_ = 0;
                scanInfoPresent_ = false;
                break;
            }
            case kExtension: {
                IsMPEG2 = true;
                const uint32_t id = bits.Read(4);
                if (!bits.Ok()) break;
                if (id == 1 && firstPicture_) {
                    bits.Skip(15);
                    const uint32_t rateExt = bits.Read(12);
                    bits.Skip(1);
                    const uint32_t vbvExt = bits.Read(8);
                    if (!bits.Ok()) break;
                    // The extension supplies the upper 12 of 30 rate bits, above the 18 kept from
                    // the sequence header.
                    bitRateValue_ = (int64_t{rateExt} << 18) | (bitRateValue_ & 0x3FFFF);
                    // A stream with a sequence extension is treated as variable rate, and its
                    // coded rate serves as the maximum only.
                    IsVBR = true;
                    AvgBitRate = 0;
                    MaxBitRate = bitRateValue_ == 0x3FFFFFFF ? 0 : ClampRate(bitRateValue_ * 400);
                    if (prescanAvgBitRate_) AvgBitRate = prescanAvgBitRate_;
                    if (prescanMaxBitRate_) MaxBitRate = prescanMaxBitRate_;
                    vbvValue_ = static_cast<int32_t>((vbvExt << 10) | (vbvValue_ & 0x3FF));
                    VbvBytes = vbvValue_ * 2048;
                } else if (id == 2 && config.OverrideDisplaySize) {
                    bits.Skip(3);
                    if (bits.Read(1)) bits.Skip(24);
                    // Overwrites the display size in place, so the length stays the same.
                    bits.Write(14, static_cast<uint32_t>(config.DisplayWidth));
                    bits.Skip(1);
                    bits.Write(14, static_cast<uint32_t>(config.DisplayHeight));
                    modified = true;
                } else if (id == 8) {
                    bits.Skip(18);
                    const uint32_t structure = bits.Read(2);
                    bits.Skip(6);  // top_field_first .. alternate_scan
                    const uint32_t repeatFirstField = bits.Read(1);
                    if (!bits.Ok() || frameRate_ <= 0) break;
                    const int32_t ref = lastTemporalRef_;
                    const auto adjust = [&](int32_t delta) {
                        Time += delta * 0.5L / frameRate_;
                        fieldsByRef_[ref] += delta;
                        if (lastPictureType_ != 3)
                            anchorPending_ += delta;
                        else
                            decodeFields_ += delta;
                    };
                    if (structure != 3) adjust(-1);
                    if (repeatFirstField) adjust(1);
                }
                break;
            }
            case kSequenceEnd: {
                AssignPresentationTimes(true);
                scanInfoPresent_ = false;
                if (config.RemoveSequenceEndCode) {
                    // Zeros replace the code instead of cutting it out, so offsets and sizes hold.
                    std::memset(d + pos, 0, 4);
                    modified = true;
                } else if (UnitsLast) {
                    UnitsLast->HasSequenceEnd = true;
                }
                // Closing after the four bytes keeps the end code in the unit of the last picture.
                CloseOpen(chunk, pos + 4, start);
                break;
            }
            case kGroupStart:
                // Temporal references restart with a group, so the previous one is completed
                // first.
                AssignPresentationTimes(true);
                lastTemporalRef_ = 0;
                scanInfoPresent_ = false;
                CloseOpen(chunk, pos, start);
                break;
            case kUserData: {
                const uint32_t kindCode = bits.Read(16);
                if (!bits.Ok()) break;
                if ((kindCode == 0x0081 || kindCode == 0x0082) && firstPicture_) {
                    // Used directly as bit/s without the factor 400, and replaces the value set
                    // from the sequence header.
                    const uint32_t value = ReadSplit30(bits);
                    if (!bits.Ok()) break;
                    (kindCode == 0x0081 ? MaxBitRate : AvgBitRate) = static_cast<int32_t>(value);
                } else if (kindCode == 0x0087) {
                    // Items of a tag byte and four bytes; the list ends at any other tag, or
                    // where the chunk and its look-ahead end.
                    for (;;) {
                        const uint32_t tag = bits.Read(8);
                        const uint32_t value = ReadSplit30(bits);
                        if (!bits.Ok() || (tag != 'q' && tag != 'r')) break;
                        if (firstPicture_) (tag == 'q' ? MaxBitRate : AvgBitRate) = static_cast<int32_t>(value);
                    }
                } else if (kindCode == 0x100E) {
                    // Remembers that the picture brings its own block, so the first slice case
                    // does not insert another.
                    scanInfoPresent_ = true;
                    if (UnitsLast) UnitsLast->ScanInfoOffset = PendingBytes + pos - start;
                }
                break;
            }
            case kPictureStart: {
                CloseOpen(chunk, pos, start);
                const uint32_t t = bits.Read(10);
                const uint32_t y = bits.Read(3);
                // Other picture types open no unit; their bytes stay pending and join the next
                // picture.
                if (!bits.Ok() || y < 1 || y > 4) break;
                if (y == 3) {
                    decodeFields_ += 2;
                } else {
                    decodeFields_ += anchorPending_;
                    anchorPending_ = 2;
                }
                // Delays all display by one frame, so that reordered pictures are not due before
                // they are decoded.
                if (firstPicture_) presentationBase_ += 2;
                TAccessUnit* u = NewUnit();
                u->PTS = u->PTSEnd = -1;
                u->DTS = FieldsTo90kHz(decodeFields_);
                u->TimestampType = y == 3 ? 1 : 2;
                u->Timed = false;
                // The count restarts at a sequence header and not at a group start, so only the
                // first picture after a sequence header is marked.
                u->RandomAccess = picturesSinceGop_ == 0;
                u->PictureType = static_cast<int32_t>(y);
                u->PictureOffset = PendingBytes;
                if (frameRate_ > 0) Time += 1 / frameRate_;
                picturePending_ = true;
                ++picturesSinceGop_;
                lastTemporalRef_ = static_cast<int32_t>(t);
                lastPictureType_ = static_cast<int32_t>(y);
                scanInfoPresent_ = false;
                // The reference has ten bits, so both tables are indexed from 0 to 1023.
                fieldsByRef_[t] += 2;
                // The two field pictures of a frame share a reference, so units are chained and
                // timed together.
                u->NextSameReference = unitByRef_[t];
                unitByRef_[t] = u;
                refCount_ = std::max(refCount_, static_cast<int32_t>(t) + 1);
                firstPicture_ = false;
                break;
            }
            case kFirstSlice:
                // By the first slice the picture's coding extension has been read, so its field
                // count is complete.
                AssignPresentationTimes(false);
                if (Engine->IsSuperVideoCD && lastPictureType_ == 1 && !scanInfoPresent_ &&
                    UnitsLast) {
                    scanInfoPresent_ = true;
                    const size_t needed = static_cast<size_t>(end + kScanInfoBlockBytes);
                    // Resizing may move the buffer, so d has to be fetched again before it is
                    // used.
                    if (chunk.Data.size() < needed) chunk.Data.resize(needed);
                    d = chunk.Data.data();
                    // Shifts the slice and everything after it, look-ahead included, to open an
                    // 18-byte gap in front of the slice.
                    std::memmove(d + pos + kScanInfoBlockBytes, d + pos,
                                 static_cast<size_t>(end - pos));
                    static const uint8_t kBlock[6] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};
                    std::memcpy(d + pos, kBlock, sizeof kBlock);
                    std::memset(d + pos + 6, 0xFF, kScanInfoBlockBytes - 6);
                    UnitsLast->ScanInfoOffset = PendingBytes + pos - start;
                    chunk.Fill += kScanInfoBlockBytes;
                    end += kScanInfoBlockBytes;
                    // The position and both limits move with the data, so the scan goes on behind
                    // the shifted slice start and does not meet it twice.
                    pos += kScanInfoBlockBytes;
                    limit += kScanInfoBlockBytes;
                }
                break;
            default:
                break;
        }
    }
    EndParse(chunk, start);
    // Nothing follows the last chunk, so pictures still waiting for lower references are timed
    // with what is known.
    if (chunk.Last) AssignPresentationTimes(true);
    // Edits may have touched look-ahead bytes, which belong to the next chunk and must reach its
    // own copy.
    if (next && modified) CopyLookAheadBack(chunk, next, look);
}

// Finds average and maximum rate ahead of parsing. It stops at the first picture once both are
// known; otherwise it reads on and adds up picture durations to work out the average.
void TMPEGPacketizerStream_MPEGVideo::Prescan() {
    TSourceScanner scan(*Source);
    // Only zero bytes may precede the first sequence header.
    for (;;) {
        uint32_t v = 0;
        if (!scan.PeekBE32(v)) IllegalVideo();
        if (v == 0x000001B3) break;
        if (v != 0 && v != 1) IllegalVideo();
        scan.Skip(1);
    }
    IsVBR = false;
    int64_t avg = 0, max = 0;
    uint32_t seqBitRate = 0;  // bit_rate of the last sequence header
    long double duration = 0, rate = 0;
    int32_t pictures = 0;
    while (scan.NextStartCode()) {
        uint8_t h[12] = {};
        const int32_t got = scan.Peek(h, sizeof h);
        // Skips just the start code, so the search resumes inside the header that was peeked.
        scan.Skip(4);
        const uint8_t code = h[3];
        TBoundedBits bits(h, got, 4);
        if (code == kPictureStart) {
            if (avg && max) break;
            if (rate > 0) duration += 1 / rate;
            if (++pictures % 10 == 0) Engine->SystemEncoder()->DoProgress();
        } else if (code == kUserData) {
            const uint32_t kindCode = bits.Read(16);
            if (kindCode == 0x0081 || kindCode == 0x0082) {
                const uint32_t value = ReadSplit30(bits);
                if (bits.Ok()) (kindCode == 0x0081 ? max : avg) = value;
            } else if (kindCode == 0x0087) {
                scan.Skip(2);
                for (;;) {
                    uint8_t tag = 0;
                    // A zero tag ends the list. Unlike ParseChunk, this loop steps over unknown
                    // items: those with the top bit set carry a 16-bit length, so 80 00 04 skips 7
                    // bytes, and others take 5.
                    if (scan.Peek(&tag, 1) < 1 || tag == 0) break;
                    uint8_t item[5] = {};
                    if (tag == 'q' || tag == 'r') {
                        if (scan.Peek(item, 5) < 5) break;
                        TBoundedBits itemBits(item, 5, 1);
                        (tag == 'q' ? max : avg) = ReadSplit30(itemBits);
                        scan.Skip(5);
                    } else if (tag & 0x80) {
                        if (scan.Peek(item, 3) < 3) break;
                        scan.Skip(3 + ((item[1] << 8) | item[2]));
                    } else {
                        scan.Skip(5);
                    }
                }
            }
        } else if (code == kSequenceHeader) {
            bits.Skip(28);
            const uint32_t rateCode = bits.Read(4);
            const uint32_t bitRate = bits.Read(18);
            if (!bits.Ok()) break;
            rate = CodeRate(rateCode);
            if (rate <= 0) IllegalVideo();
            if (bitRate == 0x3FFFF) {
                IsVBR = true;
            } else {
                // A constant rate settles both values, so an MPEG-1 stream of this sort is left at
                // its first picture.
                avg = max = int64_t{bitRate} * 400;
            }
            seqBitRate = bitRate;
        } else if (code == kExtension) {
            const uint32_t id = bits.Read(4);
            if (id == 1) {
                uint8_t e[10] = {};
                const int32_t n = scan.Peek(e, sizeof e);
                TBoundedBits ext(e, n, 0);
                // These bytes start right behind the start code, so the 19 bits include the 4-bit
                // identifier already read from the other copy.
                ext.Skip(19);
                const uint32_t rateExt = ext.Read(12);
                if (!ext.Ok()) break;
                IsVBR = true;
                // Drops the average taken from the sequence header, so it is measured unless user
                // data supplies one.
                avg = 0;
                const int64_t value = (int64_t{rateExt} << 18) | seqBitRate;
                max = value == 0x3FFFFFFF ? 0 : value * 400;
            } else if (id == 8 && rate > 0) {
                uint8_t e[4] = {};
                const int32_t n = scan.Peek(e, sizeof e);
                TBoundedBits ext(e, n, 0);
                ext.Skip(22);
                const uint32_t structure = ext.Read(2);
                ext.Skip(6);
                const uint32_t repeatFirstField = ext.Read(1);
                if (ext.Ok()) {
                    // The same field corrections as in ParseChunk, here half a frame of duration
                    // each.
                    if (structure != 3) duration -= 0.5L / rate;
                    if (repeatFirstField) duration += 0.5L / rate;
                }
            }
        }
    }
    // Size in bits over playing time: 50000000 bytes in 100 seconds give 4000000 bit/s.
    if (avg == 0 && duration > 0) avg = static_cast<int64_t>(scan.Size() * 8 / duration);
    // Without a coded maximum, one and a half times the average is assumed, here 6000000.
    if (max == 0) max = avg + static_cast<int64_t>(std::ceil(avg * 0.5L));
    // Kept in separate fields because ParseChunk sets the public rates again from the headers; a
    // value of 0 there counts as not found.
    prescanAvgBitRate_ = AvgBitRate = ClampRate(avg);
    prescanMaxBitRate_ = MaxBitRate = ClampRate(max);
}
