/*
 * Builds one readable sequence out of literal bytes and ranges of other streams, keeping a journal
 * of records rather than a copy of the ranges. While writing, one record is held pending in memory
 * and goes through filter_ to the scratch file when it is full or a different kind of data
 * follows. The first Read or moving Seek writes the end mark and rewinds, after which the same
 * record fields and the literal buffer serve for reading. Reading walks the journal forwards one
 * record at a time, and a backward Seek starts again from its first record.
 */
#include "Library/stream/LargeCutStream.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/LargeCasheFilterStream.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeStreamLocal.h"

using namespace large_stream;

// Journal records, numbers little-endian:
//   1, UInt16 n (1..16384), n bytes         literal data
//   2, Int64 length, UInt32 source, Int64 offset   a range of sources_[source]
//   3                                        end of the sequence
// The journal names a source by its index in sources_, never by its address, so that nothing
// read back from the file can make the stream follow a pointer it did not hand out.

namespace {

// Stores the low bytes of value, lowest first, whatever the byte order of the machine: 300 in 2
// bytes becomes 0x2C, 0x01.
void PutLE(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    // The byte is widened to 64 bits before the shift, because an 8-byte field shifts by up to 56,
    // which is more than an int can hold.
    for (int i = 0; i < bytes; ++i) value |= uint64_t{in[i]} << (8 * i);
    return value;
}

}  // namespace

TLargeCutStream::TLargeCutStream(const WideString& tempDir)
    : literal_(std::make_unique<uint8_t[]>(kLiteralBufferSize)) {
    journal_ = TLargeFileStream::ClassRef().CreateUniqueTemporary(tempDir, u"cutstrm", u"dat");
    filter_ = std::make_unique<TLargeCasheFilterStream>(*journal_);
}

TLargeCutStream::~TLargeCutStream() {
    // The filter writes its buffer back to *journal_ while it is being destroyed, so it has to go
    // before the journal does.
    filter_.reset();
    journal_.reset();
}

const WideString& TLargeCutStream::JournalFileName() const { return journal_->FileName(); }

// A record still pending in memory is not counted until WritePendingRecord passes it to the
// filter.
int64_t TLargeCutStream::JournalSize() const { return filter_->GetSize(); }

// Finds the source by address or appends it. Entries are not removed or reordered, so an index
// already written to the journal keeps meaning the same stream.
uint32_t TLargeCutStream::SourceIndex(TLargeStream& source) {
    const auto found = std::find(sources_.begin(), sources_.end(), &source);
    if (found != sources_.end()) return static_cast<uint32_t>(found - sources_.begin());
    sources_.push_back(&source);
    return static_cast<uint32_t>(sources_.size() - 1);
}

// Ends the pending record and leaves none pending. A literal of length 0, as left by Write after
// exactly filling the buffer, produces no journal bytes.
void TLargeCutStream::WritePendingRecord() {
    if (recordKind_ != kNone && recordLength_ > 0) {
        if (recordKind_ == kLiteral) {
            uint8_t head[3] = {kLiteral};
            // The length fits the 2-byte field because a literal holds at most 16384 bytes
            // (0x4000).
            PutLE(head + 1, static_cast<uint64_t>(recordLength_), 2);
            filter_->WriteBuffer(head, sizeof head);
            filter_->WriteBuffer(literal_.get(), static_cast<int32_t>(recordLength_));
        } else {
            // 21 bytes: the kind, 8 of length, 4 of source index and 8 of offset. ReadNextRecord
            // takes the kind first and then the other 20, so both layouts must change together.
            uint8_t record[21] = {kRange};
            PutLE(record + 1, static_cast<uint64_t>(recordLength_), 8);
            PutLE(record + 9, SourceIndex(*rangeSource_), 4);
            PutLE(record + 13, static_cast<uint64_t>(rangeOffset_), 8);
            filter_->WriteBuffer(record, sizeof record);
        }
    }
    recordKind_ = kNone;
    recordLength_ = 0;
}

