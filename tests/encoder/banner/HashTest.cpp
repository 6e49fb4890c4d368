/*
 * Checks the SHA-1 class against known digests and against the sha1sum program, along with the
 * byte swaps of its base class. Digest reads the running value and leaves the hash open for more
 * input, whereas Final ends the message and resets the state; two of the tests pin down exactly
 * that difference. Random input comes from a fixed seed, so a failure repeats.
 */
#include "encoder/banner/Hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BannerTestKeys.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

std::string Hex(const uint8_t* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The high half of the byte goes first, so 0xA9 becomes a9, the order in which sha1sum prints.
    for (size_t i = 0; i < n; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
    return s;
}

std::string Digest(THash& hash) {
    uint8_t out[20];
    hash.GetDigest(out);
    return Hex(out, 20);
}

std::string Sha1Sum(const TempFolder& dir, const std::string& data) {
    const std::string file = dir.File("input.bin");
    WriteWholeFile(file, data);
    // The output is the digest followed by the file name; 20 bytes make 40 hex digits. If the
    // program fails the result is shorter, which the caller's size check catches.
    return CommandOutput("sha1sum " + Quote(file)).substr(0, 40);
}

}  // namespace

TEST(THashSHA1, GivesThePublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } const cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        THashSHA1 hash;
        hash.Update(c.input.data(), c.input.size());
        uint8_t out[20];
        hash.Final(out);
        EXPECT_EQ(Hex(out, 20), c.digest);
    }
}

TEST(THashSHA1, InputFedInPiecesGivesTheDigestOfSha1sum) {
    TempFolder dir;
    std::mt19937 random(7);
    // The lengths sit around the 64-byte block. After 55 bytes there is still room for the padding
    // byte and the 8-byte length (55 + 1 + 8 = 64); 56 bytes force one more block.
    for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 70001u}) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(random());
        const std::string expected = Sha1Sum(dir, data);
        ASSERT_EQ(expected.size(), 40u);
        for (size_t maxPiece : {1u, 3u, 63u, 64u, 65u, 200u, 100000u}) {
            SCOPED_TRACE(std::to_string(length) + " bytes in pieces up to " + std::to_string(maxPiece));
            THashSHA1 hash;
            for (size_t at = 0; at < length;) {
                // A piece has 1 to maxPiece bytes, cut to what is left, so the loop moves forward
                // on each round; for length 0 Update is not called at all.
                const size_t piece = std::min(length - at, 1 + random() % maxPiece);
                hash.Update(data.data() + at, piece);
                at += piece;
            }
            EXPECT_EQ(hash.TotalBytes(), length);
            EXPECT_EQ(Digest(hash), expected);
        }
    }
}

TEST(THashSHA1, GetDigestLetsFeedingGoOn) {
    const std::string a = "The quick brown fox jumps over the lazy dog, then runs ";
    const std::string b = "far away over the hills and into the next block of sixty-four bytes.";
    THashSHA1 whole;
    whole.Update((a + b).data(), a.size() + b.size());
    THashSHA1 split;
    split.Update(a.data(), a.size());
    THashSHA1 prefix;
    prefix.Update(a.data(), a.size());
    // The first part is 55 bytes, so a block is partly filled here. Reading the digest must leave
    // that state as it was, or the bytes fed next would follow the padding.
    EXPECT_EQ(Digest(split), Digest(prefix));
    split.Update(b.data(), b.size());
    EXPECT_EQ(Digest(split), Digest(whole));
}

TEST(THashSHA1, FinalStartsAgainFromTheInitialState) {
    THashSHA1 hash;
    hash.Update("something else", 14);
    uint8_t first[20];
    hash.Final(first);
    // The byte count has to restart too: a leftover 14 would enter the length field of the next
    // message and change its digest.
    EXPECT_EQ(hash.TotalBytes(), 0u);
    hash.Update("abc", 3);
    EXPECT_EQ(Digest(hash), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(THash, SwapsTheBytesOfEachWord) {
    uint8_t words32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second argument counts words, not bytes: two 32-bit words here, one 64-bit word below.
    THash::SwapWords32(words32, 2);
    EXPECT_EQ(Hex(words32, 8), "0403020108070605");
    uint8_t words64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    THash::SwapWords64(words64, 1);
    EXPECT_EQ(Hex(words64, 8), "0807060504030201");
}
