/*
 * Presents one stream of an MPEG file as a seekable run of its own bytes, with the pack and packet
 * headers taken out. Construction unwraps the source, tells a multiplexed file from a bare
 * elementary one by its first four bytes, and analyses the stream by reading through the object
 * itself. In a multiplexed file ReadNextPacket loads one payload at a time, and Read, Write and
 * Seek move through it with readOffset_; position_ counts delivered bytes while sourcePosition_
 * tracks the raw source. Going back beyond the loaded payload means parsing again from the start
 * of the file. An elementary file is passed straight through to the source.
 */
#include "Library/demux/MPEGDemultiplexerStream.h"

#include <algorithm>
#include <cstring>

#include "Library/base/Exceptions.h"
#include "Library/demux/SystemStreamCodes.h"
#include "Library/stream/LargeBitStreamReader.h"
#include "Library/stream/LargeCasheFilterStream.h"
#include "Library/stream/LargeFileStream.h"

using system_stream::Damaged;
using system_stream::HasNoMPEG2Header;
using system_stream::kEndCode;
using system_stream::kPackStart;
using system_stream::kPrivateStream1;
using system_stream::kPrivateStream2;
using system_stream::kSystemHeader;

namespace {

// Entries of a system header that stand for all audio or all video streams instead of naming one.
constexpr uint8_t kAllAudioStreams = 0xB8;
constexpr uint8_t kAllVideoStreams = 0xB9;

// A stream that has not shown itself after this many packets of others is taken to be absent.
constexpr int32_t kMaxForeignPackets = 1000;
// Room in front of a payload for the linear-PCM stream header that replaces the packet's
// 7-byte sub-stream and audio header.
constexpr int32_t kHeadroom = static_cast<int32_t>(kLinearPCMStreamHeaderSize);
constexpr int32_t kLinearPCMHeaderBytes = 7;
// The sub-stream identifier and the three bytes after it, which precede the Dolby data in each
// packet.
constexpr int32_t kDolbyHeaderBytes = 4;

// What is known of the stream's presence: no system header has mentioned its kind, one listed its
// kind but not it, one covered it by an all-streams entry, or it was named or a packet of it was
// found. ReadNextPacket uses this to decide when to stop searching.
enum : uint8_t { kStateNoHeader, kStateNotListed, kStateWildcard, kStateListed };

}  // namespace

// Turns a stream's number among its kind into packet identifiers; a kind or index outside the
// table raises the damage error.
TMPEGSystemEncoder_StreamInfo TMPEGDemultiplexerStream::StreamIdentifiers(int32_t index,
                                                                         uint8_t kind) {
    struct Range {
        uint8_t streamId, firstSubstream;
        int32_t count;
    };
    // Indexed by kind, so the rows must stay in the order of the stream_kind values.
    static constexpr Range kRanges[] = {
        {0xE0, 0, 16}, {0xC0, 0, 16}, {kPrivateStream1, 0x80, 8}, {kPrivateStream1, 0xA0, 8},
        {kPrivateStream1, 0x20, 32}};
    if (kind > stream_kind::kSubPicture || index < 0 || index >= kRanges[kind].count) Damaged();
    const Range& r = kRanges[kind];
    TMPEGSystemEncoder_StreamInfo info{};
    info.Kind = kind;
    // A zero firstSubstream marks kinds numbered by the stream identifier itself: audio 3 becomes
    // 0xC3. The others share private stream 1 and are numbered by sub-stream, so index 2 in the
    // row starting at 0x80 gives sub-stream 0x82.
    if (r.firstSubstream == 0) {
        info.StreamId = static_cast<uint8_t>(r.streamId + index);
    } else {
        info.StreamId = r.streamId;
        info.SubstreamId = static_cast<uint8_t>(r.firstSubstream + index);
    }
    return info;
}

