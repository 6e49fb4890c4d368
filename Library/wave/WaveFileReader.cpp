/*
 * Parses a RIFF/WAVE stream once, at construction, and then serves random reads from its sample
 * data. Parse walks the chunks up to a zero id or the stream's end, keeping the format block, the
 * INFO texts and the place of the data chunk, while ReadExactly and Skip advance position_.
 * ReadData relies on the data offset and size from that walk and tracks the stream in
 * readPosition_. Unusable structure raises from the constructor; sample data cut short is only
 * measured.
 */
#include "Library/wave/WaveFileReader.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/LargeFileStream.h"
#include "Library/wave/WaveByteOrder.h"

namespace {

using wave_bytes::FourCC;
using wave_bytes::GetLE16;
using wave_bytes::GetLE32;

// A "fmt " chunk holds an 18-byte header and at most cbSize (16 bits) bytes more; anything
// larger is damage, not a format.
constexpr int64_t kMaxFormatSize = 18 + 0xFFFF;
// INFO texts longer than this are cut; the rest of the sub-chunk is skipped.
constexpr int64_t kMaxTagText = 0x10000;
// Open for reading; others may read but not write.
constexpr uint16_t kOpenReadShareDenyWrite = 0x0020;

// RIFF chunks are aligned to even sizes, so an odd one has a pad byte after it: 5 becomes 6.
int64_t Padded(int64_t size) { return size + (size & 1); }

}  // namespace

TWaveFileReader::TWaveFileReader(TLargeStream& stream) : stream_(&stream) { Parse(); }

TWaveFileReader::TWaveFileReader(const WideString& fileName)
    : stream_(nullptr),
      ownedStream_(GetLargeFileStreamClass().Create(fileName, 0, kOpenReadShareDenyWrite)) {
    stream_ = ownedStream_.get();
    Parse();
}

TWaveFileReader::~TWaveFileReader() = default;

// Refuses before reading when too few bytes remain. The 32-bit cast is enough because the largest
// requests here are 65553 format bytes and 65536 text bytes.
void TWaveFileReader::ReadExactly(void* buffer, int64_t count) {
    if (count > streamSize_ - position_) RaiseIllegalWaveFile();
    if (count > 0) {
        stream_->ReadBuffer(buffer, static_cast<int32_t>(count));
        position_ += count;
    }
}

void TWaveFileReader::Skip(int64_t count) {
    // Past the end is allowed: the next chunk header then reads nothing and parsing stops.
    position_ += count;
    if (position_ <= streamSize_) stream_->SetPosition(position_);
}

void TWaveFileReader::Parse() {
    // Parsing starts at the stream's current position, not necessarily at 0.
    stream_->GetPositionAndSize(position_, streamSize_);
    uint8_t riff[12];
    ReadExactly(riff, sizeof(riff));
    if (GetLE32(riff) != FourCC("RIFF") || GetLE32(riff + 8) != FourCC("WAVE")) {
        RaiseIllegalWaveFile();
    }

    bool haveFormat = false;
    while (position_ < streamSize_) {
        uint8_t header[8] = {};
        // A tail of 1 to 7 bytes is read into the zeroed header, so missing bytes count as 0.
        const int64_t got = std::min<int64_t>(8, streamSize_ - position_);
        ReadExactly(header, got);
        const uint32_t id = GetLE32(header);
        const int64_t size = GetLE32(header + 4);
        if (id == 0) break;

        if (id == FourCC("fmt ")) {
            // Checked before the allocation, so a damaged length cannot request gigabytes.
            if (size > kMaxFormatSize) RaiseIllegalWaveFile();
            std::vector<uint8_t> block(static_cast<size_t>(size));
            ReadExactly(block.data(), size);
            format_ = std::move(block);
            haveFormat = true;
            if (size & 1) Skip(1);
        } else if (id == FourCC("LIST")) {
            if (size < 4) RaiseIllegalWaveFile();
            uint8_t listType[4];
            ReadExactly(listType, 4);
            if (GetLE32(listType) == FourCC("INFO")) {
                ParseInfo(size - 4);
            } else {
                // The 4 type bytes are already read: for size 11, 12 - 4 = 8 bytes remain, pad
                // included.
                Skip(Padded(size) - 4);
            }
        } else if (id == FourCC("data")) {
            dataSize_ = size;
            dataOffset_ = position_;
            // The walk goes on behind the samples, since INFO or format chunks may follow; a size
            // beyond the stream ends it.
            Skip(Padded(size));
        } else {
            Skip(Padded(size));
        }
    }
    if (!haveFormat || format_.empty() || dataSize_ <= 0) RaiseIllegalWaveFile();

    // With 1000 bytes declared, 602 present and block align 4, 398 bytes and 250 - 150 = 100
    // sample frames are missing, the partly present frame included.
    const int64_t present = std::clamp<int64_t>(streamSize_ - dataOffset_, 0, dataSize_);
    missingDataBytes_ = dataSize_ - present;
    // nBlockAlign of the WAVEFORMAT at the head of every format block.
    constexpr size_t kBlockAlignOffset = 12;
    const int64_t blockAlign =
        format_.size() >= kBlockAlignOffset + 2 ? GetLE16(format_.data() + kBlockAlignOffset) : 0;
    if (blockAlign > 0) missingSampleFrames_ = dataSize_ / blockAlign - present / blockAlign;
}

void TWaveFileReader::ParseInfo(int64_t remaining) {
    while (remaining >= 8) {
        uint8_t header[8];
        ReadExactly(header, 8);
        const uint32_t id = GetLE32(header);
        const int64_t size = GetLE32(header + 4);
        const auto tag = std::find_if(
            kWaveInfoTagIds.begin(), kWaveInfoTagIds.end(),
            [id](const char* t) { return GetLE32(reinterpret_cast<const uint8_t*>(t)) == id; });
        if (tag != kWaveInfoTagIds.end()) {
            const int64_t kept = std::min(size, kMaxTagText);
            std::string text(static_cast<size_t>(kept), '\0');
            ReadExactly(text.data(), kept);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            contentInfo_.Text[static_cast<size_t>(tag - kWaveInfoTagIds.begin())] = std::move(text);
            Skip(Padded(size) - kept);
        } else {
            Skip(Padded(size));
        }
        // Reaches -1 when the list size leaves out the last text's pad byte; that byte is already
        // skipped, so the loop just ends.
        remaining -= Padded(size) + 8;
    }
    if (remaining > 0) Skip(Padded(remaining));
}

int32_t TWaveFileReader::ReadData(void* buffer, int32_t count, int64_t position) {
    if (position < 0 || position >= dataSize_ || count <= 0) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, dataSize_ - position));
    const int64_t absolute = dataOffset_ + position;
    // Sequential reads need no seek, which holds only while nobody else moves the stream between
    // calls.
    if (absolute != readPosition_) {
        stream_->SetPosition(absolute);
        readPosition_ = absolute;
    }
    const int32_t got = stream_->Read(buffer, n);
    readPosition_ += got;
    return got;
}
