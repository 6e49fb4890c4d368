// The "Z0" container: both writers, both readers, and the corrupt forms the readers refuse.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "engine/base/archive/ZContainer.h"
#include "tests/engine/base/ArchiveFixture.h"

using fundara_test::FromMem;
using fundara_test::TempFolder;

namespace {

// Builds the same text for the same length: a 20-character phrase XORed with i / 97, so the
// pattern changes every 97 bytes but still compresses. The cast keeps the low 8 bits of the
// result, so long samples hold arbitrary byte values, zeros included.
std::string Sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>("The quick brown fox "[i % 20] ^ (i / 97)));
    return s;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Unpack(const std::string& container, CMem& out) {
    return ZUncompressMem2CMem(reinterpret_cast<const unsigned char*>(container.data()),
                               static_cast<int>(container.size()), out);
}

std::string PackMem(const std::string& plain, int level = -1) {
    CMem out;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so need a void
    // function.
    EXPECT_EQ(ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size()), out, level),
              0);
    return FromMem(out);
}

// Reads four bytes with the highest first: 00 00 13 88 gives 0x1388 = 5000. Each goes through
// uint8_t, since a signed char of 0x80 or more would spread its sign bit over the higher bytes.
// The caller makes sure that at + 3 lies inside the string.
uint32_t BE32(const std::string& s, std::size_t at) {
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

}  // namespace

