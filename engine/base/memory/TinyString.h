// A small string whose characters live in a shared CMem block: copies share the characters.
// The length is the block size minus one (the block holds the terminator); no block is the empty
// string.
#pragma once

#include <string>

#include "engine/base/memory/CMem.h"

namespace Fundara {

class FUNDARA_API tiny_string {
  public:
    tiny_string();
    tiny_string(const tiny_string& other);
    tiny_string(const char* s);
    tiny_string(const std::string& s);
    ~tiny_string();

    tiny_string& operator=(const tiny_string& other);
    tiny_string& operator=(const char* s);
    tiny_string& operator=(const std::string& s);
    tiny_string& assign(const char* s);
    // Copies at most n characters of s (stopping behind its terminator) into a fresh block of
    // n + 1 bytes; size() is then n even when s was shorter.
    tiny_string& assign(const char* s, unsigned int n);

    const char* c_str() const;
    unsigned int size() const;
    bool empty() const;
    void clear();
    const char& operator[](unsigned int i) const;
    bool operator==(const tiny_string& other) const;
    bool operator!=(const tiny_string& other) const;
    // Byte-wise comparison with bytes taken as unsigned; a prefix is smaller.
    bool operator<(const tiny_string& other) const;

  private:
    CMem mem_;
};

}  // namespace Fundara
