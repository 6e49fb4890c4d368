/*
 * Splits an MPEG-1 system stream, an MPEG-2 program stream or a bare elementary stream into
 * packets with a key, timestamps and payload. Construction unwraps the source, settles the file
 * type, adds a cache where needed and rewinds. After that, each ReadPacket call replaces the
 * current packet: program data are found by start code, filtered and parsed, while elementary data
 * come out in fixed-size pieces under the identity found by probing. Both ways read through one
 * shared buffer, and payload pointers refer to internal buffers that the next read overwrites.
 */
#include "Library/demux/MPEGDemultiplexer.h"

#include <algorithm>
#include <cstring>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/demux/SystemStreamCodes.h"
#include "Library/stream/LargeCasheFilterStream.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"

using system_stream::Damaged;
using system_stream::HasNoMPEG2Header;
using system_stream::kEndCode;
using system_stream::kPackStart;
using system_stream::kPrivateStream1;
using system_stream::kPrivateStream2;
using system_stream::kSystemHeader;

namespace {

// Elementary detection looks at the first 4 KiB, then at up to three more 512 KiB steps.
constexpr int32_t kFirstProbe = 4096;
constexpr int32_t kProbeStep = 524288;
constexpr int32_t kProbeSteps = 3;
// Bytes between the private header and the samples. They describe the sample format and are not
// delivered as payload.
constexpr int32_t kLinearPCMAudioHeader = 3;
// Byte 0 is the substream number; bytes 2 and 3 are the pointer to the first unit, high byte
// first.
constexpr int32_t kPrivateHeader = 4;

}  // namespace

// The stream is not taken over, so it must stay alive as long as this object.
TMPEGDemultiplexer::TMPEGDemultiplexer(TLargeStream& stream) { Construct(stream); }

// Here the file stream goes into owned_ and lives as long as the demultiplexer.
TMPEGDemultiplexer::TMPEGDemultiplexer(const WideString& fileName) {
    Construct(owned_.Add(GetLargeFileStreamClass().Create(fileName, 0, 0x20)));
}

TMPEGDemultiplexer::~TMPEGDemultiplexer() = default;

// The order is fixed: detection must see the unwrapped data, and Restart must come last because
// probing moves the source.
void TMPEGDemultiplexer::Construct(TLargeStream& stream) {
    buffer_.resize(kReadBufferSize);
    // One entry for each value of the substream byte; -1 means that no packet of it has been seen.
    firstLinearPCMPosition_.assign(256, -1);
    source_ = &UnwrapMPEGSource(stream, owned_);
    DetectFileType();
    // A source that is already a cache or a demultiplexer stream gets no second cache on top.
    if (dynamic_cast<TMPEGDemultiplexerStream*>(source_) == nullptr && !IsCacheStream(*source_))
        source_ = &owned_.Add(std::make_unique<TLargeCasheFilterStream>(*source_));
    Restart();
}

void TMPEGDemultiplexer::DetectFileType() {
    uint8_t head[5] = {};
    source_->SetPosition(0);
    int32_t got = 0;
    // Read may deliver fewer bytes than asked for, so it is repeated until five are there or the
    // source ends.
    while (got < 5) {
        const int32_t n = source_->Read(head + got, 5 - got);
        if (n <= 0) break;
        got += n;
    }
    if (got == 5 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == kPackStart &&
        head[4] >= 0x20) {
        // The byte after the pack start code tells the versions apart: 0x44 means MPEG-2, 0x21
        // MPEG-1.
        fileType_ = head[4] >= 0x40 ? kFileTypeMPEG2Program : kFileTypeMPEG1System;
        return;
    }

    fileType_ = kFileTypeElementary;
    // Collects the steps, so each round analyses everything read so far from the start: at most
    // 4096 + 3 * 524288 = 1576960 bytes.
    TLargeMemoryStream probe;
    std::vector<uint8_t> chunk;
    source_->SetPosition(0);
    int32_t wanted = kFirstProbe;
    for (int32_t step = 0; step <= kProbeSteps; ++step) {
        chunk.resize(static_cast<size_t>(wanted));
        int32_t filled = 0;
        while (filled < wanted) {
            const int32_t n = source_->Read(chunk.data() + filled, wanted - filled);
            if (n <= 0) break;
            filled += n;
        }
        // The readers leave the position undefined, so it is put at the end before more is
        // appended.
        probe.SetPosition(probe.GetSize());
        if (filled > 0) probe.WriteBuffer(chunk.data(), filled);
        // The first kind that accepts the data wins, so the order of the kinds matters.
        // Sub-picture is refused by its reader each time, which is why kKeys needs only four
        // entries.
        for (uint8_t kind = stream_kind::kMPEGVideo; kind <= stream_kind::kSubPicture; ++kind) {
            try {
                info_ = AnalyseElementaryStream(kind, probe, true);
            } catch (const EMPEGSystemEncoderError&) {
                continue;
            }
            static constexpr uint16_t kKeys[] = {0xE000, 0xC000, 0xBD80, 0xBDA0};
            elementaryIdentity_ = {};
            elementaryIdentity_.Key = kKeys[kind];
            elementaryIdentity_.Kind = kind;
            elementaryIdentity_.DTS = -1;
            elementaryIdentity_.FirstUnitPointer = -1;
            return;
        }
        // A short step means that the source has ended and a further round would see the same
        // bytes.
        if (filled < wanted) break;
        wanted = kProbeStep;
    }
    Damaged();
}