TMPEGDemultiplexerStream::TMPEGDemultiplexerStream(TLargeStream& source, bool cacheElementary,
                                                   const TMPEGSystemEncoder_StreamInfo& info) {
    Construct(source, cacheElementary, info);
}

TMPEGDemultiplexerStream::TMPEGDemultiplexerStream(FileTag, const WideString& fileName,
                                                   bool cacheElementary,
                                                   const TMPEGSystemEncoder_StreamInfo& info) {
    // The file goes into owned_ before Construct runs, so it is released even if Construct raises.
    TLargeStream& file = owned_.Add(GetLargeFileStreamClass().Create(fileName, 0, 0x20));
    Construct(file, cacheElementary, info);
}

TMPEGDemultiplexerStream::~TMPEGDemultiplexerStream() = default;

std::unique_ptr<TMPEGDemultiplexerStream> TMPEGDemultiplexerStream::Create(TLargeStream& source,
                                                                          bool cacheElementary,
                                                                          int32_t index,
                                                                          uint8_t kind) {
    return std::make_unique<TMPEGDemultiplexerStream>(source, cacheElementary,
                                                      StreamIdentifiers(index, kind));
}

std::unique_ptr<TMPEGDemultiplexerStream> TMPEGDemultiplexerStream::CreateFromFile(
    const WideString& fileName, bool cacheElementary, int32_t index, uint8_t kind) {
    return CreateFromFileById(fileName, cacheElementary, StreamIdentifiers(index, kind));
}

std::unique_ptr<TMPEGDemultiplexerStream> TMPEGDemultiplexerStream::CreateFromFileById(
    const WideString& fileName, bool cacheElementary, const TMPEGSystemEncoder_StreamInfo& info) {
    return std::unique_ptr<TMPEGDemultiplexerStream>(
        new TMPEGDemultiplexerStream(FileTag{}, fileName, cacheElementary, info));
}

// Shared by both constructors. The order matters: the type of file is settled on the unwrapped
// source, then the cache is put in front, and only then can the stream be read through its own
// Read for the analysis.
void TMPEGDemultiplexerStream::Construct(TLargeStream& source, bool cacheElementary,
                                         const TMPEGSystemEncoder_StreamInfo& info) {
    kind_ = info.Kind;
    streamId_ = info.StreamId;
    substreamId_ = info.SubstreamId;
    if (kind_ > stream_kind::kSubPicture) Damaged();

    TLargeStream* unwrapped = &UnwrapMPEGSource(source, owned_);
    // Set early because ReadSourceUpTo reads through source_; it is set again below once the cache
    // is decided.
    source_ = unwrapped;
    uint8_t head[4] = {};
    unwrapped->SetPosition(0);
    const int32_t got = ReadSourceUpTo(head, 4);
    if (got == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == kPackStart) {
        mode_ = kModeUnknown;
    } else {
        // Without a pack header at the start the file must be a bare stream of the requested kind,
        // or this raises the error for that kind.
        CheckElementaryStart();
        mode_ = kModeElementary;
    }
    const bool elementary = mode_ == kModeElementary;
    // A multiplexed file is always cached, an elementary one only on request. A source that is
    // itself a demultiplexer stream or a cache gets no further cache.
    if (!(elementary && !cacheElementary) &&
        dynamic_cast<TMPEGDemultiplexerStream*>(unwrapped) == nullptr &&
        !IsCacheStream(*unwrapped))
        unwrapped = &owned_.Add(std::make_unique<TLargeCasheFilterStream>(*unwrapped));
    source_ = unwrapped;
    RestartFromSource(0);

    // The analysis reads through this object, so mode_ and source_ must be final by now; the seek
    // afterwards undoes its movement.
    info_ = AnalyseElementaryStream(kind_, *this, false);
    SetPosition(0);
}

