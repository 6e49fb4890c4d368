/*
 * Packs data into Z0 containers and unpacks them, with one pair of functions for memory blocks and
 * one for files. The memory pair handles the whole data in one library call, straight into a CMem
 * block, while the file pair streams through 4096-byte buffers. Writers put size and CRC-32 in
 * front of the deflate data; readers check tag, stream, length and CRC and give each kind of
 * failure its own result. libdeflate compresses memory blocks, and zlib does the file compression
 * and all inflating. Calls share only a compressor kept per thread.
 */
#include "engine/base/archive/ZContainer.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/ByteOrder.h"

using FundaraImpl::GetLE32;
using FundaraImpl::PutLE32;

namespace {

// Deflate cannot expand better than about 1032:1, so a larger claim is corrupt.
constexpr uint64_t kMaxRatio = 1032;
// 2 tag bytes + 4 size bytes + 4 CRC bytes; the deflate data start at this offset.
constexpr int kHeaderSize = 10;

void PutBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
// The shifted bytes are widened first, since a plain byte would promote to signed int and 0x80 or
// more shifted by 24 would reach the sign bit. Bytes 00 00 01 02 give 258.
uint32_t GetBE32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// zlib takes the length as a 32-bit uInt, so larger data go through in pieces of at most 1 GiB,
// each continuing the running value: 0x50000000 bytes become 0x40000000 and then 0x10000000. Empty
// data give 0.
uint32_t Crc32(const unsigned char* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// Closes the file on every return path. The result of fclose is lost here, so the file functions
// call fflush themselves to notice a failed last write.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opening an output that is one of the inputs would truncate the input before it is read.
bool SameFile(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    // Device and inode are compared rather than the path text, so two spellings or hard links of
    // one file match. An output that does not exist yet fails stat and counts as different.
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

namespace {

// One compressor per thread and level, kept between blocks: setting one up costs several hundred
// kilobytes of tables and their page faults, more than compressing a save.
class Compressor {
  public:
    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        if (c_) libdeflate_free_compressor(c_);
    }
    // The returned compressor stays owned by this object and is valid until a call with another
    // level or the end of the thread. After a failed allocation c_ is null, so the next call tries
    // again.
    libdeflate_compressor* For(int level) {
        if (!c_ || level_ != level) {
            if (c_) libdeflate_free_compressor(c_);
            c_ = libdeflate_alloc_compressor(level);
            level_ = level;
        }
        return c_;
    }

  private:
    libdeflate_compressor* c_ = nullptr;
    int level_ = 0;
};

}  // namespace

// out drops its old block before src is read, so src must not lie in a block that out alone holds.
extern "C" int ZCompMem2CMem(const unsigned char* const src, int size, CMem& out, int level) {
    if (size < 0 || level < -1 || level > 9) {
        if (size >= 0) out.Free();
        return 1;
    }
    thread_local Compressor compressor;
    // Levels -1 and 6 share one cached compressor.
    libdeflate_compressor* c = compressor.For(level == -1 ? 6 : level);
    if (!c) return -3;
    // The block carries raw deflate data, then the big-endian Adler-32 of the plain data as a
    // zlib stream ends; it is compressed straight into the output block.
    const auto plain = static_cast<std::size_t>(size);
    // The bound is the worst case for this size, so data that do not compress still fit. Header
    // and Adler-32 need another 14 bytes on top.
    const std::size_t bound = libdeflate_deflate_compress_bound(c, plain);
    unsigned char* p = nullptr;
    try {
        p = static_cast<unsigned char*>(out.Alloc(static_cast<unsigned>(bound + kHeaderSize + 4)));
    } catch (...) {
        return -3;
    }
    if (!p) return -3;
    const std::size_t packed = libdeflate_deflate_compress(c, src, plain, p + kHeaderSize, bound);
    if (packed == 0) {
        out.Free();
        return 1;
    }
    p[0] = 'Z';
    p[1] = '0';
    PutBE32(p + 2, static_cast<uint32_t>(size));
    PutBE32(p + 6, Crc32(src, plain));
    // The checksum follows the packed bytes actually written, not the reserved bound: with 50
    // packed bytes it lies at offset 60 and the container is 64 bytes long. Adler-32 starts from
    // 1.
    PutBE32(p + kHeaderSize + packed, libdeflate_adler32(1, src, plain));
    // The block stays as allocated; the holder reports the bytes in use.
    out.m_size = static_cast<unsigned>(kHeaderSize + packed + 4);
    return 0;
}

// Inflates directly into out's new block and keeps it only when stream, length and CRC-32 all
// agree. As in the writer, src must not lie in a block that out alone holds.
extern "C" int ZUncompressMem2CMem(const unsigned char* const src, int size, CMem& out) {
    if (!src || size < 2) return 1;
    if (src[0] != 'Z' || src[1] != '0') return -4;
    if (size < kHeaderSize) {
        out.Free();
        return 1;
    }
    const uint32_t plain = GetBE32(src + 2);
    const uint32_t storedCrc = GetBE32(src + 6);
    const uint64_t packedBytes = static_cast<uint64_t>(size - kHeaderSize);
    // Checked before allocating, so a corrupt size field cannot demand a huge block: 100 packed
    // bytes allow at most 103200 plain bytes. The product is 64-bit because 32 bits would overflow
    // from about 4.2 million packed bytes.
    if (plain > packedBytes * kMaxRatio) {
        out.Free();
        return 1;
    }
    unsigned char* dst = nullptr;
    try {
        dst = static_cast<unsigned char*>(out.Alloc(plain));
    } catch (...) {
        return -3;
    }
    // A plain size of 0 ends here, because Alloc(0) returns null.
    if (!dst) return -3;

    z_stream zs{};
    // Negative window bits select raw deflate, without zlib's own header and checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        out.Free();
        return 1;
    }
    zs.next_in = const_cast<Bytef*>(src + kHeaderSize);
    zs.avail_in = static_cast<uInt>(packedBytes);
    zs.next_out = dst;
    zs.avail_out = plain;
    // The input count includes the trailer, but inflate stops at the end of the stream, so any
    // trailer is ignored. One Z_FINISH call suffices because the output has room for the full
    // claimed size.
    const int rc = inflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    // A stream longer than the claim runs out of output and never reaches Z_STREAM_END; a shorter
    // one ends properly, and only the byte count reveals it.
    if (rc != Z_STREAM_END || produced != plain) {
        out.Free();
        return 1;
    }
    if (Crc32(dst, plain) != storedCrc) {
        out.Free();
        return -6;
    }
    return 0;
}

// Reads the source twice: the header precedes the data but holds their size and CRC-32, so a first
// pass computes both and a second one compresses.
extern "C" int ZCompFn2Fn(const char* srcPath, const char* dstPath, int level) {
    if (level < 1 || level > 9) level = 6;
    if (!srcPath || !dstPath) return -1;
    File src(std::fopen(srcPath, "rb"));
    if (!src) return -1;
    // Must come before the "wb" open, which empties the file.
    if (SameFile(srcPath, dstPath)) return -2;
    File dst(std::fopen(dstPath, "wb"));
    if (!dst) return -2;

    unsigned char buffer[4096];
    uLong crc = crc32(0L, Z_NULL, 0);
    uint32_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, src.get());
        crc = crc32(crc, buffer, static_cast<uInt>(got));
        total += static_cast<uint32_t>(got);
        if (got < sizeof buffer) break;
    }
    // A short read means either end of file or an error; this must be asked before rewind, which
    // clears the error flag.
    if (std::ferror(src.get())) return -1;
    std::rewind(src.get());

    unsigned char header[kHeaderSize] = {'Z', '0'};
    PutBE32(header + 2, total);
    PutBE32(header + 6, static_cast<uint32_t>(crc));
    if (std::fwrite(header, 1, sizeof header, dst.get()) != sizeof header) return 1;
    std::fflush(dst.get());

    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    unsigned char packed[4096];
    int result = 0;
    bool end = false;
    while (!end && result == 0) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, src.get());
        if (std::ferror(src.get())) {
            result = -1;
            break;
        }
        // A source of exactly 8192 bytes gives two full reads, then one of 0 bytes, which still
        // runs deflate with Z_FINISH to close the stream.
        end = got < sizeof buffer;
        zs.next_in = buffer;
        zs.avail_in = static_cast<uInt>(got);
        // A full output buffer may mean that more is pending, so deflate runs again until it
        // leaves room. If nothing was pending, the extra call yields 0 bytes and a harmless
        // Z_BUF_ERROR, hence the test for Z_STREAM_ERROR alone.
        do {
            zs.next_out = packed;
            zs.avail_out = sizeof packed;
            if (deflate(&zs, end ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
                result = 1;
                break;
            }
            const std::size_t have = sizeof packed - zs.avail_out;
            if (std::fwrite(packed, 1, have, dst.get()) != have) {
                result = 1;
                break;
            }
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    if (result != 0) return result;
    unsigned char trailer[8];
    PutLE32(trailer, static_cast<uint32_t>(crc));
    PutLE32(trailer + 4, total);
    if (std::fwrite(trailer, 1, sizeof trailer, dst.get()) != sizeof trailer) return 1;
    return std::fflush(dst.get()) == 0 ? 0 : 1;
}

// Writes plain bytes while inflating and judges them afterwards, so a failure can leave a partial
// dst; a wrong tag leaves it empty.
extern "C" int ZUncompFn2Fn(const char* srcPath, const char* dstPath) {
    if (!srcPath || !dstPath) return -1;
    File src(std::fopen(srcPath, "rb"));
    if (!src) return -1;
    if (SameFile(srcPath, dstPath)) return -2;
    File dst(std::fopen(dstPath, "wb"));
    if (!dst) return -2;

    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, 2, src.get()) != 2 || header[0] != 'Z' || header[1] != '0') return -4;
    if (std::fread(header + 2, 1, 8, src.get()) != 8) return 1;
    const uint32_t plain = GetBE32(header + 2);
    const uint32_t storedCrc = GetBE32(header + 6);

    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return 1;
    unsigned char in[4096], outBuf[4096];
    uLong crc = crc32(0L, Z_NULL, 0);
    // 64-bit, so output beyond 4 GiB cannot wrap round to match the 32-bit header size.
    uint64_t written = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            const std::size_t got = std::fread(in, 1, sizeof in, src.get());
            if (got == 0) {
                inflateEnd(&zs);
                return 1;  // the data end before the stream does
            }
            zs.next_in = in;
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = outBuf;
        zs.avail_out = sizeof outBuf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return 1;
        }
        const std::size_t have = sizeof outBuf - zs.avail_out;
        crc = crc32(crc, outBuf, static_cast<uInt>(have));
        if (std::fwrite(outBuf, 1, have, dst.get()) != have) {
            inflateEnd(&zs);
            return -2;
        }
        written += have;
    }
    // The trailer's CRC-32 must match the output; its length half is not checked.
    unsigned char trailer[8];
    // inflate usually stops inside the buffer, so the trailer may be split: with 3 bytes left
    // over, 3 come from the buffer and 5 from the file.
    std::size_t have = std::min<std::size_t>(zs.avail_in, sizeof trailer);
    std::memcpy(trailer, zs.next_in, have);
    zs.next_in += have;
    zs.avail_in -= static_cast<uInt>(have);
    if (have < sizeof trailer)
        have += std::fread(trailer + have, 1, sizeof trailer - have, src.get());
    // This frees only zlib's internal state; next_in and avail_in still describe the unread rest
    // of the buffer, which is used below.
    inflateEnd(&zs);
    if (have < sizeof trailer || GetLE32(trailer) != static_cast<uint32_t>(crc)) return 1;
    // Bytes behind the trailer pass to the output unchanged, so the length check below fails.
    if (zs.avail_in > 0) {
        if (std::fwrite(zs.next_in, 1, zs.avail_in, dst.get()) != zs.avail_in) return -2;
        written += zs.avail_in;
    }
    for (;;) {
        const std::size_t got = std::fread(in, 1, sizeof in, src.get());
        if (got == 0) break;
        if (std::fwrite(in, 1, got, dst.get()) != got) return -2;
        written += got;
    }
    if (std::fflush(dst.get()) != 0) return -2;
    if (written != plain) return -5;
    if (static_cast<uint32_t>(crc) != storedCrc) return -6;
    return 0;
}
