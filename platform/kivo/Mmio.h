// Multimedia file I/O: files opened, read and positioned through I/O procedures chosen by name.
//
// A name of the form "archive.ext+member" goes to the procedure installed for the four-character
// code made from the archive part's extension (its first up to four characters, upper-cased,
// padded with blanks); every other name goes to the standard procedure, which reads files of the
// file system by game name (platform/kivo/GameNames.h). Procedures are installed process-wide.
// Only reading is supported; offsets are 32-bit as the callers expect.
#pragma once

#include <cstdint>

#include "platform/win32/Windows.h"

using FOURCC = DWORD;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
struct MmioFile;
using HMMIO = MmioFile*;
using LPMMIOPROC = LRESULT (*)(char* mmioInfo, UINT message, LPARAM param1, LPARAM param2);

// The per-file record a procedure keeps its state in; the procedure receives its address.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    LPMMIOPROC pIOProc;
    UINT wErrorRet;
    LONG lDiskOffset;  // the current file position, kept by the procedure
    DWORD adwInfo[3];  // the procedure's own words
    HMMIO hmmio;
};

constexpr UINT MMIOM_READ = 0, MMIOM_WRITE = 1, MMIOM_SEEK = 2, MMIOM_OPEN = 3, MMIOM_CLOSE = 4,
               MMIOM_USER = 0x8000;
constexpr DWORD MMIO_READ = 0x0, MMIO_WRITE = 0x1, MMIO_READWRITE = 0x2, MMIO_ALLOCBUF = 0x10000;
constexpr DWORD MMIO_INSTALLPROC = 0x00010000, MMIO_GLOBALPROC = 0x10000000,
                MMIO_REMOVEPROC = 0x00020000, MMIO_FINDPROC = 0x00040000;
constexpr UINT MMIOERR_CANNOTOPEN = 259, MMIOERR_CHUNKNOTFOUND = 265, MMIOERR_CANNOTSEEK = 261,
               MMIOERR_CANNOTREAD = 262;
constexpr int SEEK_SET_ORIGIN = 0, SEEK_CUR_ORIGIN = 1, SEEK_END_ORIGIN = 2;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
           (static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24);
}

// Install: returns proc, or null when a procedure is already installed for the code. Remove:
// returns the removed procedure, or null. Find: the installed procedure or null.
LPMMIOPROC mmioInstallIOProc(FOURCC code, LPMMIOPROC proc, DWORD flags);
// Opens for reading (other access modes fail). On failure returns null and, when info is given,
// stores the procedure's error in info->wErrorRet.
HMMIO mmioOpenA(const char* fileName, MMIOINFO* info, DWORD flags);
// Bytes read, 0 at the end, -1 on failure.
LONG mmioRead(HMMIO file, char* buffer, LONG count);
// The new position, or -1.
LONG mmioSeek(HMMIO file, LONG offset, int origin);
// 0, or the procedure's error.
UINT mmioClose(HMMIO file, UINT flags);
// Passes any message to the file's procedure and returns its answer.
LRESULT mmioSendMessage(HMMIO file, UINT message, LPARAM param1, LPARAM param2);
// A RIFF chunk: its identifier and size, the form type of a "RIFF" or "LIST" chunk, and where its
// data begins in the file (for those two: at the form type).
struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
constexpr UINT MMIO_FINDCHUNK = 0x10, MMIO_FINDRIFF = 0x20, MMIO_FINDLIST = 0x40;
// Descends into the chunk that begins at the current position, or with a FIND flag into the first
// chunk from there on that matches ck->ckid (MMIO_FINDCHUNK) or is a "RIFF"/"LIST" chunk of form
// ck->fccType; the search stays inside parent when given. Fills ck and leaves the file at the
// chunk's data (after the form type of "RIFF" and "LIST"). 0, or MMIOERR_CHUNKNOTFOUND when the
// search reached the end (of the parent or of the file) or a header could not be read.
UINT mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);
// Leaves the chunk: moves to the end of its data, rounded up to an even offset. 0, or
// MMIOERR_CANNOTSEEK.
UINT mmioAscend(HMMIO file, MMCKINFO* ck, UINT flags);
// The record of an open file (for procedures and tests).
const MMIOINFO* mmioGetRecord(HMMIO file);
