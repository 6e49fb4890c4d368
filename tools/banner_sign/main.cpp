// banner_sign key PRIVATE.pem OUT.cpp
//     writes the source of the program's built-in banner key (the key's public half).
// banner_sign sign PRIVATE.pem FOLDER OUT.dat NAME...
//     writes a banner data file listing the files FOLDER/NAME with their SHA-1 digests, each
//     127-byte piece of the payload raised to the private exponent into a 128-byte block.
// banner_sign raw PRIVATE.pem PAYLOAD OUT.dat
//     the same for a payload file taken as it is (tests build malformed payloads with it).
// The key is a 1024-bit RSA key in PEM form (openssl genrsa 1024). Exit status 0 on success,
// 1 on a failure, 2 on a usage error.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/banner/Hash.h"

namespace {

constexpr int kBlockBytes = 128;
// A piece is one byte shorter than a block so that its value, below 2^1016, is always smaller than
// a 1024-bit modulus. A value at or above the modulus would be reduced and could not be recovered
// with the public exponent.
constexpr int kPieceBytes = kBlockBytes - 1;

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Owns the modulus, the public exponent and the private exponent, and frees them when it goes out
// of scope.
struct Key {
    Bn n, e, d;
};

Key ReadKey(const std::string& fileName) {
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + fileName);
    EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!pkey) throw std::runtime_error("no private key in " + fileName);
    // The chain below stops at the first parameter that is missing, so the pointers after it must
    // already be null.
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e) == 1 &&
                    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    EVP_PKEY_free(pkey);
    // Ownership is taken before ok is tested, so numbers fetched ahead of a failure are freed when
    // the exception leaves.
    Key key{Bn(n), Bn(e), Bn(d)};
    if (!ok) throw std::runtime_error("not an RSA private key: " + fileName);
    // The block and piece sizes are fixed, so a key of another length would break the rule that
    // each piece stays below the modulus.
    if (BN_num_bits(key.n.get()) != kBlockBytes * 8)
        throw std::runtime_error("the key is not a 1024-bit key: " + fileName);
    return key;
}

// 256 upper-case hexadecimal digits, most significant first.
std::string Hex1024(const BIGNUM* n) {
    unsigned char bytes[kBlockBytes];
    // Padding to the full width keeps leading zeros: an exponent of 65537 comes out as 251 zeros
    // followed by 10001.
    BN_bn2binpad(n, bytes, kBlockBytes);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<unsigned char> ReadFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + fileName);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Low byte first: 0x1234 is stored as 34 12.
void Append16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void AppendDigest(std::vector<unsigned char>& out, const unsigned char* data, size_t size) {
    THashSHA1 hash;
    hash.Update(data, size);
    unsigned char digest[20];
    hash.Final(digest);
    out.insert(out.end(), digest, digest + 20);
}

// The names of banner files are plain ASCII (they are written as UTF-16 code units).
std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    for (char c : text) {
        // Below 0x80 one char equals one UTF-16 unit, so the copy needs no decoding; anything else
        // is refused rather than mangled.
        if (static_cast<unsigned char>(c) >= 0x80)
            throw std::runtime_error("a banner file name is not ASCII: " + text);
        out += static_cast<char16_t>(c);
    }
    return out;
}

// Lays out a 4-byte size, the SHA-1 of the entries, then the entries. An entry is a 16-bit name
// length in code units, the name, and the SHA-1 of the file's contents. Entries keep the order of
// the names given.
std::vector<unsigned char> BuildPayload(const std::string& folder,
                                        const std::vector<std::string>& names) {
    std::vector<unsigned char> entries;
    for (const std::string& name : names) {
        const std::u16string wide = ToUtf16(name);
        // Length 0 marks the end of the list, so an empty name would cut it short; a length above
        // 0xFFFF would not fit its field.
        if (wide.empty() || wide.size() > 0xFFFF) throw std::runtime_error("bad name: " + name);
        Append16(entries, static_cast<unsigned>(wide.size()));
        for (char16_t u : wide) Append16(entries, u);
        const std::vector<unsigned char> bytes = ReadFile(folder + "/" + name);
        AppendDigest(entries, bytes.data(), bytes.size());
    }
    Append16(entries, 0);
    std::vector<unsigned char> payload;
    // The size counts its own 4 bytes and the 20-byte digest. One file named a.bmp makes an entry
    // of 2 + 10 + 20 = 32 bytes, 34 with the end mark, and so a size of 58, stored as 3A 00 00 00.
    const uint32_t size = static_cast<uint32_t>(24 + entries.size());
    for (int k = 0; k < 4; ++k) payload.push_back(static_cast<unsigned char>(size >> (8 * k)));
    AppendDigest(payload, entries.data(), entries.size());
    payload.insert(payload.end(), entries.begin(), entries.end());
    return payload;
}

