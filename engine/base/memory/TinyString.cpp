/*
 * A string kept as a terminated character block in a CMem, so copying a string shares the block
 * instead of its characters. Both assign functions fill a fresh block and then swap it in, which
 * leaves other strings sharing the old block unchanged. An empty string normally holds no block,
 * and c_str() then supplies a static terminator, so comparisons and indexing need no null check.
 */
#include "engine/base/memory/TinyString.h"

#include <cstring>

namespace Fundara {

namespace {
const char kEmpty[1] = {0};
}

tiny_string::tiny_string() = default;
tiny_string::tiny_string(const tiny_string& other) : mem_(other.mem_) {}
tiny_string::tiny_string(const char* s) { assign(s); }
tiny_string::tiny_string(const std::string& s) {
    assign(s.c_str(), static_cast<unsigned>(s.size()));
}
tiny_string::~tiny_string() = default;

tiny_string& tiny_string::operator=(const tiny_string& other) {
    mem_ = other.mem_;
    return *this;
}

tiny_string& tiny_string::operator=(const char* s) { return assign(s); }

tiny_string& tiny_string::operator=(const std::string& s) {
    return assign(s.c_str(), static_cast<unsigned>(s.size()));
}

tiny_string& tiny_string::assign(const char* s) {
    // Assigning the string's own start changes nothing, so the block is kept.
    if (s && s == mem_.GetPtr()) return *this;
    if (!s || !*s) {
        mem_.Free();
        return *this;
    }
    const std::size_t n = std::strlen(s);
    // Build the new block before dropping the old one: s may point into it.
    CMem fresh;
    char* p = static_cast<char*>(fresh.Alloc(static_cast<unsigned>(n + 1)));
    std::memcpy(p, s, n + 1);
    // The block has two uses here; when fresh goes out of scope, one is left.
    mem_ = fresh;
    return *this;
}

tiny_string& tiny_string::assign(const char* s, unsigned int n) {
    if (!s || n == 0) {
        mem_.Free();
        return *this;
    }
    CMem fresh;
    char* p = static_cast<char*>(fresh.Alloc(n + 1));
    // s need not be terminated within n bytes. The block size follows n, not the text found: "abc"
    // with n = 8 copies 3 bytes, and size() reports 8.
    const std::size_t copy = strnlen(s, n);
    std::memcpy(p, s, copy);
    p[copy] = 0;
    p[n] = 0;
    mem_ = fresh;
    return *this;
}

const char* tiny_string::c_str() const {
    return mem_.GetPtr() ? static_cast<const char*>(mem_.GetPtr()) : kEmpty;
}

// Leaves out the terminator; without the test, an empty holder's 0 - 1 would wrap to 4294967295.
unsigned int tiny_string::size() const { return mem_.GetSize() ? mem_.GetSize() - 1 : 0; }
bool tiny_string::empty() const { return mem_.GetSize() <= 1; }
void tiny_string::clear() { mem_.Free(); }
// No range check: i may go up to size(), where the terminator stands.
const char& tiny_string::operator[](unsigned int i) const { return c_str()[i]; }

bool tiny_string::operator==(const tiny_string& other) const {
    return std::strcmp(c_str(), other.c_str()) == 0;
}
bool tiny_string::operator!=(const tiny_string& other) const { return !(*this == other); }

bool tiny_string::operator<(const tiny_string& other) const {
    // strcmp compares as unsigned char and orders a prefix first.
    return std::strcmp(c_str(), other.c_str()) < 0;
}

}  // namespace Fundara
