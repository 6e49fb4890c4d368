// The root of the 64-bit stream family that every encoder, multiplexer and tool reads and writes
// through, and the process-wide helpers of the family (scratch-file names).
//
// Streams are plain objects owned by whoever creates them; a stream that wraps another never frees
// it unless its header says so. None of them locks: one thread uses a stream at a time.
//
// Errors are exceptions: ELargeStreamError for a size a stream cannot take, EReadError and
// EWriteError ("Stream reading error" / "Stream writing error") for short ReadBuffer and
// WriteBuffer calls, EOSError ("System error: %d.\r\n%s") for a failed system call.
#pragma once

#include <cstdint>

#include "Library/base/Exceptions.h"

class TLargeStream {
  public:
    // Seek origins.
    static constexpr uint16_t kFromBeginning = 0;
    static constexpr uint16_t kFromCurrent = 1;
    static constexpr uint16_t kFromEnd = 2;

    TLargeStream() = default;
    virtual ~TLargeStream() = default;
    TLargeStream(const TLargeStream&) = delete;
    TLargeStream& operator=(const TLargeStream&) = delete;

    // Default: the end position found by Seek(kFromEnd, 0); the position is restored.
    virtual int64_t GetSize();
    // Default: GetPosition, then GetSize.
    virtual void GetPositionAndSize(int64_t& position, int64_t& size);
    // Bytes actually moved; 0 for count <= 0 and at the end.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Returns the new position. Origins other than 0..2 raise EAbstractError ("Abstract error").
    virtual int64_t Seek(uint16_t origin, int64_t offset) = 0;
    // Default: ELargeStreamError "This stream size can not be changed.".
    virtual void SetSize(int64_t newSize);

    int64_t GetPosition() { return Seek(kFromCurrent, 0); }
    void SetPosition(int64_t position) { Seek(kFromBeginning, position); }

    // Raise EReadError / EWriteError when fewer than count bytes moved (count 0 moves nothing).
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);

    // Copies through a 4096-byte buffer. count > 0: exactly count bytes (a short source raises
    // EReadError); count < 0: until the source's Read returns 0; count = 0: nothing.
    void CopyFrom(TLargeStream& source, int64_t count);

  protected:
    [[noreturn]] static void SeekOriginError();
    // The seek rule of every stream that cannot be positioned past its end: the target from the
    // origin, clamped into 0..size. Raises SeekOriginError for an unknown origin.
    static int64_t ClampedSeekTarget(uint16_t origin, int64_t offset, int64_t position,
                                     int64_t size);
};

// Marks streams that support random access; adds nothing.
class TLargeRandomStream : public TLargeStream {};

// A scratch-file name: Dir + "<Prefix>_<N>.<Ext>" with N from a process-wide counter that
// starts at 0 and is advanced atomically, so the first name of a run carries 1. A Dir that is not
// an existing folder is replaced by the system temporary folder; the path delimiter is added when
// missing. Names of any existing entry (file, folder or link) are skipped. Empty text once the
// counter has run out (it turned negative).
//
// A name alone can be taken by another process before it is used: scratch files are created
// exclusively through TLargeFileStreamClass::CreateUniqueTemporary, which retries on a clash.
WideString MakeUniqueTempFileName(const WideString& dir, const WideString& prefix,
                                  const WideString& ext);