// An elementary stream keeps the identity found by DetectFileType; otherwise the packet is marked
// unknown until one is parsed.
void TMPEGDemultiplexer::ClearPacket() {
    if (IsElementary()) {
        packet_ = elementaryIdentity_;
        return;
    }
    packet_ = {};
    packet_.Unknown = true;
    packet_.Index = -1;
    packet_.FirstUnitPointer = -1;
}

// Also lifts the end mark set by ReadPacket. firstLinearPCMPosition_ is kept, so a second pass
// recognises the same first packets.
void TMPEGDemultiplexer::Restart() {
    source_->SetPosition(0);
    bufferStart_ = 0;
    bufferFill_ = bufferPos_ = 0;
    ended_ = false;
    ClearPacket();
}

// Returns less than count only if the source gives no more. Callers tell the end of the stream by
// that.
int32_t TMPEGDemultiplexer::ReadBytes(uint8_t* out, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        if (bufferPos_ >= bufferFill_) {
            // Must happen before the fill is cleared, as the next block begins where the old one
            // stopped.
            bufferStart_ += bufferFill_;
            bufferPos_ = 0;
            bufferFill_ = 0;
            // The seek is needed on each refill, because SkipBytes moves bufferStart_ without
            // touching the source.
            source_->SetPosition(bufferStart_);
            const int32_t n = source_->Read(buffer_.data(), kReadBufferSize);
            if (n <= 0) break;
            bufferFill_ = n;
        }
        const int32_t n = std::min(count - done, bufferFill_ - bufferPos_);
        std::memcpy(out + done, buffer_.data() + bufferPos_, static_cast<size_t>(n));
        bufferPos_ += n;
        done += n;
    }
    return done;
}

void TMPEGDemultiplexer::SkipBytes(int64_t count) {
    const int64_t target = Offset() + count;
    // A target exactly at the end of the buffer counts as inside; the next read then finds the
    // buffer used up and refills it.
    if (target >= bufferStart_ && target <= bufferStart_ + bufferFill_) {
        bufferPos_ = static_cast<int32_t>(target - bufferStart_);
        return;
    }
    // Nothing is read here. A target past the end of the source shows up only when the next read
    // delivers nothing.
    bufferStart_ = std::max<int64_t>(0, target);
    bufferFill_ = bufferPos_ = 0;
}

bool TMPEGDemultiplexer::ReadPacket() {
    if (ended_) return false;
    const bool delivered = IsElementary() ? ReadElementaryPiece() : ReadProgramPacket();
    // The end is remembered, so later calls return false at once until Restart.
    if (!delivered) ended_ = true;
    return delivered;
}

bool TMPEGDemultiplexer::ReadElementaryPiece() {
    ClearPacket();
    // Taken before reading, while Offset still names the first byte of the piece.
    packet_.Position = Offset();
    packetBuffer_.resize(kElementaryPieceSize);
    const int32_t got = ReadBytes(packetBuffer_.data(), kElementaryPieceSize);
    packet_.Payload = packetBuffer_.data();
    packet_.PayloadSize = got;
    // A short piece is the last one. It is still delivered if it holds data, and the following
    // call returns false.
    if (got < kElementaryPieceSize) ended_ = true;
    return got > 0;
}