// Checks the opening bytes against the requested kind. Each test looks at the count read first, so
// a file too short for its signature is refused as well. Sub-pictures have no elementary form here
// and end in the damage error.
void TMPEGDemultiplexerStream::CheckElementaryStart() {
    uint8_t head[kLinearPCMStreamHeaderSize] = {};
    source_->SetPosition(0);
    const int32_t got = ReadSourceUpTo(head, sizeof head);
    switch (kind_) {
        case stream_kind::kMPEGVideo:
            if (got < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xB3)
                throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream);
            break;
        case stream_kind::kMPEGAudio:
            if (got < 2 || head[0] != 0xFF || (head[1] & 0xF0) != 0xF0)
                throw EMPEGSystemEncoderError(mpeg_error::kIllegalAudioStream);
            break;
        case stream_kind::kDolbyAC3:
            // Both byte orders of the Dolby sync word are accepted.
            if (got < 2 || !((head[0] == 0x0B && head[1] == 0x77) ||
                             (head[0] == 0x77 && head[1] == 0x0B)))
                throw EMPEGSystemEncoderError(mpeg_error::kIllegalDolbyDigitalStream);
            break;
        case stream_kind::kLinearPCM:
            if (!CheckLinearPCMStreamHeader(head, static_cast<size_t>(got)))
                throw EMPEGSystemEncoderError(mpeg_error::kIllegalLinearPCMStream);
            break;
        default:
            Damaged();
    }
}

// Audio identifiers are 0xC0 to 0xDF, video 0xE0 to 0xEF.
bool TMPEGDemultiplexerStream::IsAudioOrVideo(uint8_t id) const {
    return (id & 0xE0) == 0xC0 || (id & 0xF0) == 0xE0;
}

