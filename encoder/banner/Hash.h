// Incremental message digests for the banner data check. THash keeps the byte count and the
// partial block; a member supplies the compression over whole blocks. THashSHA1 computes SHA-1
// (FIPS 180-1) through libcrypto's EVP interface, so no digest arithmetic of our own exists.
//
// Feeding never fails for valid arguments; a failure inside libcrypto raises EConvertError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class THash {
  public:
    virtual ~THash() = default;

    // Feeds Length bytes of Data (nothing for 0). Whole blocks go to Transform, the rest waits.
    void Update(const void* data, size_t length);
    // The digest of everything fed so far, then Reset. Out holds DigestSize() bytes.
    void Final(uint8_t* out);

    // The digest so far, computed on a copy of the state: feeding may go on afterwards.
    virtual void GetDigest(uint8_t* out) = 0;
    virtual int DigestSize() const = 0;
    virtual int BlockSize() const = 0;
    // Empties the buffer, zeroes the total and loads the algorithm's initial state.
    virtual void Reset();

    uint64_t TotalBytes() const { return total_; }

    // Reverse the bytes of each 32-bit or 64-bit word of a buffer in place (count in words).
    static void SwapWords32(void* data, size_t count);
    static void SwapWords64(void* data, size_t count);

  protected:
    // Feeds whole blocks of Data; returns the bytes left over (Length mod BlockSize()).
    virtual size_t Transform(const uint8_t* data, size_t length) = 0;

    // Bytes waiting in buffer_ (always below one block).
    size_t pending_ = 0;
    uint64_t total_ = 0;
    uint8_t buffer_[512] = {};
};

class THashSHA1 final : public THash {
  public:
    THashSHA1();
    ~THashSHA1() override;
    THashSHA1(const THashSHA1&) = delete;
    THashSHA1& operator=(const THashSHA1&) = delete;

    void GetDigest(uint8_t* out) override;
    int DigestSize() const override { return 20; }
    int BlockSize() const override { return 64; }
    void Reset() override;

  protected:
    size_t Transform(const uint8_t* data, size_t length) override;

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};