int32_t TLargeCutStream::Write(const void* buffer, int32_t count) {
    if (writingClosed_) RaiseWriteError();
    if (count <= 0) return 0;
    // A pending range must reach the journal before these bytes, or the order of the sequence
    // would change.
    if (recordKind_ != kLiteral) {
        WritePendingRecord();
        recordKind_ = kLiteral;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    // Fills the buffer piece by piece and journals it each time it is full. With an empty buffer,
    // 20000 bytes give one record of 16384 and leave 3616 pending.
    while (done < count) {
        const auto n = static_cast<int32_t>(
            std::min<int64_t>(kLiteralBufferSize - recordLength_, count - done));
        std::memcpy(literal_.get() + recordLength_, in + done, static_cast<size_t>(n));
        recordLength_ += n;
        done += n;
        if (recordLength_ == kLiteralBufferSize) {
            WritePendingRecord();
            // WritePendingRecord has reset the kind to kNone, and the bytes of the next pass are
            // literal again.
            recordKind_ = kLiteral;
        }
    }
    position_ += count;
    totalSize_ += count;
    return count;
}

void TLargeCutStream::AddSourceRange(TLargeStream& source, int64_t count, int64_t sourceOffset) {
    if (writingClosed_) RaiseWriteError();
    if (count <= 0) return;
    // A range merges when it starts where the pending one ends: after 500 bytes from offset 1000,
    // a range at 1500 of the same source just lengthens the record. The source itself is not read
    // here.
    const bool continues = recordKind_ == kRange && rangeSource_ == &source &&
                           sourceOffset == rangeOffset_ + recordLength_;
    if (continues) {
        recordLength_ += count;
    } else {
        WritePendingRecord();
        recordKind_ = kRange;
        rangeSource_ = &source;
        rangeOffset_ = sourceOffset;
        recordLength_ = count;
        // Gives the source its index as soon as the range is pending; WritePendingRecord then
        // finds it in the list.
        SourceIndex(source);
    }
    position_ += count;
    totalSize_ += count;
}

// Must run once, before any record is read: it journals the pending record, adds the end mark that
// stops the readers, and resets the position to 0. Callers that need another position skip forward
// afterwards.
void TLargeCutStream::CloseWritingPhase() {
    WritePendingRecord();
    const uint8_t end = kEnd;
    filter_->WriteBuffer(&end, 1);
    writingClosed_ = true;
    Rewind();
}

// Forgets the current record as well as moving the filter, so that the next access loads the first
// record of the journal.
void TLargeCutStream::Rewind() {
    filter_->Seek(kFromBeginning, 0);
    recordKind_ = kNone;
    recordLength_ = 0;
    recordRemaining_ = 0;
    endReached_ = false;
    position_ = 0;
}

// Loads the next record and makes all of it remaining. Callers check endReached_ first, because
// nothing follows the end mark. For a literal the bytes come into literal_; for a range just its
// description is loaded.
void TLargeCutStream::ReadNextRecord() {
    uint8_t kind = 0;
    filter_->ReadBuffer(&kind, 1);
    switch (kind) {
        case kLiteral: {
            uint8_t head[2];
            filter_->ReadBuffer(head, sizeof head);
            const auto length = static_cast<int32_t>(GetLE(head, 2));
            // Checked before the bytes are read, since literal_ has room for kLiteralBufferSize
            // bytes and the 2-byte field could say up to 65535.
            if (length < 1 || length > kLiteralBufferSize) RaiseReadError();
            filter_->ReadBuffer(literal_.get(), length);
            recordLength_ = length;
            break;
        }
        case kRange: {
            uint8_t fields[20];
            filter_->ReadBuffer(fields, sizeof fields);
            const auto length = static_cast<int64_t>(GetLE(fields, 8));
            const auto index = static_cast<uint32_t>(GetLE(fields + 8, 4));
            // The index must name a source handed to this object, and a length with its top bit
            // set turns negative and is refused too.
            if (length < 1 || index >= sources_.size()) RaiseReadError();
            rangeSource_ = sources_[index];
            rangeOffset_ = static_cast<int64_t>(GetLE(fields + 12, 8));
            recordLength_ = length;
            break;
        }
        case kEnd:
            endReached_ = true;
            recordKind_ = kNone;
            recordLength_ = recordRemaining_ = 0;
            return;
        default:
            RaiseReadError();
    }
    recordKind_ = static_cast<RecordKind>(kind);
    recordRemaining_ = recordLength_;
}

// Skipping leaves the sources untouched. With records of 100 and 50 bytes, a skip of 120 uses up
// the first and 20 bytes of the second, leaving 30 remaining.
void TLargeCutStream::SkipForward(int64_t count) {
    while (count > 0) {
        if (recordRemaining_ == 0) {
            if (endReached_) break;
            ReadNextRecord();
            continue;
        }
        const int64_t n = std::min(recordRemaining_, count);
        recordRemaining_ -= n;
        position_ += n;
        count -= n;
    }
}

int32_t TLargeCutStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (!writingClosed_) {
        // CloseWritingPhase sets position_ to 0, so the old position is kept and reached again.
        // Writing leaves it at the end of the data, so a Read without a Seek before it returns 0.
        const int64_t resume = position_;
        CloseWritingPhase();
        SkipForward(resume);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (recordRemaining_ == 0) {
            if (endReached_) break;
            ReadNextRecord();
            continue;
        }
        auto n = static_cast<int32_t>(std::min<int64_t>(recordRemaining_, count - done));
        // Bytes of the record already passed: with length 100 and 40 remaining, reading goes on at
        // byte 60 of the literal or range.
        const int64_t used = recordLength_ - recordRemaining_;
        if (recordKind_ == kLiteral) {
            std::memcpy(out + done, literal_.get() + used, static_cast<size_t>(n));
        } else {
            // A source that cannot deliver its range is an error, never a run of zeros.
            const int64_t target = rangeOffset_ + used;
            // The source is positioned before each read, because other users or another range of
            // the same source may have moved it.
            if (rangeSource_->Seek(kFromBeginning, target) != target) RaiseReadError();
            // The source may deliver less than asked; the counters advance by what came and the
            // loop asks for the rest.
            n = rangeSource_->Read(out + done, n);
            if (n <= 0) RaiseReadError();
        }
        recordRemaining_ -= n;
        position_ += n;
        done += n;
    }
    return done;
}

int64_t TLargeCutStream::Seek(uint16_t origin, int64_t offset) {
    const int64_t target = ClampedSeekTarget(origin, offset, position_, totalSize_);
    if (!writingClosed_) {
        // Asking for the current position, for example by seeking to the end while writing, does
        // not end the writing phase.
        if (target == position_) return position_;
        CloseWritingPhase();
    } else if (target < position_) {
        // The journal can be replayed forwards only: going from 500 back to 200 rewinds to 0 and
        // then skips 200 bytes.
        Rewind();
    }
    SkipForward(target - position_);
    return position_;
}
