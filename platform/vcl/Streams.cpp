// TStream and its handle, file and memory streams.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/vcl/Classes.h"

// ---- TStream ----------------------------------------------------------------------------------

int64_t TStream::Size() {
    // Measured by seeking to the end and back, so the position is the same afterwards. The stream
    // has to support seeking.
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

// The default for streams of fixed size; a stream that can be resized overrides it.
void TStream::SetSize(int64_t /*newSize*/) { throw EStreamError("Stream size can not be changed"); }

// All or nothing for the caller: a short read raises, though the bytes that did arrive have been
// consumed. A count of 0 returns without calling Read.
void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A count of 0 means the whole source from its beginning; any other count is copied from the
// source's current position. Returns the number of bytes copied, which for 0 is the source's size.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int32_t kBufferSize = 0xF000;
    // Small copies get a buffer of just their size, large ones go in blocks of 61440 bytes: 150000
    // bytes move as 61440, 61440 and 27120. Blocks written before an exception stay written.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kBufferSize)));
    for (int64_t left = count; left > 0;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(left, kBufferSize));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- THandleStream, TFileStream ---------------------------------------------------------------

int32_t THandleStream::Read(void* buffer, int32_t count) {
    DWORD done = 0;
    // End of file and a failed read both come back as 0; ReadBuffer turns either into an
    // exception.
    if (count <= 0 || !ReadFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr))
        return 0;
    return static_cast<int32_t>(done);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
    DWORD done = 0;
    if (count <= 0) return 0;
    // A failed write may still have moved some bytes (a disk filling up): report them.
    WriteFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr);
    return static_cast<int32_t>(done);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t position = -1;
    // The origin is passed on as a number, so the values of TSeekOrigin must match the move
    // methods of SetFilePointerEx.
    if (!SetFilePointerEx(handle_, offset, &position, static_cast<DWORD>(origin))) return -1;
    return position;
}

void THandleStream::SetSize(int64_t newSize) {
    // SetEndOfFile cuts or extends the file at its current position, so the seek has to come
    // first. The position is left at the new end.
    Seek(newSize, soBeginning);
    if (!SetEndOfFile(handle_)) RaiseLastOSError(GetLastError());
}

namespace {

HANDLE OpenFileForStream(const std::string& fileName, uint16_t mode) {
    // fmCreate is compared as a whole value before the mode is split into its access and sharing
    // bits. An existing file is emptied, and nobody else can open it while the stream lives.
    if (mode == fmCreate) {
        HANDLE h = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            throw EFCreateError(Format("Cannot create file \"%s\". %s",
                                       {fileName, SysErrorMessage(GetLastError())}));
        return h;
    }
    // Indexed by the low two bits of the mode: 0 reads, 1 writes, 2 does both.
    static constexpr DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE,
                                        0};
    static constexpr DWORD kShare[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE};
    // Bits 4 to 7 choose the sharing, and values above 4 are held to the last entry. Mode 0x22,
    // for example, opens for reading and writing (2) while others may only read (2).
    const DWORD share = kShare[std::min((mode & 0xF0) >> 4, 4)];
    HANDLE h = CreateFileA(fileName.c_str(), kAccess[mode & 3], share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw EFOpenError(
            Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(GetLastError())}));
    return h;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(OpenFileForStream(fileName, mode)), fileName_(fileName) {}

TFileStream::TFileStream(const WideString& fileName, uint16_t mode)
    : TFileStream(WideToUtf8(fileName), mode) {}

TFileStream::~TFileStream() { CloseHandle(handle_); }

// ---- TMemoryStream ----------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    // Seek may leave the position before the start or past the end; both read as 0 bytes. Near the
    // end the count shrinks: with size 10 and position 7, asking for 5 gives 3.
    if (count <= 0 || position_ < 0 || position_ >= Size()) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(Size() - position_, count));
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    // Growing must come before the copy, as it may move the buffer. Writing past the end fills the
    // gap with zeros: with size 4 and position 6, writing 2 bytes makes the size 8 and leaves
    // bytes 4 and 5 zero.
    if (position_ + count > Size()) SetSize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

// Takes any position without checking or growing; Read and Write test it when it is used.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning:
            position_ = offset;
            break;
        case soCurrent:
            position_ += offset;
            break;
        case soEnd:
            position_ = Size() + offset;
            break;
    }
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Out of memory while expanding memory stream");
    try {
        // New bytes are zero. When the memory can't be had, the exception leaves content and
        // position unchanged.
        data_.resize(static_cast<size_t>(newSize), 0);
    } catch (const std::bad_alloc&) {
        throw EStreamError("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EStreamError("Out of memory while expanding memory stream");
    }
    // Shrinking pulls the position back to the new end.
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    data_.shrink_to_fit();
    position_ = 0;
}

// Replaces the content with the whole source, read from its beginning, and ends at position 0.
void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    SetSize(size);
    position_ = 0;
    for (int64_t done = 0; done < size;) {
        // ReadBuffer takes a 32-bit count, so large content goes in steps of at most 1 GiB: 3 GiB
        // takes three reads.
        const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 0x40000000));
        stream.ReadBuffer(data_.data() + done, n);
        done += n;
    }
}

// Writes the whole content whatever the position, starting at the target's current position.
void TMemoryStream::SaveToStream(TStream& stream) const {
    const auto size = static_cast<int64_t>(data_.size());
    for (int64_t done = 0; done < size;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 0x40000000));
        stream.WriteBuffer(data_.data() + done, n);
        done += n;
    }
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}
