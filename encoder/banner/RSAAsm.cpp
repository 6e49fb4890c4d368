/*
 * Runs modular exponentiation over a buffer, one block at a time, on libcrypto big numbers. Crypt
 * parses both key texts through HexNumber, then reads, raises and writes each block into a closely
 * packed output. Smart pointers free the numbers on every path, and an exception leaves the output
 * empty.
 */
#include "encoder/banner/RSAAsm.h"

#include <openssl/bn.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/vcl/SysUtils.h"

namespace {

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn HexNumber(std::string_view hex, const char* what) {
    // Checked beforehand because BN_hex2bn also accepts a leading minus sign and stops quietly at
    // the first character that is not a digit.
    const bool valid = !hex.empty() && std::all_of(hex.begin(), hex.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!valid) throw EConvertError(std::string("RSA: the ") + what + " is not a hexadecimal text");
    BIGNUM* n = nullptr;
    const std::string text(hex);
    // The return value is the number of digits read, so anything but the full length is a failure.
    if (BN_hex2bn(&n, text.c_str()) != static_cast<int>(text.size()))
        throw EConvertError(std::string("RSA: cannot read the ") + what);
    return Bn(n);
}

}  // namespace

uint8_t TRSAAsm::Crypt(int bits, std::string_view modulusHex, std::string_view exponentHex,
                       const uint8_t* source, int sourceLength, std::vector<uint8_t>& output,
                       int& outputLength) {
    output.clear();
    outputLength = 0;
    if (bits < 32) return 1;
    // Rounded up: 1024 bits give 128 bytes, 1025 bits give 129.
    const int blockBytes = (bits + 7) / 8;
    // A negative length counts as zero, which skips the loop and returns 0 with no output.
    const size_t length = sourceLength > 0 ? static_cast<size_t>(sourceLength) : 0;
    try {
        // For 1024 bits and 256 source bytes this reserves 128 + 256 + 2 = 386 bytes, while the
        // two results fill 254.
        output.assign(static_cast<size_t>(std::max(blockBytes, 8)) + length + length / blockBytes,
                      0);
        const Bn modulus = HexNumber(modulusHex, "modulus");
        const Bn exponent = HexNumber(exponentHex, "exponent");
        if (BN_is_zero(modulus.get())) throw EConvertError("RSA: the modulus is zero");
        const std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
        const Bn c(BN_new()), m(BN_new());
        if (!ctx || !c || !m) throw EOutOfMemory("RSA: out of memory");

        std::vector<uint8_t> block(blockBytes);
        size_t out = 0;
        for (size_t in = 0; in < length; in += blockBytes) {
            const size_t take = std::min<size_t>(blockBytes, length - in);
            // Clearing matters for a short last block: its missing bytes are the high-order ones,
            // so the number keeps its value and nothing of the previous block remains.
            std::fill(block.begin(), block.end(), 0);
            std::copy_n(source + in, take, block.begin());
            if (!BN_lebin2bn(block.data(), blockBytes, c.get()) ||
                !BN_mod_exp(m.get(), c.get(), exponent.get(), modulus.get(), ctx.get()))
                throw EConvertError("RSA: the modular exponentiation failed");
            // The next block's piece starts one byte below this block's end: a result needing
            // the top byte would be cut, so it is refused.
            if (BN_num_bytes(m.get()) > blockBytes - 1)
                throw EConvertError("RSA: a block's result exceeds its piece");
            if (BN_bn2lebinpad(m.get(), output.data() + out, blockBytes - 1) != blockBytes - 1)
                throw EConvertError("RSA: cannot write a block's result");
            out += blockBytes - 1;
            outputLength += blockBytes - 1;
        }
    } catch (...) {
        // Pieces already written are dropped too, so a caller never sees a partial result.
        output.clear();
        outputLength = 0;
        throw;
    }
    return 0;
}
