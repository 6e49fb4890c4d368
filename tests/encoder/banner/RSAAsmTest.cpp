/*
 * Checks the raw RSA block operation: little-endian 128-byte blocks go in, each is raised to the
 * exponent modulo N, and the low 127 bytes of each result come out. With an exponent of one the
 * result equals the input, which tests the block splitting without a real key. A key pair from
 * openssl then tests the arithmetic, and the remaining cases cover refused input and the cleared
 * outputs that go with it.
 */
#include "encoder/banner/RSAAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BannerTestKeys.h"
#include "platform/vcl/SysUtils.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// A 1024-bit modulus with its top byte 0xC3 (the value of the hex text matters, not primality,
// for the exponent-1 cases).
std::string TestModulus() { return "C3" + std::string(252, 'A') + "01"; }
// The digits run from the most significant down, so this is the number 1 padded to 256 digits; m^1
// mod N gives back any m below N.
std::string ExponentOne() { return std::string(255, '0') + "1"; }

}  // namespace

TEST(TRSAAsm, RefusesBlockSizesBelow32Bits) {
    std::vector<uint8_t> out{1, 2, 3};
    int outLength = 99;
    const uint8_t source[4] = {1, 2, 3, 4};
    // Too small a block size is reported by the return value 1, not by an exception. The three old
    // bytes and the 99 show that the outputs are cleared on this path as well.
    EXPECT_EQ(TRSAAsm::Crypt(31, "FFFF", "0001", source, 4, out, outLength), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(outLength, 0);
}

TEST(TRSAAsm, ExponentOneCopiesEachBlocksFirst127Bytes) {
    std::mt19937 random(3);
    struct Case {
        int length;
        // Each started block yields 127 bytes: 130 input bytes make two blocks and so 254, a
        // single byte gives 127, and no input gives none.
        int expectedLength;
    } const cases[] = {{128, 127}, {256, 254}, {130, 254}, {1, 127}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> source(c.length);
        // Byte 127 is the most significant one of a little-endian block. Keeping it zero holds the
        // value under 2^1016, so the result also fits in 127 bytes.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = i % 128 == 127 ? 0 : static_cast<uint8_t>(random());  // below N
        std::vector<uint8_t> out;
        int outLength = -1;
        ASSERT_EQ(TRSAAsm::Crypt(1024, TestModulus(), ExponentOne(), source.data(), c.length, out,
                                 outLength),
                  0);
        ASSERT_EQ(outLength, c.expectedLength);
        ASSERT_GE(out.size(), static_cast<size_t>(outLength));
        for (int i = 0; i < outLength; ++i) {
            // Output byte i belongs to block i / 127 at offset i % 127, so byte 127 comes from
            // source[128] and the top byte of each block is skipped. Positions past the end of the
            // source must read as zero filling.
            const size_t from = static_cast<size_t>(i / 127 * 128 + i % 127);
            const uint8_t expected = from < source.size() ? source[from] : 0;
            ASSERT_EQ(out[i], expected) << "byte " << i;
        }
    }
}

TEST(TRSAAsm, PublicExponentUndoesOpenSslsRawPrivateKeyOperation) {
    TempFolder dir;
    const TestKeyPair key = MakeTestKeyPair(dir.Path());
    ASSERT_EQ(key.Public.Modulus.size(), 256u);
    std::mt19937 random(11);
    std::vector<uint8_t> expected, signedBlocks;
    for (int block = 0; block < 3; ++block) {
        // Big-endian message with a zero top byte, so it lies below the modulus.
        std::string message(128, '\0');
        for (size_t i = 1; i < message.size(); ++i) message[i] = static_cast<char>(random());
        WriteWholeFile(dir.File("m.bin"), message);
        // The raw private-key operation: this openssl's "-sign" refuses inputs longer than a
        // digest, "-decrypt" without padding computes the same m^d mod n.
        ASSERT_EQ(RunCommand("openssl pkeyutl -decrypt -inkey " + Quote(key.PrivateKeyFile) +
                             " -pkeyopt rsa_padding_mode:none -in " + Quote(dir.File("m.bin")) +
                             " -out " + Quote(dir.File("s.bin")) + " 2>/dev/null"),
                  0);
        std::string signature = ReadWholeFile(dir.File("s.bin"));
        ASSERT_EQ(signature.size(), 128u);
        // openssl works on big-endian numbers and Crypt on little-endian ones, so both texts are
        // turned round. The zero top byte of the message then comes last and is left out of the
        // 127 expected bytes.
        std::reverse(signature.begin(), signature.end());
        std::reverse(message.begin(), message.end());
        signedBlocks.insert(signedBlocks.end(), signature.begin(), signature.end());
        expected.insert(expected.end(), message.begin(), message.begin() + 127);
    }
    std::vector<uint8_t> out;
    int outLength = 0;
    ASSERT_EQ(TRSAAsm::Crypt(1024, key.Public.Modulus, key.Public.Exponent, signedBlocks.data(),
                             static_cast<int>(signedBlocks.size()), out, outLength),
              0);
    ASSERT_EQ(outLength, 381);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
}

TEST(TRSAAsm, RefusesWhatItCannotComputeOrPlace) {
    std::vector<uint8_t> aboveLimit(128, 0);
    aboveLimit[127] = 0x80;  // 2^1023, below N (top byte 0xC3) but needing a 128th byte
    // This source would succeed with a proper key, so in the cases that use it the failure can
    // come only from the modulus or the exponent.
    std::vector<uint8_t> small(128, 1);
    small[127] = 0;
    struct Case {
        const char* name;
        std::string modulus, exponent;
        const std::vector<uint8_t>* source;
    } const cases[] = {
        {"result needs 128 bytes", TestModulus(), ExponentOne(), &aboveLimit},
        {"modulus not hexadecimal", "C3" + std::string(253, 'G') + "1", ExponentOne(), &small},
        {"empty exponent", TestModulus(), "", &small},
        {"zero modulus", std::string(256, '0'), ExponentOne(), &small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        int outLength = -1;
        EXPECT_THROW(TRSAAsm::Crypt(1024, c.modulus, c.exponent, c.source->data(),
                                    static_cast<int>(c.source->size()), out, outLength),
                     EConvertError);
        EXPECT_TRUE(out.empty());
        // outLength went in as -1, so the zero must have been stored before the exception left
        // Crypt.
        EXPECT_EQ(outLength, 0);
    }
}
