/*
 * Checks a folder of banner files against a signed list and picks the page to show from it. The
 * list passes through a digest over its encrypted bytes, RSA decryption and a second digest over
 * the decrypted payload, and only then are its entries parsed. Each listed file is then hashed and
 * compared with its entry. The order matters, because each length is checked before the bytes it
 * covers are read. A failed check throws, so a caller gets either a complete result or none.
 */
#include "encoder/banner/BannerData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "encoder/banner/Hash.h"
#include "encoder/banner/RSAAsm.h"
#include "platform/vcl/Classes.h"

namespace {

constexpr size_t kDigestBytes = 20;
constexpr size_t kPayloadHeaderBytes = 4 + kDigestBytes;

[[noreturn]] void Fail(const char* text) { throw EBannerCheckError(text); }

std::array<uint8_t, 20> Sha1(const uint8_t* data, size_t size) {
    THashSHA1 hash;
    hash.Update(data, size);
    std::array<uint8_t, 20> digest{};
    hash.Final(digest.data());
    return digest;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The bytes are joined as unsigned values so that a top byte of 0x80 or more doesn't shift into
// the sign bit of an int. Such input comes out negative, which the caller's range check has to
// refuse.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    // The limit of 67108864 bytes is tested before the buffer is allocated, and it also keeps the
    // size within the int32_t that the read call takes.
    const int64_t size = file.Size();
    // The data file lists a handful of names; anything near this size is not one.
    if (size > (64 << 20)) Fail("AllSizeCheck: FAILED");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Hashes in pieces of 65536 bytes, so a listed file of any length needs no more memory than that.
std::array<uint8_t, 20> FileDigest(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    THashSHA1 hash;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const int32_t got = file.Read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (got <= 0) break;
        hash.Update(chunk.data(), static_cast<size_t>(got));
    }
    std::array<uint8_t, 20> digest{};
    hash.Final(digest.data());
    return digest;
}

bool IsPageName(std::u16string_view name) {
    // Folds only A to Z in the name, so the extension passed in must already be lower case.
    const auto endsWith = [&](std::u16string_view ext) {
        if (name.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i) {
            char16_t c = name[name.size() - ext.size() + i];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != ext[i]) return false;
        }
        return true;
    };
    return endsWith(u".htm") || endsWith(u".html");
}

}  // namespace

std::vector<TFileInfo> DecodeBannerData(const uint8_t* data, size_t size, const TBannerKey& key) {
    // Without this test the unsigned subtraction below would wrap for inputs shorter than 20
    // bytes.
    if (size < kDigestBytes) Fail("AllSizeCheck: FAILED");
    // This digest needs no key; it finds a damaged file before any decryption is done.
    if (!std::equal(data, data + kDigestBytes, Sha1(data + kDigestBytes, size - kDigestBytes).begin()))
        Fail("HashCheck: FAILED");

    std::vector<uint8_t> payload;
    int payloadLength = 0;
    try {
        if (TRSAAsm::Crypt(kBannerKeyBits, key.Modulus, key.Exponent, data + kDigestBytes,
                           static_cast<int>(size - kDigestBytes), payload, payloadLength) != 0)
            Fail("AllSizeCheck: FAILED");
    } catch (const EConvertError&) {
        // Turns a conversion error into the same exception type as the other refusals.
        Fail("AllSizeCheck: FAILED");
    }
    if (payloadLength < static_cast<int>(kPayloadHeaderBytes)) Fail("AllSizeCheck: FAILED");
    const int32_t payloadSize = ReadI32(payload.data());
    // Compared as signed, so a negative size is refused before the cast to size_t. A size of
    // exactly 24 is accepted and gives an empty list.
    if (payloadSize < static_cast<int32_t>(kPayloadHeaderBytes) || payloadSize > payloadLength)
        Fail("AllSizeCheck: FAILED");
    const size_t end = static_cast<size_t>(payloadSize);
    const std::array<uint8_t, 20> digest = Sha1(payload.data() + kPayloadHeaderBytes, end - kPayloadHeaderBytes);
    if (!std::equal(digest.begin(), digest.end(), payload.data() + 4)) Fail("HashCheck: False");

    std::vector<TFileInfo> entries;
    size_t at = kPayloadHeaderBytes;
    while (at < end) {
        // The position never passes the end, so these subtractions can't wrap. An entry with a
        // 10-unit name takes 2 + 20 + 20 = 42 bytes.
        if (end - at < 2) Fail("AllSizeCheck: FAILED");
        const size_t units = ReadU16(payload.data() + at);
        at += 2;
        if (units == 0) break;
        if (end - at < units * 2 + kDigestBytes) Fail("AllSizeCheck: FAILED");
        TFileInfo info;
        info.Name.resize(units);
        for (size_t i = 0; i < units; ++i) info.Name[i] = ReadU16(payload.data() + at + 2 * i);
        at += units * 2;
        std::memcpy(info.Digest.data(), payload.data() + at, kDigestBytes);
        at += kDigestBytes;
        entries.push_back(std::move(info));
    }
    return entries;
}

std::string VerifyBannerFolder(const std::string& folder, const TBannerKey& key) {
    const std::filesystem::path base(folder);
    const std::string dataFile = (base / kBannerDataFileName).string();
    std::error_code ec;
    // With the error code overload, a failed lookup gives false instead of throwing a filesystem
    // exception.
    if (!std::filesystem::is_regular_file(dataFile, ec))
        throw EBannerCheckError(std::string(kBannerDataFileName) + " not found.");
    const std::vector<uint8_t> bytes = ReadWholeFile(dataFile);
    std::string page;
    for (const TFileInfo& entry : DecodeBannerData(bytes.data(), bytes.size(), key)) {
        std::string name = WideToUtf8(entry.Name);
        // Names may hold backslashes as separators, which are not separators on every platform.
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string path = (base / name).string();
        if (!std::filesystem::is_regular_file(path, ec)) Fail("BannerFile not found.");
        // Each later page replaces the earlier one. It is set before the digest test, but a
        // mismatch throws, so an unverified path is not returned.
        if (IsPageName(entry.Name)) page = path;
        if (FileDigest(path) != entry.Digest) Fail("HashCheck: False");
    }
    return page;
}
