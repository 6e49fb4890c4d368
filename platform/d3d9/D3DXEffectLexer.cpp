/*
 * Cuts effect text into tokens on demand, reading from a stack of sources with the main text at
 * the bottom and an included file on top of it while that is read. Scan works on the top source,
 * runs directives as it meets them and drops a finished include, so reading goes on after the
 * #include line. Peek holds one scanned token for Next to hand out, while RawBlock reads the
 * characters themselves and so must be called with no token held. The first error sets a flag that
 * stops further scanning.
 */
#include "platform/d3d9/D3DXEffectLexer.h"

#include <cctype>

namespace kivo::d3d::fx {

// The text is copied, but include and errors are kept as plain pointers and must outlive the
// lexer. A null source reads as empty text.
Lexer::Lexer(const char* source, size_t length, ID3DXInclude* include, std::string* errors)
    : include_(include), errors_(errors) {
    Source main;
    main.name = "effect";
    main.text.assign(source ? source : "", source ? length : 0);
    sources_.push_back(std::move(main));
}

void Lexer::Error(const std::string& where, const std::string& message) {
    if (errors_) *errors_ += where + ": " + message + "\n";
    failed_ = true;
}

std::string Lexer::Where(const Source& s) const {
    return s.name + "(" + std::to_string(s.line) + ")";
}

// False when a comment is left open.
bool Lexer::SkipSpaceAndComments(Source& s) {
    const std::string& t = s.text;
    while (s.pos < t.size()) {
        const char c = t[s.pos];
        if (c == '\n') {
            ++s.line;
            ++s.pos;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++s.pos;
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '/') {
            while (s.pos < t.size() && t[s.pos] != '\n') ++s.pos;
        } else if (c == '/' && s.pos + 1 < t.size() && t[s.pos + 1] == '*') {
            const size_t end = t.find("*/", s.pos + 2);
            if (end == std::string::npos) {
                Error(Where(s), "comment not closed");
                return false;
            }
            // Newlines inside the comment are counted here, or later messages would name too small
            // a line.
            for (size_t i = s.pos; i < end; ++i)
                if (t[i] == '\n') ++s.line;
            s.pos = end + 2;
        } else {
            break;
        }
    }
    return true;
}

// One directive line starting at '#'. Only #include exists, at the top file only: the handler
// gives the text, which is copied and read before the rest of this file.
bool Lexer::Directive(Source& s) {
    const std::string& t = s.text;
    size_t end = t.find('\n', s.pos);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(s.pos + 1, end - s.pos - 1);
    const std::string where = Where(s);
    // Stops on the newline, not behind it, so that SkipSpaceAndComments counts it. This has to
    // happen before the push below, which may move the vector's storage and leave s dangling.
    s.pos = end;
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (line.compare(i, 7, "include") != 0) {
        Error(where, "unknown directive");
        return false;
    }
    const size_t open = line.find('"', i + 7);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) {
        Error(where, "#include needs a quoted name");
        return false;
    }
    const std::string name = line.substr(open + 1, close - open - 1);
    // More than one source means that an included file is being read.
    if (sources_.size() > 1) {
        Error(where, "nested #include is not supported: " + name);
        return false;
    }
    if (!include_) {
        Error(where, "no include handler for " + name);
        return false;
    }
    const void* data = nullptr;
    UINT bytes = 0;
    // No data with a size of zero is an empty file; no data with a size above zero is a failure.
    if (FAILED(include_->Open(D3DXINC_LOCAL, name.c_str(), nullptr, &data, &bytes)) ||
        (!data && bytes)) {
        Error(where, "cannot open include file " + name);
        return false;
    }
    Source included;
    included.name = name;
    if (data) included.text.assign(static_cast<const char*>(data), bytes);
    // The handler's buffer ends with Close, so the text is copied first.
    include_->Close(data);
    sources_.push_back(std::move(included));
    return true;
}

Token Lexer::Peek() {
    if (!peeked_) {
        peek_ = Scan();
        peeked_ = true;
    }
    return peek_;
}

Token Lexer::Next() {
    if (peeked_) {
        peeked_ = false;
        return peek_;
    }
    return Scan();
}

Token Lexer::Scan() {
    Token token;
    while (!failed_) {
        // Fetched anew on each turn, because a directive may push a source and the end of an
        // include pops one.
        Source& s = sources_.back();
        if (!SkipSpaceAndComments(s)) break;
        if (s.pos >= s.text.size()) {
            if (sources_.size() == 1) break;
            sources_.pop_back();
            continue;
        }
        const std::string& t = s.text;
        const char c = t[s.pos];
        token.where = Where(s);
        if (c == '#') {
            if (!Directive(s)) break;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = s.pos;
            while (s.pos < t.size() &&
                   (std::isalnum(static_cast<unsigned char>(t[s.pos])) || t[s.pos] == '_'))
                ++s.pos;
            token.kind = Token::kIdentifier;
            token.text = t.substr(start, s.pos - start);
            return token;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && s.pos + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[s.pos + 1])))) {
            const size_t start = s.pos;
            // Takes the whole run without checking it; the parser does that when it converts. A
            // sign belongs to the number only behind an exponent's e, and not in hex: "1e-3" is
            // one token, "0x1E+2" is three.
            while (s.pos < t.size() &&
                   (std::isalnum(static_cast<unsigned char>(t[s.pos])) || t[s.pos] == '.' ||
                    ((t[s.pos] == '-' || t[s.pos] == '+') &&
                     (t[s.pos - 1] == 'e' || t[s.pos - 1] == 'E') &&
                     !(t[start] == '0' && start + 1 < t.size() &&
                       (t[start + 1] == 'x' || t[start + 1] == 'X')))))
                ++s.pos;
            token.kind = Token::kNumber;
            token.text = t.substr(start, s.pos - start);
            return token;
        }
        if (c == '"') {
            // Strings have no escapes and cannot run past their line.
            const size_t end = t.find_first_of("\"\n", s.pos + 1);
            if (end == std::string::npos || t[end] != '"') {
                Error(token.where, "string not closed");
                break;
            }
            token.kind = Token::kString;
            token.text = t.substr(s.pos + 1, end - s.pos - 1);
            s.pos = end + 1;
            return token;
        }
        token.kind = Token::kPunct;
        token.text = std::string(1, c);
        ++s.pos;
        return token;
    }
    token.kind = Token::kEnd;
    token.text.clear();
    return token;
}

bool Lexer::RawBlock(std::string* text) {
    // A held token has already moved the position, so its text would be missing from the block.
    if (peeked_) {
        Error(peek_.where, "shader body expected");
        return false;
    }
    Source& s = sources_.back();
    const std::string& t = s.text;
    const std::string where = Where(s);
    const int firstLine = s.line;
    const size_t start = s.pos;
    int depth = 1;
    while (s.pos < t.size()) {
        const char c = t[s.pos];
        if (c == '/' && s.pos + 1 < t.size() && (t[s.pos + 1] == '/' || t[s.pos + 1] == '*')) {
            // Skips the comment so that its braces are not counted; its text still lands in the
            // block, which is cut out as one range.
            if (!SkipSpaceAndComments(s)) return false;
            continue;
        }
        if (c == '\n') ++s.line;
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) {
            // Line directives keep GLSL's messages on the effect's own lines.
            *text = "#line " + std::to_string(firstLine) + "\n" + t.substr(start, s.pos - start);
            ++s.pos;
            return true;
        }
        ++s.pos;
    }
    Error(where, "shader body not closed");
    return false;
}

}  // namespace kivo::d3d::fx
