/*
 * Builds a RIFF WAVE file whose sizes are filled in last. WriteHeader lays out the header in one
 * buffer with zero in the RIFF and data sizes and remembers where both chunks begin; WriteData
 * appends samples; Finish goes back and patches the two sizes. WriteData finds its place from
 * dataStart_ and dataSize_ instead of the current stream position, so more data may follow a
 * Finish. FinishQuietly is the same patch for the destructor and for the failure path of
 * WriteData, where a second exception must not replace the first.
 */
#include "Library/wave/WaveFileWriter.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/LargeFileStream.h"
#include "Library/wave/WaveByteOrder.h"

namespace {

using wave_bytes::PutLE32;

// The RIFF size field counts bytes after its own 8-byte chunk header in 32 bits.
constexpr int64_t kRiffLimit = 0xFFFFFFFF;

void AppendId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

void AppendLE32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

TWaveFileWriter::TWaveFileWriter(TLargeStream& stream) : stream_(&stream) {}

TWaveFileWriter::TWaveFileWriter(const WideString& fileName)
    : stream_(nullptr),
      ownedStream_(GetLargeFileStreamClass().Create(fileName, 0, kLargeFileCreate)) {
    // stream_ is declared before ownedStream_ and so is initialised first; the pointer can be
    // taken only here, once the owned stream exists.
    stream_ = ownedStream_.get();
}

TWaveFileWriter::~TWaveFileWriter() {
    if (headerWritten_) FinishQuietly();
}

void TWaveFileWriter::SetFormatSize(int32_t size) {
    // Resizing may move the bytes, so a pointer obtained from Format() before this call must be
    // fetched again.
    format_.resize(static_cast<size_t>(std::max(size, 0)), 0);
}

void TWaveFileWriter::WriteHeader() {
    if (headerWritten_) return;
    headerWritten_ = true;
    riffStart_ = stream_->GetPosition();

    std::vector<uint8_t> header;
    // RIFF size placeholder; Finish writes it.
    AppendId(header, "RIFF");
    AppendLE32(header, 0);
    AppendId(header, "WAVE");
    AppendId(header, "fmt ");
    AppendLE32(header, static_cast<uint32_t>(format_.size()));
    header.insert(header.end(), format_.begin(), format_.end());
    if (format_.size() & 1) header.push_back(0);

    if (!contentInfo_.Empty()) {
        const size_t listStart = header.size();
        AppendId(header, "LIST");
        AppendLE32(header, 0);
        AppendId(header, "INFO");
        for (int i = 0; i < kWaveInfoTagCount; ++i) {
            const std::string& text = contentInfo_.Text[i];
            if (text.empty()) continue;
            // The size counts the closing zero but not the pad byte: "abc" gives 4 and no pad,
            // "abcd" gives 5 and one pad byte that keeps the next chunk on an even offset.
            const uint32_t size = static_cast<uint32_t>(text.size() + 1);
            AppendId(header, kWaveInfoTagIds[i]);
            AppendLE32(header, size);
            header.insert(header.end(), text.begin(), text.end());
            header.push_back(0);
            if (size & 1) header.push_back(0);
        }
        PutLE32(header.data() + listStart + 4,
                static_cast<uint32_t>(header.size() - listStart - 8));
    }

    dataHeaderPosition_ = riffStart_ + static_cast<int64_t>(header.size());
    AppendId(header, "data");
    AppendLE32(header, 0);
    stream_->WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
    dataStart_ = stream_->GetPosition();
    headerLength_ = dataStart_ - riffStart_;
}

int32_t TWaveFileWriter::WriteData(const void* buffer, int32_t count) {
    // headerLength_ includes the 8 bytes that the RIFF size leaves out, so the limit lies 8 below
    // what the field can hold; that slack covers the pad byte when the new total is odd.
    const int64_t limit = kRiffLimit - headerLength_ - dataSize_ - (dataSize_ & 1);
    const int32_t toWrite = (headerWritten_ && count <= limit) ? count : 0;
    int32_t written = 0;
    if (toWrite >= 1) {
        stream_->SetPosition(dataStart_ + dataSize_);
        written = stream_->Write(buffer, toWrite);
        // Counted before the failure check, so after a short write Finish declares the bytes that
        // did reach the stream.
        dataSize_ += std::max(written, 0);
    }
    if (written != count && count > 0) {
        FinishQuietly();
        RaiseWaveStreamWritingError();
    }
    return written;
}

void TWaveFileWriter::Finish() {
    // Before WriteHeader the positions to patch are unknown.
    if (!headerWritten_) return;
    uint8_t chunk[8];
    std::memcpy(chunk, "data", 4);
    PutLE32(chunk + 4, static_cast<uint32_t>(dataSize_));
    stream_->SetPosition(dataHeaderPosition_);
    stream_->WriteBuffer(chunk, 8);
    if (dataSize_ & 1) {
        const uint8_t pad = 0;
        stream_->SetPosition(dataStart_ + dataSize_);
        stream_->WriteBuffer(&pad, 1);
    }
    // Measured after the pad byte is written, because the RIFF size has to include it.
    const int64_t riffSize = stream_->GetSize() - riffStart_ - 8;
    std::memcpy(chunk, "RIFF", 4);
    PutLE32(chunk + 4, static_cast<uint32_t>(riffSize));
    stream_->SetPosition(riffStart_);
    stream_->WriteBuffer(chunk, 8);
    stream_->WriteBuffer("WAVE", 4);
    stream_->Seek(TLargeStream::kFromEnd, 0);
}

void TWaveFileWriter::FinishQuietly() noexcept {
    try {
        Finish();
    } catch (...) {
        // The original failure (or destruction) matters more than a failed patch.
    }
}
