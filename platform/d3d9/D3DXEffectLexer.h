// Tokens of effect source text, with top-level #include served through the include handler.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/D3DXEffect.h"

namespace kivo::d3d::fx {

struct Token {
    enum Kind { kEnd, kIdentifier, kNumber, kString, kPunct };
    Kind kind = kEnd;
    std::string text;
    std::string where;  // "name(line)"
};

class Lexer {
  public:
    Lexer(const char* source, size_t length, ID3DXInclude* include, std::string* errors);

    // The next token; kEnd at the end of the text or after an error (then Failed()).
    Token Next();
    Token Peek();
    // The raw text up to the brace that closes one already read (braces inside comments do not
    // count); the closing brace is consumed. Stays inside the current file.
    bool RawBlock(std::string* text);
    bool Failed() const { return failed_; }
    // Appends "where: message" and marks the lexer failed.
    void Error(const std::string& where, const std::string& message);

  private:
    struct Source {
        std::string name;
        std::string text;
        size_t pos = 0;
        int line = 1;
    };
    Token Scan();
    bool SkipSpaceAndComments(Source& s);
    bool Directive(Source& s);
    std::string Where(const Source& s) const;

    std::vector<Source> sources_;
    ID3DXInclude* include_;
    std::string* errors_;
    bool failed_ = false;
    bool peeked_ = false;
    Token peek_;
};

}  // namespace kivo::d3d::fx
