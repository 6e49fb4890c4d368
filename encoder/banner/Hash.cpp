/*
 * Cuts a byte stream of arbitrary piece sizes into whole blocks and passes them to libcrypto's
 * SHA-1. Update fills buffer_ first and sends full blocks through the virtual Transform. GetDigest
 * adds the waiting bytes on a copied context, and Final follows it with Reset, so the object can
 * be used again at once.
 */
#include "encoder/banner/Hash.h"

#include <openssl/evp.h>

#include <cstring>

#include "platform/vcl/SysUtils.h"

void THash::Update(const void* data, size_t length) {
    if (length == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t block = static_cast<size_t>(BlockSize());
    total_ += length;
    if (pending_ > 0) {
        if (pending_ + length < block) {
            std::memcpy(buffer_ + pending_, bytes, length);
            pending_ += length;
            return;
        }
        // With 64-byte blocks, 10 bytes waiting and 150 arriving, 54 complete the first block. Of
        // the other 96, Transform takes 64 and the last 32 wait.
        const size_t fill = block - pending_;
        std::memcpy(buffer_ + pending_, bytes, fill);
        Transform(buffer_, block);
        pending_ = 0;
        bytes += fill;
        length -= fill;
        if (length == 0) return;
    }
    const size_t left = Transform(bytes, length);
    std::memcpy(buffer_, bytes + (length - left), left);
    pending_ = left;
}

// Both calls are virtual, so the derived class also reinitialises its own state here.
void THash::Final(uint8_t* out) {
    GetDigest(out);
    Reset();
}

void THash::Reset() {
    pending_ = 0;
    total_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

void THash::SwapWords32(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

void THash::SwapWords64(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 8)
        for (int k = 0; k < 4; ++k) std::swap(p[k], p[7 - k]);
}

// Owns the libcrypto context, so the temporary copy in GetDigest is freed even when a check
// throws.
struct THashSHA1::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

void Check(int ok, const char* action) {
    if (ok != 1) throw EConvertError(std::string("SHA-1: ") + action + " failed");
}

}  // namespace

THashSHA1::THashSHA1() : context_(std::make_unique<Context>()) {
    if (!context_->ctx) throw EOutOfMemory("SHA-1: no digest context");
    Reset();
}

THashSHA1::~THashSHA1() = default;

void THashSHA1::Reset() {
    THash::Reset();
    // EVP needs this before the first update, which is why the constructor ends with Reset.
    Check(EVP_DigestInit_ex(context_->ctx, EVP_sha1(), nullptr), "initialisation");
}

size_t THashSHA1::Transform(const uint8_t* data, size_t length) {
    const size_t whole = length - length % 64;
    if (whole > 0) Check(EVP_DigestUpdate(context_->ctx, data, whole), "update");
    return length % 64;
}

void THashSHA1::GetDigest(uint8_t* out) {
    // The final padding runs on a copy, so the running state and the waiting bytes stay.
    Context copy;
    if (!copy.ctx) throw EOutOfMemory("SHA-1: no digest context");
    Check(EVP_MD_CTX_copy_ex(copy.ctx, context_->ctx), "copy");
    // Transform never passes on a partial block, so the tail is still missing from the digest
    // here.
    if (pending_ > 0) Check(EVP_DigestUpdate(copy.ctx, buffer_, pending_), "update");
    unsigned int size = 0;
    Check(EVP_DigestFinal_ex(copy.ctx, out, &size), "finalisation");
}
