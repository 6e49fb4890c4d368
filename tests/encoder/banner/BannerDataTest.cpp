/*
 * Signs small banner folders and hand-made payloads with test keys, then checks which of them the
 * decoder accepts. The data file starts with a SHA-1 of the rest; the decrypted payload holds a
 * size, a digest of its entries, and the entries, each a file name with that file's digest. The
 * helpers build such payloads byte by byte so that a single field can be wrong while the others
 * still match. Tests share the key pairs but have a folder each, and must sign it before a check
 * can succeed.
 */
#include "encoder/banner/BannerData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BannerTestKeys.h"
#include "encoder/banner/Hash.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Returns the 20 raw digest bytes, not hex text, because that is the form the file and its entries
// store.
std::string Sha1(const std::string& data) {
    THashSHA1 hash;
    hash.Update(data.data(), data.size());
    uint8_t out[20];
    hash.Final(out);
    return std::string(reinterpret_cast<char*>(out), 20);
}

std::string Le16(unsigned v) { return {static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) {
    std::string s;
    for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
    return s;
}

// The length counts characters, while each character takes two bytes, so a 14-letter name adds 2 +
// 28 bytes before the digest. The cast to unsigned char keeps bytes above 127 from being
// sign-extended.
std::string Entry(const std::string& name, const std::string& digest) {
    std::string e = Le16(static_cast<unsigned>(name.size()));
    for (char c : name) e += Le16(static_cast<unsigned char>(c));
    return e + digest;
}

// A payload whose size field and digest are computed over `entries` (then sizeDelta added).
std::string Payload(const std::string& entries, int sizeDelta = 0) {
    // The 24 covers the size field itself (4) and the digest (20). sizeDelta alters just the size
    // field; the digest still matches the entries.
    return Le32(static_cast<uint32_t>(24 + entries.size() + sizeDelta)) + Sha1(entries) + entries;
}

class BannerDataTest : public ::testing::Test {
  protected:
    // Made once for the whole suite and shared by its tests. The second pair gets a file name of
    // its own because both lie in the same folder.
    static void SetUpTestSuite() {
        keyDir_ = new TempFolder;
        key_ = new TestKeyPair(MakeTestKeyPair(keyDir_->Path()));
        otherKey_ = new TestKeyPair(MakeTestKeyPair(keyDir_->Path(), "other.pem"));
    }
    static void TearDownTestSuite() {
        delete otherKey_;
        delete key_;
        delete keyDir_;
    }
    // Leaves the folder unsigned: there is no data file until a test signs one.
    void SetUp() override {
        WriteWholeFile(dir_.File("banner_en.html"), "<html><body><img src=\"b.png\" width=\"468\" height=\"60\"></body></html>");
        WriteWholeFile(dir_.File("b.png"), std::string(300, 'p'));
    }
    std::string Verify() { return VerifyBannerFolder(dir_.Path(), key_->Public); }
    // Compares the whole message, so it also tells which check refused the set. An exception of
    // another type is not caught and fails the test.
    void ExpectRefused(const std::string& text) {
        try {
            Verify();
            ADD_FAILURE() << "accepted";
        } catch (const EBannerCheckError& e) {
            EXPECT_EQ(e.Message(), text);
        }
    }

    TempFolder dir_;
    static TempFolder* keyDir_;
    static TestKeyPair* key_;
    static TestKeyPair* otherKey_;
};

TempFolder* BannerDataTest::keyDir_ = nullptr;
TestKeyPair* BannerDataTest::key_ = nullptr;
TestKeyPair* BannerDataTest::otherKey_ = nullptr;

TEST_F(BannerDataTest, SignedSetIsAcceptedAndNamesItsPage) {
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png"}));
    EXPECT_EQ(Verify(), dir_.File("banner_en.html"));
}

// The second page ends in .HTM, so the match must accept the short extension and ignore case.
TEST_F(BannerDataTest, TheLastHtmlEntryIsThePage) {
    WriteWholeFile(dir_.File("second.HTM"), "<html></html>");
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png", "second.HTM"}));
    EXPECT_EQ(Verify(), dir_.File("second.HTM"));
}

// A set without a page is still valid: the result is an empty path, not an exception.
TEST_F(BannerDataTest, WithoutAnHtmlEntryThePageIsEmpty) {
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"b.png"}));
    EXPECT_EQ(Verify(), "");
}