// Produces a 20-byte SHA-1 followed by one 128-byte block per piece. Nothing random enters, so the
// same key and payload give the same file.
std::vector<unsigned char> Sign(const Key& key, std::vector<unsigned char> payload) {
    // Rounds up to whole pieces with zeros: 58 bytes become 127, and 128 become 254. In a payload
    // from BuildPayload the leading size tells where the real data ends.
    payload.resize((payload.size() + kPieceBytes - 1) / kPieceBytes * kPieceBytes, 0);
    // Reserves room for the digest, which can only be computed once all blocks stand behind it.
    std::vector<unsigned char> file(20, 0);
    BN_CTX* ctx = BN_CTX_new();
    Bn m(BN_new()), c(BN_new());
    for (size_t at = 0; at < payload.size(); at += kPieceBytes) {
        unsigned char block[kBlockBytes];
        // Pieces and blocks are both read as little-endian numbers. The padded output keeps each
        // block at 128 bytes even when the result has high zero bytes, so block boundaries stay
        // fixed.
        if (!BN_lebin2bn(payload.data() + at, kPieceBytes, m.get()) ||
            !BN_mod_exp(c.get(), m.get(), key.d.get(), key.n.get(), ctx) ||
            BN_bn2lebinpad(c.get(), block, kBlockBytes) != kBlockBytes) {
            // The context has no owning wrapper, so it must be freed by hand on this path as well
            // as after the loop.
            BN_CTX_free(ctx);
            throw std::runtime_error("the RSA operation failed");
        }
        file.insert(file.end(), block, block + kBlockBytes);
    }
    BN_CTX_free(ctx);
    THashSHA1 hash;
    // The digest covers the blocks as stored, not the plain payload.
    hash.Update(file.data() + 20, file.size() - 20);
    hash.Final(file.data());
    return file;
}

void WriteFile(const std::string& fileName, const std::string& bytes) {
    // Written whole under a temporary name, so a failed run leaves no half-written output.
    const std::string temp = fileName + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    // The temporary file sits beside its target, so the rename stays within one file system and,
    // on POSIX, replaces an existing file in one step.
    if (std::rename(temp.c_str(), fileName.c_str()) != 0)
        throw std::runtime_error("cannot write " + fileName);
}

int Usage() {
    std::fputs("usage: banner_sign key PRIVATE.pem OUT.cpp\n"
               "       banner_sign sign PRIVATE.pem FOLDER OUT.dat NAME...\n"
               "       banner_sign raw PRIVATE.pem PAYLOAD OUT.dat\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string command = argv[1];
    try {
        // Each command tests its own argument count; a known command with the wrong count falls
        // through to the usage text and status 2.
        if (command == "key" && argc == 4) {
            const Key key = ReadKey(argv[2]);
            // Only the modulus and the public exponent go into the generated source; the private
            // exponent stays in the PEM file.
            const std::string source =
                "// Generated by banner_sign from the build's own key pair.\n"
                "#include \"encoder/banner/BannerKey.h\"\n\n"
                "const char* BuiltInBannerModulus() {\n    return \"" + Hex1024(key.n.get()) +
                "\";\n}\n\nconst char* BuiltInBannerExponent() {\n    return \"" +
                Hex1024(key.e.get()) + "\";\n}\n";
            WriteFile(argv[3], source);
            return 0;
        }
        if (command == "raw" && argc == 5) {
            const Key key = ReadKey(argv[2]);
            const std::vector<unsigned char> file = Sign(key, ReadFile(argv[3]));
            WriteFile(argv[4], std::string(file.begin(), file.end()));
            return 0;
        }
        if (command == "sign" && argc >= 6) {
            const Key key = ReadKey(argv[2]);
            // Names start at the sixth argument, and argc >= 6 ensures there is at least one.
            const std::vector<std::string> names(argv + 5, argv + argc);
            const std::vector<unsigned char> file = Sign(key, BuildPayload(argv[3], names));
            WriteFile(argv[4], std::string(file.begin(), file.end()));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "banner_sign: %s\n", e.what());
        return 1;
    }
    return Usage();
}
