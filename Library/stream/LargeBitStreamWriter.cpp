/*
 * The less frequent paths of the bit writer: zero runs, raw bytes and emptying the buffer. With a
 * null stream the same steps run and the bit count still advances.
 */
#include "Library/stream/LargeBitStreamWriter.h"

TLargeBitStreamWriter::TLargeBitStreamWriter(TLargeStream* stream)
    : stream_(stream), words_(std::make_unique<uint32_t[]>(kBufferWords)) {}

void TLargeBitStreamWriter::WriteZeroBits(int32_t count) {
    if (count <= 0) return;
    for (int32_t i = count / 32; i > 0; --i) WriteBits(0, 32);
    WriteBits(0, count % 32);
}

void TLargeBitStreamWriter::WriteBytes(const void* data, int32_t count) {
    if (count <= 0) return;
    // Both calls must come first: they leave the accumulator empty, so the raw bytes follow the
    // earlier bits in order.
    ByteAlign();
    FlushBuffer();
    if (stream_ != nullptr) stream_->WriteBuffer(data, count);
    bitsSinceBase_ += int64_t{8} * count;
}

void TLargeBitStreamWriter::ByteAlign() {
    const int32_t pending = 31 - freeBit_;
    // With 13 bits pending, 3 zero bits are added.
    if (pending % 8 != 0) WriteBits(0, 8 - pending % 8);
}

void TLargeBitStreamWriter::FlushBuffer() {
    if (stream_ != nullptr && wordCount_ > 0) stream_->WriteBuffer(words_.get(), wordCount_ * 4);
    wordCount_ = 0;
    const int32_t pending = 31 - freeBit_;
    const int32_t wholeBytes = pending / 8;
    if (wholeBytes == 0) return;
    // At most 31 bits are pending, hence three whole bytes.
    uint8_t bytes[3];
    for (int32_t i = 0; i < wholeBytes; ++i)
        bytes[i] = static_cast<uint8_t>(accumulator_ >> (24 - 8 * i));
    if (stream_ != nullptr) stream_->WriteBuffer(bytes, wholeBytes);
    freeBit_ += 8 * wholeBytes;
    accumulator_ <<= 8 * wholeBytes;
}

void TLargeBitStreamWriter::Flush() {
    ByteAlign();
    FlushBuffer();
}