// Repeats the read because the source may deliver less than asked for; a short result therefore
// means the end of the source. sourcePosition_ advances by what was really read, which the
// absolute seeks in SkipSource depend on.
int32_t TMPEGDemultiplexerStream::ReadSourceUpTo(uint8_t* buffer, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        const int32_t n = source_->Read(buffer + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    sourcePosition_ += got;
    return got;
}

bool TMPEGDemultiplexerStream::ReadSource(uint8_t* buffer, int32_t count) {
    return ReadSourceUpTo(buffer, count) == count;
}

// Seeks to an absolute offset worked out from sourcePosition_, so a negative count steps back.
void TMPEGDemultiplexerStream::SkipSource(int64_t count) {
    sourcePosition_ = source_->Seek(kFromBeginning, sourcePosition_ + count);
}

// Drops the loaded payload and counts delivered bytes from 0 again. systemHeaderState_ and
// firstPayloadPosition_ are kept: what was learned about the file still holds, and the first
// linear-PCM packet must be recognised when it is read again.
void TMPEGDemultiplexerStream::RestartFromSource(int64_t sourceOffset) {
    sourcePosition_ = source_->Seek(kFromBeginning, sourceOffset);
    position_ = 0;
    readOffset_ = payloadSize_ = 0;
    ended_ = false;
    foreignPackets_ = 0;
}

// Loads the next non-empty payload of this stream and answers true. Leaving the outer loop by a
// break means the end of the stream: ended_ is set and later calls answer false until
// RestartFromSource. Wrong bytes raise the damage error instead.
bool TMPEGDemultiplexerStream::ReadNextPacket() {
    readOffset_ = payloadSize_ = 0;
    if (ended_) return false;
    for (;;) {
        uint8_t w[4];
        if (!ReadSource(w, 4)) break;
        // Slides a four-byte window one byte at a time until it holds a start code, which passes
        // over padding between packs. With 00 00 00 01 BA the first window fails and the second,
        // 00 00 01 BA, matches.
        while (!(w[0] == 0 && w[1] == 0 && w[2] == 1)) {
            w[0] = w[1];
            w[1] = w[2];
            w[2] = w[3];
            if (!ReadSource(w + 3, 1)) {
                ended_ = true;
                return false;
            }
        }
        const uint8_t code = w[3];
        if (code == kPackStart) {
            uint8_t b;
            if (!ReadSource(&b, 1)) break;
            // The first byte after the pack start code tells the versions apart. With that byte
            // already read, 9 more complete the 10-byte MPEG-2 body and 7 more the 8-byte MPEG-1
            // body. mode_ then selects how packet headers are parsed.
            if (b >= 0x40) {
                SkipSource(9);
                mode_ = kModeMPEG2Program;
            } else if (b >= 0x20) {
                SkipSource(7);
                mode_ = kModeMPEG1System;
            } else {
                SkipSource(-1);  // left to the resynchronisation
            }
            continue;
        }
        uint8_t lengthBytes[2];
        if (code == kSystemHeader) {
            if (!ReadSource(lengthBytes, 2)) break;
            int32_t rest = lengthBytes[0] << 8 | lengthBytes[1];
            // The entries examined here carry no sub-stream identifier, so only video and MPEG
            // audio can be looked up; the other kinds rely on the packet count below. Once the
            // stream is known to be present the list is skipped.
            if (kind_ <= stream_kind::kMPEGAudio && systemHeaderState_ != kStateListed) {
                // Passes the fixed fields in front of the 3-byte stream entries.
                SkipSource(6);
                rest -= 6;
                // A header that lists no stream of this one's kind (a VideoCD's first pack lists
                // only the video) says nothing about it; one that lists others of its kind but
                // not this one says it is absent.
                bool listsKind = false;
                uint8_t entry[3];
                while (rest > 2) {
                    if (!ReadSource(entry, 3)) break;
                    rest -= 3;
                    // A clear top bit means the entries are over.
                    if ((entry[0] & 0x80) == 0) break;
                    if (kind_ == stream_kind::kMPEGAudio
                            ? entry[0] == kAllAudioStreams || (entry[0] & 0xE0) == 0xC0
                            : entry[0] == kAllVideoStreams || (entry[0] & 0xF0) == 0xE0)
                        listsKind = true;
                    // An all-streams entry counts only for the first stream of a kind. It keeps
                    // the state from becoming not listed, but the limit on foreign packets still
                    // applies.
                    if ((entry[0] == kAllAudioStreams && streamId_ == 0xC0) ||
                        (entry[0] == kAllVideoStreams && streamId_ == 0xE0))
                        systemHeaderState_ = kStateWildcard;
                    if (entry[0] == streamId_) {
                        systemHeaderState_ = kStateListed;
                        break;
                    }
                }
                if (listsKind && systemHeaderState_ == kStateNoHeader)
                    systemHeaderState_ = kStateNotListed;
            }
            // Also covers entries left unread when the loop stopped early.
            if (rest > 0) SkipSource(rest);
            continue;
        }
        if (code < 0xBC) {
            if (code == kEndCode) break;
            Damaged();
        }
        if (!ReadSource(lengthBytes, 2)) break;
        int32_t rest = lengthBytes[0] << 8 | lengthBytes[1];
        // A stream known to be absent ends the search at the first audio or video packet.
        // Otherwise the 1001st foreign packet ends it, unless the stream was named or already
        // found; without this a missing stream would cost a pass over the whole file.
        if (code != streamId_) {
            if (IsAudioOrVideo(code) && systemHeaderState_ == kStateNotListed) break;
            if (++foreignPackets_ > kMaxForeignPackets && systemHeaderState_ != kStateListed)
                break;
            SkipSource(rest);
            continue;
        }
        // Must come before the header parsing, which reads at least one byte.
        if (rest == 0) continue;

        if (mode_ == kModeMPEG1System && code != kPrivateStream2) {
            // A file cut inside the header ends the stream, as a cut anywhere else in a packet
            // does; only wrong bytes are damage.
            uint8_t b = 0;
            bool cut = false;
            // Skips stuffing bytes; b ends up as the first byte that is not 0xFF.
            do {
                cut = !ReadSource(&b, 1);
                --rest;
            } while (!cut && b == 0xFF && rest > 0);
            if (cut) break;
            if ((b & 0xC0) == 0x40) {  // buffer size field
                SkipSource(1);
                if (!ReadSource(&b, 1)) break;
                rest -= 2;
            }
            // The rest of the header is 4 bytes for one timestamp, 9 for two and none after 0x0F.
            // A packet of length 2030 whose first byte is 0x21 keeps 2030 - 1 - 4 = 2025 bytes of
            // payload.
            if ((b & 0xF0) == 0x20) {
                SkipSource(4);
                rest -= 4;
            } else if ((b & 0xF0) == 0x30) {
                SkipSource(9);
                rest -= 9;
            } else if (b != 0x0F) {
                Damaged();
            }
        } else if (mode_ == kModeMPEG2Program && !HasNoMPEG2Header(code)) {
            uint8_t h[3];
            if (!ReadSource(h, 3)) break;
            if ((h[0] & 0xC0) != 0x80) Damaged();
            // The top two flag bits announce the timestamps, and the declared header length must
            // have room for them: 5 bytes for one, 10 for two. With h = 81 80 05 and a length of
            // 2028, the payload is 2028 - 3 - 5 = 2020 bytes.
            const int32_t flags = h[1] >> 6;
            const int32_t timestamps = flags == 2 ? 5 : flags == 3 ? 10 : 0;
            if (h[2] - timestamps < 0) Damaged();
            SkipSource(h[2]);
            rest -= 3 + h[2];
        }
        // Negative when the header claims more bytes than the packet has.
        if (rest < 0) Damaged();
        if (rest == 0) continue;

        const size_t needed = static_cast<size_t>(kHeadroom + rest);
        // The buffer only grows, to a multiple of 4096 with at least 1024 bytes spare: a need of
        // 2048 gives 4096.
        if (payload_.size() < needed) payload_.resize((needed + 1024 + 4095) / 4096 * 4096);
        const int64_t dataPosition = sourcePosition_;
        const int32_t got = ReadSourceUpTo(payload_.data() + kHeadroom, rest);
        // A payload cut by the end of the file is still delivered; ended_ makes the following call
        // answer false.
        if (got < rest) ended_ = true;
        if (got == 0) return false;

        int32_t start = kHeadroom;
        int32_t end = kHeadroom + got;
        // With sub-stream 0 the payload of private stream 1 is delivered whole, sub-stream byte
        // included.
        if (code == kPrivateStream1 && substreamId_ != 0) {
            if (payload_[kHeadroom] != substreamId_) {
                if (ended_) return false;
                continue;
            }
            systemHeaderState_ = kStateListed;
            if (kind_ == stream_kind::kDolbyAC3) {
                start += kDolbyHeaderBytes;
            } else if (kind_ == stream_kind::kLinearPCM) {
                // Remembered by source offset, so the stream header appears at the same place on
                // each pass through the file.
                if (firstPayloadPosition_ < 0) firstPayloadPosition_ = dataPosition;
                if (dataPosition == firstPayloadPosition_ && got >= kLinearPCMHeaderBytes) {
                    const TLinearPCMStreamHeader header = MakeLinearPCMHeaderFromDVD(
                        payload_[kHeadroom + 4], payload_[kHeadroom + 5],
                        payload_[kHeadroom + 6]);
                    // Moves start back by 13, from 20 to 7, so the 20-byte stream header fills 7
                    // to 26 and overwrites the packet's 7 header bytes; the samples follow at 27.
                    // For 2013 bytes read, 2026 are delivered.
                    start += kLinearPCMHeaderBytes - kHeadroom;
                    std::memcpy(payload_.data() + start, header.data(), header.size());
                } else {
                    start += kLinearPCMHeaderBytes;
                }
            }
        } else {
            // Finding a packet settles that the stream exists, which lifts the limit on foreign
            // packets from here on.
            systemHeaderState_ = kStateListed;
        }
        payloadStart_ = start;
        // A packet shorter than the bytes to be dropped yields 0, and the loop goes on to the next
        // one.
        payloadSize_ = std::max(0, end - start);
        // Source offset of the first delivered byte, which Write uses to find its place in the
        // file: Dolby data read at 100 starts at 104.
        payloadPosition_ = dataPosition + (start - kHeadroom);
        if (payloadSize_ > 0) return true;
        if (ended_) return false;
    }
    ended_ = true;
    return false;
}

// Joins payloads until count is reached or the stream ends, so a short result from a multiplexed
// file means the end.
int32_t TMPEGDemultiplexerStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (mode_ == kModeElementary) {
        const int32_t n = source_->Read(buffer, count);
        position_ += std::max(0, n);
        // A negative result is passed on but never moves the position.
        return n;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (readOffset_ >= payloadSize_ && !ReadNextPacket()) break;
        const int32_t n = std::min(count - done, payloadSize_ - readOffset_);
        std::memcpy(out + done, payload_.data() + payloadStart_ + readOffset_,
                    static_cast<size_t>(n));
        readOffset_ += n;
        position_ += n;
        done += n;
    }
    return done;
}