TEST_F(BannerDataTest, OneChangedByteAnywhereIsRefused) {
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png"}));
    const std::string data = ReadWholeFile(dir_.File("banner_en.dat"));
    struct Case {
        const char* name;
        std::string file;
        size_t offset;
        const char* text;
    } const cases[] = {
        {"file digest", "banner_en.dat", 0, "HashCheck: FAILED"},
        {"first block", "banner_en.dat", 20, "HashCheck: FAILED"},
        {"last byte", "banner_en.dat", data.size() - 1, "HashCheck: FAILED"},
        {"picture", "b.png", 150, "HashCheck: False"},
        {"page", "banner_en.html", 0, "HashCheck: False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = ReadWholeFile(dir_.File(c.file));
        std::string changed = original;
        // An XOR with a nonzero value is certain to change the byte, whatever it was.
        changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x20);
        WriteWholeFile(dir_.File(c.file), changed);
        ExpectRefused(c.text);
        WriteWholeFile(dir_.File(c.file), original);
        // Shows that the restored set is valid again, so the next case fails through its own
        // change and not a leftover one.
        EXPECT_NO_THROW(Verify());
    }
}

TEST_F(BannerDataTest, ABlockChangedWithItsFileDigestRefreshedIsRefused) {
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png"}));
    std::string data = ReadWholeFile(dir_.File("banner_en.dat"));
    // Byte 40 lies 20 bytes into the part behind the digest. With the digest renewed below, the
    // first check passes and the refusal has to come from a later one.
    data[40] = static_cast<char>(data[40] ^ 1);
    const std::string digest = Sha1(data.substr(20));
    std::memcpy(data.data(), digest.data(), 20);
    WriteWholeFile(dir_.File("banner_en.dat"), data);
    EXPECT_THROW(Verify(), EBannerCheckError);
}

TEST_F(BannerDataTest, MissingFilesAndAnotherKeyAreRefused) {
    ExpectRefused("banner_en.dat not found.");
    ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png"}));
    EXPECT_THROW(VerifyBannerFolder(dir_.Path(), otherKey_->Public), EBannerCheckError);
    std::remove(dir_.File("b.png").c_str());
    ExpectRefused("BannerFile not found.");
}

TEST_F(BannerDataTest, PayloadsOutsideTheFormatAreRefused) {
    const std::string page = ReadWholeFile(dir_.File("banner_en.html"));
    // The zero length ends the list. This entry takes 50 bytes and the end mark 2, so the size
    // field of the well-formed payload reads 76.
    const std::string good = Entry("banner_en.html", Sha1(page)) + Le16(0);
    // The name, digest and half-length cases carry a correct payload digest, so they must be
    // refused while walking the entries. The name case, for example, announces 40 characters, or
    // 80 bytes, where 10 bytes follow.
    struct Case {
        const char* name;
        std::string payload;
        bool accepted;
    } const cases[] = {
        {"well formed", Payload(good), true},
        {"list ended by the size, no zero", Payload(Entry("banner_en.html", Sha1(page))), true},
        {"size below 24", Le32(23) + std::string(200, '\0'), false},
        {"negative size", Le32(0x80000000u) + std::string(200, '\0'), false},
        {"size beyond the decrypted length", Payload(good, 200), false},
        {"entry name past the size", Payload(Le16(40) + std::string(10, 'x')), false},
        {"entry digest past the size", Payload(Entry("banner_en.html", "short")), false},
        {"half a length field", Payload(std::string(1, '\x05')), false},
        {"wrong payload digest", Le32(24 + static_cast<uint32_t>(good.size())) +
                                     std::string(20, 'd') + good,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed with the key the check uses, so signature and file digest hold and the payload
        // alone decides the outcome.
        ASSERT_TRUE(SignRawPayload(*key_, c.payload, dir_.File("banner_en.dat")));
        if (c.accepted) EXPECT_EQ(Verify(), dir_.File("banner_en.html"));
        else EXPECT_THROW(Verify(), EBannerCheckError);
    }
}

TEST_F(BannerDataTest, ShortFilesAreRefusedWithoutReadingPastThem) {
    for (size_t size : {0u, 1u, 19u, 20u, 21u, 147u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\x11');
        // From 20 bytes on the leading digest is made correct, so the file is refused for what
        // follows it. At exactly 20 it is the digest of no data at all.
        if (size >= 20) std::memcpy(data.data(), Sha1(data.substr(20)).data(), 20);
        EXPECT_THROW(DecodeBannerData(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                      key_->Public),
                     EBannerCheckError);
    }
}

}  // namespace