// Loops over pack headers, system headers and unwanted packets until one can be delivered. False
// means the end of the stream or a pack header of the other MPEG version.
bool TMPEGDemultiplexer::ReadProgramPacket() {
    for (;;) {
        uint8_t w[4];
        if (!ReadExact(w, 4)) return false;
        // Moves a four-byte window on by one byte at a time, so padding or stray bytes before a
        // start code are passed over: 00 00 00 01 E0 is matched after one step.
        while (!(w[0] == 0 && w[1] == 0 && w[2] == 1)) {
            w[0] = w[1];
            w[1] = w[2];
            w[2] = w[3];
            if (!ReadExact(w + 3, 1)) return false;
        }
        const uint8_t code = w[3];
        if (code == kPackStart) {
            uint8_t b;
            if (!ReadExact(&b, 1)) return false;
            if (b >= 0x40) {
                if (fileType_ == kFileTypeMPEG1System) return false;
                // Ten bytes follow the MPEG-2 pack start code and one has been read. Stuffing
                // after them is passed over by the search for the next start code.
                SkipBytes(9);
            } else if (b >= 0x20) {
                if (fileType_ == kFileTypeMPEG2Program) return false;
                // In MPEG-1 eight bytes follow the start code, so seven are left.
                SkipBytes(7);
            }
            continue;
        }
        uint8_t lengthBytes[2];
        if (code == kSystemHeader) {
            if (!ReadExact(lengthBytes, 2)) return false;
            SkipBytes(lengthBytes[0] << 8 | lengthBytes[1]);
            continue;
        }
        // Packets begin at 0xBC, and the pack and system header codes were dealt with above. What
        // remains below is the regular end code or a damaged stream.
        if (code < 0xBC) {
            if (code == kEndCode) return false;
            Damaged();
        }
        const int64_t start = Offset() - 4;
        if (!ReadExact(lengthBytes, 2)) return false;
        const int32_t length = lengthBytes[0] << 8 | lengthBytes[1];
        // Compares only the stream id, which saves loading packets of other streams. The substream
        // is not known until the packet is parsed, so the full key is compared after ParsePacket.
        if (streamFilter_ != -1 && (streamFilter_ >> 8 & 0xFF) != code) {
            SkipBytes(length);
            continue;
        }
        // The start code and length are kept in front of the body, so ParsePacket finds the id at
        // index 3 and the body at index 6.
        packetBuffer_.resize(static_cast<size_t>(6 + length));
        std::memcpy(packetBuffer_.data(), w, 4);
        std::memcpy(packetBuffer_.data() + 4, lengthBytes, 2);
        // A packet cut off by the end of the file is not delivered.
        if (!ReadExact(packetBuffer_.data() + 6, length)) return false;
        packet_.Position = start;
        if (ParsePacket(length) && (streamFilter_ == -1 || streamFilter_ == packet_.Key))
            return true;
    }
}