// Overwrites the stream's bytes in place inside their packets. A multiplexed file cannot grow this
// way: writing stops at the stream's last byte and the result says how much fitted.
int32_t TMPEGDemultiplexerStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (mode_ == kModeElementary) {
        const int32_t n = source_->Write(buffer, count);
        position_ += std::max(0, n);
        return n;
    }
    // The first linear-PCM payload starts with a generated header, so its bytes do not all have a
    // place in the source.
    if (kind_ == stream_kind::kLinearPCM) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (readOffset_ >= payloadSize_ && !ReadNextPacket()) break;
        const int32_t n = std::min(count - done, payloadSize_ - readOffset_);
        // ReadNextPacket continues from sourcePosition_, so the place behind the current packet
        // must be restored after the write.
        const int64_t resume = sourcePosition_;
        source_->SetPosition(payloadPosition_ + readOffset_);
        source_->WriteBuffer(in + done, n);
        sourcePosition_ = source_->Seek(kFromBeginning, resume);
        // Keeps the loaded payload equal to the file, so seeking back within it reads the new
        // bytes.
        std::memcpy(payload_.data() + payloadStart_ + readOffset_, in + done,
                    static_cast<size_t>(n));
        readOffset_ += n;
        position_ += n;
        done += n;
    }
    return done;
}