TEST(ZContainer, MemoryWriterLayout) {
    const std::string plain = Sample(5000);
    const std::string packed = PackMem(plain);
    // The smallest container is 14 bytes: 2 for the mark, 4 for the plain size, 4 for the CRC-32
    // and 4 for the Adler-32 at the end. Without this check, size() - 4 could wrap around.
    ASSERT_GE(packed.size(), 14u);
    EXPECT_EQ(packed.substr(0, 2), "Z0");
    EXPECT_EQ(BE32(packed, 2), plain.size());
    EXPECT_EQ(BE32(packed, 6),
              crc32(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
    EXPECT_EQ(BE32(packed, packed.size() - 4),
              adler32(1, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
    CMem out;
    ASSERT_EQ(Unpack(packed, out), 0);
    EXPECT_EQ(FromMem(out), plain);
}

// Unpacks a bare deflate stream in one call. plainSize is the room for output, not the expected
// length; the result is cut to what was really produced.
std::string InflateRaw(const std::string& data, std::size_t plainSize) {
    std::string plain(plainSize, '\0');
    z_stream zs{};
    // Negative window bits tell zlib to expect neither its header nor its trailer, so the Adler-32
    // is not checked here and callers compare it themselves.
    EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_out = static_cast<uInt>(plain.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // Nothing may be left behind the end of the stream, so the block must be exactly one deflate
    // stream.
    EXPECT_EQ(zs.avail_in, 0u);
    plain.resize(zs.total_out);
    inflateEnd(&zs);
    return plain;
}

// Whatever came before (the writer keeps a compressor per level between blocks), a block is a
// deflate stream that zlib's own inflater reads whole, ending in zlib's Adler-32, and no larger
// than zlib's stream at that level by more than a tenth.
TEST(ZContainer, MemoryWriterAgreesWithZlibAtEveryLevelAndSize) {
    const struct {
        std::size_t size;
        int level;
    } cases[] = {{5000, 8},   {0, 8},      {3, 9},      {1, 8},      {20000, 1},  {32767, 8},
                 {70000, 8},  {200000, -1}, {70000, 0}, {123457, 8}, {90000, 9},  {300001, 6},
                 {20000, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level);
        const std::string plain = Sample(c.size);
        std::string zlib(compressBound(plain.size()), '\0');
        // Goes in as the room in the buffer and comes back as the length of zlib's stream, which
        // is why the checks below count from n and not from zlib.size().
        uLongf n = zlib.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlib.data()), &n,
                            reinterpret_cast<const Bytef*>(plain.data()), plain.size(), c.level),
                  Z_OK);
        const std::string packed = PackMem(plain, c.level);
        ASSERT_GE(packed.size(), 14u);
        EXPECT_EQ(BE32(packed, 2), plain.size());
        EXPECT_EQ(BE32(packed, packed.size() - 4), BE32(zlib, n - 4));
        // Cuts off the 10 header bytes and the 4 trailer bytes, leaving the deflate stream.
        const std::string raw = packed.substr(10, packed.size() - 14);
        // One byte of extra room lets a stream that yields too much show up as a longer text, and
        // gives the empty text a buffer that is not empty.
        EXPECT_EQ(InflateRaw(raw, plain.size() + 1), plain);
        // zlib's own stream has 2 header and 4 trailer bytes around the deflate data, hence n - 6.
        // The 16 covers tiny texts, where a tenth is less than a byte.
        EXPECT_LE(static_cast<double>(raw.size()), (n - 6) * 1.1 + 16);
        CMem out;
        // The reader has no block to give for an empty plain text.
        ASSERT_EQ(Unpack(packed, out), plain.empty() ? -3 : 0);
        EXPECT_EQ(FromMem(out), plain);
    }
}

TEST(ZContainer, BothWritersUnpackInMemoryAndOnlyTheFileWriterInTheFileReader) {
    TempFolder dir;
    const std::string plain = Sample(70000);
    dir.Write("plain", plain);
    ASSERT_EQ(ZCompFn2Fn(dir.File("plain").c_str(), dir.File("file.z0").c_str(), 9), 0);
    const std::string fromFile = ReadFile(dir.File("file.z0"));
    EXPECT_EQ(BE32(fromFile, 2), plain.size());
    CMem out;
    ASSERT_EQ(Unpack(fromFile, out), 0);
    EXPECT_EQ(FromMem(out), plain);

    ASSERT_EQ(ZUncompFn2Fn(dir.File("file.z0").c_str(), dir.File("back").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("back")), plain);

    dir.Write("mem.z0", PackMem(plain));
    // The memory reader takes both forms, but the file reader answers 1 for a container from the
    // memory writer.
    EXPECT_EQ(ZUncompFn2Fn(dir.File("mem.z0").c_str(), dir.File("back2").c_str()), 1);
}

TEST(ZContainer, EmptyInput) {
    TempFolder dir;
    dir.Write("empty", "");
    ASSERT_EQ(ZCompFn2Fn(dir.File("empty").c_str(), dir.File("empty.z0").c_str(), 6), 0);
    const std::string packed = ReadFile(dir.File("empty.z0"));
    // The lengths are given because the text holds zero bytes. Size and CRC-32 of an empty text
    // are both 0.
    EXPECT_EQ(packed.substr(0, 10), std::string("Z0\0\0\0\0\0\0\0\0", 10));
    // The Adler-32 of an empty text is 1, so eight zero bytes show that the file form has a
    // trailer of its own.
    EXPECT_EQ(packed.substr(packed.size() - 8), std::string(8, '\0'));
    EXPECT_EQ(ZUncompFn2Fn(dir.File("empty.z0").c_str(), dir.File("empty.out").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("empty.out")), "");
    CMem out;
    EXPECT_EQ(Unpack(packed, out), -3);
    EXPECT_EQ(out.GetPtr(), nullptr);
}

TEST(ZContainer, AlteredChecksums) {
    TempFolder dir;
    const std::string plain = Sample(3000);
    std::string packed = PackMem(plain);
    // Byte 9 is the lowest byte of the stored CRC-32. The stream stays intact, so the mismatch is
    // found only after unpacking.
    packed[9] ^= 1;
    CMem out;
    // Gives out a block beforehand, to show that the failed call releases it.
    out.Alloc(4);
    EXPECT_EQ(Unpack(packed, out), -6);
    EXPECT_EQ(out.GetPtr(), nullptr);

    dir.Write("plain", plain);
    ASSERT_EQ(ZCompFn2Fn(dir.File("plain").c_str(), dir.File("f.z0").c_str(), 6), 0);
    std::string fileForm = ReadFile(dir.File("f.z0"));
    fileForm[9] ^= 1;
    dir.Write("bad.z0", fileForm);
    EXPECT_EQ(ZUncompFn2Fn(dir.File("bad.z0").c_str(), dir.File("out").c_str()), -6);

    // Bytes behind the trailer reach the output, so its length no longer matches.
    dir.Write("long.z0", ReadFile(dir.File("f.z0")) + "xyz");
    // The longer output would not match the CRC-32 either; -5 shows that the length is what gets
    // reported.
    EXPECT_EQ(ZUncompFn2Fn(dir.File("long.z0").c_str(), dir.File("out").c_str()), -5);
}

TEST(ZContainer, FileWriterTakesLevelSixForLevelsOutOfRange) {
    TempFolder dir;
    dir.Write("plain", Sample(20000));
    // The file writer treats 0 and 10 like 6. The memory writer differs: it takes 0, as the table
    // of levels above shows, and refuses 10 with the result 1.
    for (int level : {0, 6, 10}) {
        const std::string name = std::string("l").append(std::to_string(level));
        ASSERT_EQ(ZCompFn2Fn(dir.File("plain").c_str(), dir.File(name).c_str(), level), 0);
    }
    EXPECT_EQ(ReadFile(dir.File("l0")), ReadFile(dir.File("l6")));
    EXPECT_EQ(ReadFile(dir.File("l10")), ReadFile(dir.File("l6")));
    CMem out;
    const std::string plain = Sample(10);
    EXPECT_EQ(ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()), 10, out, 10), 1);
}