// Returns false for a packet without usable payload, which the caller passes over; a malformed
// header is treated as damage. Position has to be set beforehand, as it is the one field kept
// through the reset.
bool TMPEGDemultiplexer::ParsePacket(int32_t length) {
    const int64_t position = packet_.Position;
    packet_ = {};
    packet_.Unknown = true;
    packet_.Index = -1;
    packet_.Position = position;
    packet_.FirstUnitPointer = -1;

    const uint8_t* p = packetBuffer_.data();
    const uint8_t id = p[3];
    const int32_t end = 6 + length;
    int32_t at = 6;
    int32_t n = length;
    if (fileType_ == kFileTypeMPEG1System && id != kPrivateStream2) {
        while (at < end && p[at] == 0xFF) ++at;
        if (at >= end) return false;
        uint8_t b = p[at++];
        if ((b & 0xC0) == 0x40) {  // buffer size field
            if (at + 2 > end) return false;
            // at already stands on the second byte of the buffer size field, so the byte after it
            // is the one that tells about timestamps.
            b = p[at + 1];
            at += 2;
        }
        if ((b & 0xF0) == 0x20 || (b & 0xF0) == 0x30) {
            // b is itself the first byte of a five-byte timestamp, so 4 more follow for a PTS
            // alone and 9 for PTS and DTS.
            const int32_t more = (b & 0xF0) == 0x20 ? 4 : 9;
            if (at + more > end) return false;
            packet_.HasPTS = true;
            // Starts one byte back to include b. The PTS then ends at at + 3 and the DTS begins at
            // at + 4.
            packet_.PTS = DecodePacketTimestamp(p + at - 1);
            packet_.DTS = more == 9 ? DecodePacketTimestamp(p + at + 4) : -1;
            at += more;
        } else if (b != 0x0F) {
            Damaged();
        }
        n = end - at;
    } else if (fileType_ == kFileTypeMPEG2Program && !HasNoMPEG2Header(id)) {
        if (at + 3 > end) return false;
        if ((p[at] & 0xC0) != 0x80) Damaged();
        const int32_t flags = p[at + 1] >> 6;
        const int32_t headerLength = p[at + 2];
        at += 3;
        // Only values 2 and 3 carry timestamps of five bytes each; a value of 1 is read as having
        // none.
        const int32_t stamps = flags == 2 ? 5 : flags == 3 ? 10 : 0;
        if (headerLength < stamps) Damaged();
        if (at + headerLength > end) Damaged();
        if (stamps > 0) {
            packet_.HasPTS = true;
            packet_.PTS = DecodePacketTimestamp(p + at);
            packet_.DTS = stamps == 10 ? DecodePacketTimestamp(p + at + 5) : -1;
        }
        // Moves by the stated header length rather than by the timestamps read, which also passes
        // optional fields and stuffing.
        at += headerLength;
        n = end - at;
    }
    // Also guarantees that payload[0] can be read for private stream 1 below.
    if (n <= 0) return false;

    const uint8_t* payload = p + at;
    packet_.Key = static_cast<uint16_t>(id << 8);
    if ((id & 0xF0) == 0xE0) {
        packet_.Kind = stream_kind::kMPEGVideo;
        packet_.Index = id - 0xE0;
        packet_.Unknown = false;
    } else if ((id & 0xF0) == 0xC0) {
        packet_.Kind = stream_kind::kMPEGAudio;
        packet_.Index = id - 0xC0;
        packet_.Unknown = false;
    } else if (id == kPrivateStream1) {
        const uint8_t sub = payload[0];
        packet_.Key = static_cast<uint16_t>(id << 8 | sub);
        // Each mask covers eight substreams, 0x80 to 0x87 and 0xA0 to 0xA7. Other substreams stay
        // unknown and keep their payload whole.
        if ((sub & 0xF8) == 0x80 || (sub & 0xF8) == 0xA0) {
            if (n < kPrivateHeader) return false;
            const int32_t pointer = payload[2] << 8 | payload[3];
            payload += kPrivateHeader;
            n -= kPrivateHeader;
            packet_.Unknown = false;
            if ((sub & 0xF8) == 0x80) {
                packet_.Kind = stream_kind::kDolbyAC3;
                packet_.Index = sub - 0x80;
                // The stored pointer counts from 1, so 1 becomes offset 0 and 0 becomes -1,
                // meaning that no unit starts in this packet.
                packet_.FirstUnitPointer = std::max(-1, pointer - 1);
            } else {
                packet_.Kind = stream_kind::kLinearPCM;
                packet_.Index = sub - 0xA0;
                // Here the count also includes the three audio header bytes, so 4 is the first
                // sample byte, offset 0. Smaller values become -1.
                packet_.FirstUnitPointer = std::max(-1, pointer - 4);
                if (n < kLinearPCMAudioHeader) return false;
                int64_t& first = firstLinearPCMPosition_[sub];
                if (first < 0) first = packet_.Position;
                const uint8_t* audio = payload;
                payload += kLinearPCMAudioHeader;
                n -= kLinearPCMAudioHeader;
                // Comparing positions instead of keeping a flag gives the same packet its stream
                // header again after Restart.
                if (first == packet_.Position) {
                    const TLinearPCMStreamHeader header =
                        MakeLinearPCMHeaderFromDVD(audio[0], audio[1], audio[2]);
                    // Builds the stream header and the samples as one block, so the first payload
                    // of the substream begins like a linear-PCM stream that
                    // ReadLinearPCMStreamInfo can read.
                    headerBuffer_.assign(header.begin(), header.end());
                    headerBuffer_.insert(headerBuffer_.end(), payload, payload + n);
                    payload = headerBuffer_.data();
                    n = static_cast<int32_t>(headerBuffer_.size());
                    // The samples now lie behind the inserted header, so a valid offset moves by
                    // its length while -1 must stay.
                    if (packet_.FirstUnitPointer != -1)
                        packet_.FirstUnitPointer += static_cast<int32_t>(header.size());
                }
            }
        }
    }
    // Points into packetBuffer_ or headerBuffer_, so users must copy what they need beyond the
    // next ReadPacket.
    packet_.Payload = payload;
    packet_.PayloadSize = n;
    return true;
}

// Splits the key that ParsePacket puts together: 0xBD80 gives stream 0xBD and substream 0x80.
// Outside private stream 1 the substream is 0.
bool TMPEGDemultiplexer::GetStreamIdentifiers(uint16_t key, uint8_t& streamId,
                                              uint8_t& substreamId) {
    streamId = static_cast<uint8_t>(key >> 8);
    substreamId = static_cast<uint8_t>(key & 0xFF);
    return true;
}

// Reports the source's own position, which can differ from the parsing offset because of buffering
// and skips that have not yet been carried out.
void TMPEGDemultiplexer::GetPositionAndSize(int64_t& position, int64_t& size) {
    source_->GetPositionAndSize(position, size);
}