// Negative targets become 0, and in a multiplexed file targets past the end stop at the end; the
// result is the position really reached.
int64_t TMPEGDemultiplexerStream::Seek(uint16_t origin, int64_t offset) {
    int64_t target;
    switch (origin) {
        case kFromBeginning: target = offset; break;
        case kFromCurrent: target = position_ + offset; break;
        case kFromEnd: target = GetSize() + offset; break;
        default: SeekOriginError();
    }
    target = std::max<int64_t>(0, target);
    if (mode_ == kModeElementary) {
        position_ = source_->Seek(kFromBeginning, target);
        return position_;
    }
    // Stays within the loaded payload when it can. At position 5000 with readOffset_ 1000, target
    // 4200 is 800 back and only moves readOffset_ to 200; target 3999 is 1001 back and forces a
    // restart.
    if (target <= position_ && position_ - target <= readOffset_) {
        readOffset_ -= static_cast<int32_t>(position_ - target);
        position_ = target;
        return position_;
    }
    if (target < position_) RestartFromSource(0);
    // Forward movement parses each packet on the way, since payload sizes are known only from
    // their headers.
    while (position_ < target) {
        if (readOffset_ >= payloadSize_ && !ReadNextPacket()) break;
        const int64_t n = std::min<int64_t>(target - position_, payloadSize_ - readOffset_);
        readOffset_ += static_cast<int32_t>(n);
        position_ += n;
    }
    return position_;
}

