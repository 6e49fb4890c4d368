// The "Z0" container: tag "Z0", big-endian plain size and CRC-32 of the plain data, raw deflate
// data, then a trailer that depends on the writer (the memory writer puts zlib's big-endian
// Adler-32, the file writer a little-endian CRC-32 and size). Both readers accept either
// trailer where the format allows it.
//
// Results: 0 success; 1 stream failure or corrupt data; -1 source unreadable; -2 destination
// not writable; -3 no block (for the reader: plain size 0); -4 not a container; -5 (file reader)
// length differs from the header; -6 CRC-32 differs. The memory functions release out on 1 and
// -6, leave it untouched on -4 and empty on -3.
#pragma once

#include "engine/base/FundaraApi.h"
#include "engine/base/memory/CMem.h"

extern "C" {
// level: -1 zlib's default, 0-9; anything else fails with 1.
FUNDARA_API int ZCompMem2CMem(const unsigned char* const src, int size, CMem& out, int level);
// A block under 10 bytes, a plain size above 1032 times the packed bytes, or a stream that ends
// short of the plain size is corrupt (1).
FUNDARA_API int ZUncompressMem2CMem(const unsigned char* const src, int size, CMem& out);
// level 1-9 as given, anything else 6.
FUNDARA_API int ZCompFn2Fn(const char* srcPath, const char* dstPath, int level);
FUNDARA_API int ZUncompFn2Fn(const char* srcPath, const char* dstPath);
}
