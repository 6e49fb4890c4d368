/*
 * Converts whole strings between UTF-8 and CP932 through one shared iconv helper, and reads and
 * writes whole files as unchanged bytes. Failures are thrown with the caller's label or the path
 * in the message.
 */
#include "tools/kivopack/TextCodes.h"

#include <iconv.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kivopack {
namespace {

std::string Convert(const std::string& text, const char* to, const char* from,
                    const std::string& what) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // iconv moves the pointers and lowers the counts as it goes, so the difference is the offset
    // where it stopped: 10 bytes with 4 left reports byte 6.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        throw std::runtime_error(what + ": cannot convert the text from " + from + " to " + to +
                                 " at byte " + std::to_string(text.size() - inLeft));
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string Utf8ToCp932(const std::string& text, const std::string& what) {
    return Convert(text, "CP932", "UTF-8", what);
}
std::string Cp932ToUtf8(const std::string& text, const std::string& what) {
    return Convert(text, "UTF-8", "CP932", what);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one test covers opening, writing
    // and the flush of buffered bytes.
    if (!out.flush()) throw std::runtime_error(path + ": cannot write");
}

}  // namespace kivopack