// For a multiplexed file the first call reads through the whole stream to add up the payloads,
// then returns to the old position. The sum is kept, and in-place writes cannot change it.
int64_t TMPEGDemultiplexerStream::GetSize() {
    if (mode_ == kModeElementary) return source_->GetSize();
    if (size_ < 0) {
        const int64_t kept = position_;
        RestartFromSource(0);
        int64_t total = 0;
        while (ReadNextPacket()) total += payloadSize_;
        size_ = total;
        RestartFromSource(0);
        Seek(kFromBeginning, kept);
    }
    return size_;
}

// Reports the raw source's position, headers and other streams included, not the count of
// delivered bytes.
void TMPEGDemultiplexerStream::GetPositionAndSize(int64_t& position, int64_t& size) {
    source_->GetPositionAndSize(position, size);
}

// Continues from a source offset and loads the first payload found there; the position counts from
// 0 at that point. In a multiplexed file the offset should be that of a pack or packet, because a
// video start code met inside a payload, such as 0xB3, raises the damage error.
void TMPEGDemultiplexerStream::Reposition(int64_t sourceOffset) {
    RestartFromSource(sourceOffset);
    ReadNextPacket();
}

// Acts only when the immediate source is a cache; otherwise it does nothing.
void TMPEGDemultiplexerStream::Flush() {
    if (auto* cache = dynamic_cast<TLargeCasheFilterStream*>(source_)) cache->Flush();
}

// Collects the user data found between the sequence header and the first picture, with two
// carriage returns between blocks. Moves the stream, and raises the video error when no sequence
// header comes first.
void TMPEGDemultiplexerStream::ReadUserDataText(AnsiString& text) {
    text.clear();
    SetPosition(0);
    TLargeBitStreamReader reader(*this);
    // Zero bytes before the first start code are stuffing (the CD formats' streams begin so).
    while (!reader.EndOfStream() && reader.PeekBits(32) != 0x1B3 && reader.PeekBits(8) == 0) reader.SkipBits(8);
    if (reader.PeekBits(32) != 0x1B3) throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream);
    reader.SkipBits(32);
    for (;;) {
        reader.ByteAlign();
        while (!reader.EndOfStream() && reader.PeekBits(24) != 1) reader.SkipBits(8);
        if (reader.EndOfStream()) break;
        reader.SkipBits(24);
        const uint32_t code = reader.ReadBits(8);
        if (code == 0x00) break;  // first picture
        if (code != 0xB2) continue;
        if (!text.empty()) text += "\r\r";
        // User data starting with 00 87 is a list of tagged fields ended by tag 0. Tag 0x81 holds
        // text after a 16-bit length, other tags with the top bit set are skipped by their length,
        // and the rest have 4 bytes. So 00 87 81 00 02 41 42 00 yields "AB".
        if (reader.PeekBits(16) == 0x0087) {
            reader.SkipBits(16);
            while (!reader.EndOfStream()) {
                const uint32_t tag = reader.ReadBits(8);
                if (tag == 0) break;
                if (tag == 0x81) {
                    uint32_t n = reader.ReadBits(16);
                    while (n-- > 0 && !reader.EndOfStream())
                        text += static_cast<char>(reader.ReadBits(8));
                } else if ((tag & 0x80) != 0) {
                    uint32_t n = reader.ReadBits(16);
                    while (n-- > 0 && !reader.EndOfStream()) reader.SkipBits(8);
                } else {
                    reader.SkipBits(32);
                }
            }
        } else {
            // Plain text runs to the first zero byte, which may already belong to the next start
            // code and is therefore left unread.
            while (!reader.EndOfStream() && reader.PeekBits(8) != 0)
                text += static_cast<char>(reader.ReadBits(8));
        }
    }
}
