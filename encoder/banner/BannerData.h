// The signed banner data file "banner_en.dat" and the check of the banner files it lists.
//
// Layout (integers little-endian): a 20-byte SHA-1 of every later byte, then the payload in RSA
// blocks of 128 bytes (1024-bit key; a short last block counts as padded with zeros), each giving
// 127 payload bytes. The payload: a signed 32-bit PayloadSize (counting itself), the SHA-1 of
// payload bytes 24 .. PayloadSize - 1, then entries (16-bit UTF-16 code-unit count, the UTF-16LE
// name relative to the program folder, the file's SHA-1), ended by a zero count or PayloadSize.
//
// Every refusal raises EBannerCheckError with an internal text; callers show the user only
// "Invalid file. Please re-install.". No check reads outside its buffers, whatever the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/SysUtils.h"

VR_DECLARE_EXCEPTION(EBannerCheckError, Exception);

inline constexpr char kBannerDataFileName[] = "banner_en.dat";
inline constexpr int kBannerKeyBits = 1024;

struct TFileInfo {
    std::u16string Name;
    std::array<uint8_t, 20> Digest{};
};

// The public key the data file is checked with: 256-digit hexadecimal texts.
struct TBannerKey {
    std::string Modulus;
    std::string Exponent;
};

// Checks the file digest, decrypts and checks the payload of a data file held in memory, and
// returns its entries in file order.
std::vector<TFileInfo> DecodeBannerData(const uint8_t* data, size_t size, const TBannerKey& key);

// The whole check on a folder: reads folder/banner_en.dat, decodes it, and checks that every
// listed file exists and has its digest. Returns the full path of the last entry whose name ends
// in ".htm" or ".html" (any case), or an empty text when there is none.
std::string VerifyBannerFolder(const std::string& folder, const TBannerKey& key);