TEST(ZContainer, CorruptContainersAreRefused) {
    const std::string good = PackMem(Sample(4000));
    std::string claimsTooMuch = good;
    // Byte 2 is the highest byte of the size, so 4000 (0x00000FA0) becomes 0x7F000FA0, over two
    // billion.
    claimsTooMuch[2] = '\x7F';  // plain size far beyond what the packed bytes can give
    std::string shortStream = good.substr(0, good.size() / 2);
    // A stream that ends cleanly before the stored size: a container of fewer bytes with a
    // larger size in its header.
    std::string endsEarly = PackMem(Sample(100));
    // The lowest size byte goes from 100 to 101, with no carry, so the stream ends one byte short
    // of the claim.
    endsEarly[5] = static_cast<char>(static_cast<uint8_t>(endsEarly[5]) + 1);
    const struct {
        const char* what;
        // A bare literal is cut at its first zero byte, so the short header case holds just the
        // two bytes "Z0"; the garbage case passes its length of 14 to keep its zeros.
        std::string bytes;
        int result;
    } cases[] = {{"not a container", "PK\x03\x04 and more bytes", -4},
                 {"shorter than the header", "Z0\0\0\0", 1},
                 {"size beyond the ratio", claimsTooMuch, 1},
                 {"stream cut short", shortStream, 1},
                 {"stream ends before the size", endsEarly, 1},
                 {"garbage stream", std::string("Z0\0\0\0\x10\0\0\0\0\xFF\xFF\xFF\xFF", 14), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMem out;
        EXPECT_EQ(Unpack(c.bytes, out), c.result);
        EXPECT_EQ(out.GetPtr(), nullptr);
    }
    // This failure is the exception: it leaves the caller's block alone, while the cases above end
    // with none.
    CMem kept;
    void* block = kept.Alloc(3);
    EXPECT_EQ(Unpack("XY-not", kept), -4);
    EXPECT_EQ(kept.GetPtr(), block);  // untouched
}

TEST(ZContainer, FileFunctionsReportMissingFiles) {
    TempFolder dir;
    EXPECT_EQ(ZCompFn2Fn(dir.File("missing").c_str(), dir.File("out").c_str(), 6), -1);
    EXPECT_EQ(ZUncompFn2Fn(dir.File("missing").c_str(), dir.File("out").c_str()), -1);
    dir.Write("plain", "abc");
    EXPECT_EQ(ZCompFn2Fn(dir.File("plain").c_str(), dir.File("no/such/folder").c_str(), 6), -2);
    EXPECT_EQ(ZUncompFn2Fn(dir.File("plain").c_str(), dir.File("out").c_str()), -4);
    // Source and target are the same file. The call has to fail before opening it for writing,
    // which would empty the source.
    EXPECT_EQ(ZCompFn2Fn(dir.File("plain").c_str(), dir.File("plain").c_str(), 6), -2);
    EXPECT_EQ(ReadFile(dir.File("plain")), "abc");
}
