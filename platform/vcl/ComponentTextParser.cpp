// Text form of component streams: the parser.
#include "platform/vcl/ComponentText.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/vcl/IniFilesLocal.h"

namespace {

// Reads the text form into a TStreamObject by recursive descent with one token of lookahead. The
// tokenizer cuts the text into names, numbers, strings and single characters, and the rules for
// objects, properties and values call each other to consume them. Those rules start on their first
// token and return on the one behind them, while the integer, float and name helpers leave the
// token in place. Binary data is the exception: its digits are read straight from the text. An
// error raises at once and names the line reached.
enum class Token { End, Symbol, String, Integer, Float, Char };

// Bytes from 0x80 up count as letters, so names in UTF-8 pass through without being decoded.
bool IsSymbolStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// The dot is included so that a path such as MPEG.Video.Width is one token.
bool IsSymbolChar(unsigned char c) { return IsSymbolStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caller has already refused surrogates and codes above 0x10FFFF. Code 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Parser {
  public:
    // Keeps only a view, so the text must outlive the parser. Loading the first token here lets
    // Object start by testing it.
    explicit Parser(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        Next();
    }

    // The word before a colon is the object's name; without a colon the same word is the class
    // name. Properties and child objects may be mixed in the text, and each list keeps its own
    // order.
    TStreamObject Object(int depth) {
        if (depth > kMaxStreamDepth) Error("Nesting too deep");
        TStreamObject obj;
        if (IsWord("inherited")) obj.Flags = 1;
        else if (IsWord("inline")) obj.Flags = 4;
        else if (!IsWord("object")) Error("'object' expected");
        Next();
        // Copied, because Next clears the buffer that SymbolText refers to.
        std::string first = SymbolText();
        Next();
        if (IsChar(':')) {
            Next();
            obj.Name = std::move(first);
            obj.ClassName = SymbolText();
            Next();
        } else {
            obj.ClassName = std::move(first);
        }
        if (IsChar('[')) {
            Next();
            obj.Flags |= 2;
            obj.ChildPos = IntegerValue();
            Next();
            ExpectChar(']');
        }
        for (;;) {
            // Also ends the loop on truncated text, where the token is End.
            if (token_ != Token::Symbol) Error("Identifier expected");
            if (IsWord("end")) break;
            // Keywords are tested before property names, so a property cannot be called object,
            // inherited, inline or end.
            if (IsWord("object") || IsWord("inherited") || IsWord("inline"))
                obj.Children.push_back(Object(depth + 1));
            else
                obj.Properties.push_back(Property(depth));
        }
        Next();
        return obj;
    }

  private:
    // Blanks are skipped before a token and not after it, so line_ is still the line of the token
    // that caused the error.
    [[noreturn]] void Error(std::string_view what) const {
        throw EParserError(std::string(what) + " on line " + std::to_string(line_));
    }

    bool IsChar(char c) const { return token_ == Token::Char && tokenText_[0] == c; }
    bool IsWord(std::string_view word) const {
        return token_ == Token::Symbol && ini_detail::SameTextAscii(tokenText_, word);
    }
    void ExpectChar(char c) {
        if (!IsChar(c)) Error(std::string("'") + c + "' expected");
        Next();
    }
    const std::string& SymbolText() const {
        if (token_ != Token::Symbol) Error("Identifier expected");
        return tokenText_;
    }

    TStreamProperty Property(int depth) {
        TStreamProperty p;
        p.Name = tokenText_;
        Next();
        ExpectChar('=');
        p.Value = Value(depth + 1);
        return p;
    }

    TStreamValue Value(int depth) {
        if (depth > kMaxStreamDepth) Error("Nesting too deep");
        TStreamValue v;
        // Kinds with a token of their own return from this switch; a bracket goes on to the second
        // one, which picks by the character.
        switch (token_) {
            case Token::Integer:
                v = TStreamValue::Integer(IntegerValue());
                Next();
                return v;
            case Token::Float:
                v = FloatValue();
                Next();
                return v;
            case Token::String:
                // No Next here: StringValue has already moved past the last piece to look for
                // another.
                v = TStreamValue::String(StringValue());
                return v;
            case Token::Symbol:
                if (IsWord("True")) v = TStreamValue::Boolean(true);
                else if (IsWord("False")) v = TStreamValue::Boolean(false);
                else if (IsWord("nil")) v.Type = vaNil;
                else v = TStreamValue::Ident(tokenText_);
                Next();
                return v;
            case Token::Char: break;
            case Token::End: Error("Value expected");
        }
        switch (tokenText_[0]) {
            case '[':
                v.Type = vaSet;
                Next();
                // A comma directly before ] is accepted. Truncated text cannot loop, because
                // SymbolText raises on End.
                while (!IsChar(']')) {
                    v.Names.push_back(SymbolText());
                    Next();
                    if (IsChar(',')) Next();
                    else if (!IsChar(']')) Error("']' expected");
                }
                Next();
                return v;
            case '(':
                v.Type = vaList;
                Next();
                while (!IsChar(')')) v.List.push_back(Value(depth + 1));
                Next();
                return v;
            case '{':
                // Must run while { is still the current token. Next would otherwise cut the digits
                // into numbers and names.
                v = TStreamValue::Binary(BinaryValue());
                Next();
                return v;
            case '<':
                v.Type = vaCollection;
                Next();
                while (!IsChar('>')) {
                    if (!IsWord("item")) Error("'item' expected");
                    Next();
                    TStreamItem item;
                    if (IsChar('[')) {
                        Next();
                        item.HasOrder = true;
                        item.Order = IntegerValue();
                        Next();
                        ExpectChar(']');
                    }
                    while (!IsWord("end")) {
                        if (token_ != Token::Symbol) Error("Identifier expected");
                        item.Properties.push_back(Property(depth + 1));
                    }
                    Next();
                    v.Items.push_back(std::move(item));
                }
                Next();
                return v;
            default: Error("Value expected");
        }
    }

    // Sign and $ are taken off first, since from_chars accepts neither for an unsigned number.
    // -$80 gives -128. A lone $ leaves no digits and is refused.
    int64_t IntegerValue() const {
        if (token_ != Token::Integer) Error("Integer expected");
        std::string_view digits = tokenText_;
        const bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        const bool hex = !digits.empty() && digits[0] == '$';
        if (hex) digits.remove_prefix(1);
        uint64_t magnitude = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                       hex ? 16 : 10);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            Error("Invalid integer");
        if (hex && !negative) return static_cast<int64_t>(magnitude);  // $FFFFFFFFFFFFFFFF is -1
        // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
        // without the sign are not.
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (magnitude > limit) Error("Invalid integer");
        return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }

    TStreamValue FloatValue() const {
        std::string_view s = tokenText_;
        char suffix = 0;
        // Any last character but a digit or a dot is split off as the suffix. For an unfinished
        // exponent such as 1e+ that leaves 1e, which the end check below refuses.
        if (!s.empty() && !IsDigit(s.back()) && s.back() != '.') {
            suffix = ini_detail::FoldAscii(s.back());
            s.remove_suffix(1);
        }
        // The C locale's reading, so "." is the separator whatever the user's locale; it also
        // takes the subnormal values of the extended range.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string digits(s);
        char* end = nullptr;
        const long double value = strtold_l(digits.c_str(), &end, cLocale);
        // strtold_l stops at the first character it cannot use, so 1.2.3 ends early and is refused
        // here, as is a value too large for the extended range.
        if (digits.empty() || end != digits.c_str() + digits.size() || std::isinf(value) ||
            std::isnan(value) || !(IsDigit(digits[0]) || digits[0] == '-' || digits[0] == '+'))
            Error("Invalid floating point");
        TStreamValue v = TStreamValue::Extended(value);
        if (suffix == 'S' || suffix == 'D') {
            // Narrowed to the kind's own width, which must hold the value.
            v.Type = suffix == 'S' ? vaSingle : vaDate;
            v.Float = suffix == 'S' ? static_cast<long double>(static_cast<float>(value))
                                    : static_cast<long double>(static_cast<double>(value));
            if (std::isinf(v.Float)) Error("Invalid floating point");
        } else if (suffix == 'C') {
            // The bound lies just below 2^63, about 9.22e18, so llround cannot overflow. The
            // number is already scaled: 15000C stores 15000, meaning 1.5, and a fraction is
            // rounded.
            if (!(std::fabs(value) < 9.2e18L)) Error("Invalid floating point");
            v.Type = vaCurrency;
            v.Int = std::llround(value);
        }
        return v;
    }

    // Pieces of quoted text and #nnn joined directly or by +; leaves the token behind them.
    std::string StringValue() {
        std::string s = tokenText_;
        for (;;) {
            Next();
            if (token_ == Token::String) {
                s += tokenText_;
            } else if (IsChar('+')) {
                Next();
                if (token_ != Token::String) Error("String expected");
                s += tokenText_;
            } else {
                return s;
            }
        }
    }

    // The raw text between { and }, read before the tokenizer moves on.
    std::string BinaryValue() {
        std::string bytes;
        // The high digit waiting for its partner, or -1. It survives blanks and line breaks, so a
        // byte may be split across lines; one left over at the end is an error.
        int high = -1;
        for (;;) {
            if (pos_ >= text_.size()) Error("'}' expected");
            const char c = text_[pos_++];
            if (c == '}') break;
            if (c == '\n') ++line_;
            if (static_cast<unsigned char>(c) <= ' ') continue;
            int nibble = -1;
            if (c >= '0' && c <= '9') nibble = c - '0';
            else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            else Error("Invalid binary value");
            if (high < 0) {
                high = nibble;
            } else {
                bytes += static_cast<char>(high << 4 | nibble);
                high = -1;
            }
        }
        if (high >= 0) Error("Invalid binary value");
        return bytes;
    }

    // Every byte up to 32 is a blank. Only LF advances the line number, so CR LF counts once.
    void SkipBlanks() {
        while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
    }

    // Loads the next token and leaves pos_ directly behind it, which BinaryValue depends on. At
    // the end of the text it yields End however often it is called.
    void Next() {
        SkipBlanks();
        tokenText_.clear();
        if (pos_ >= text_.size()) {
            token_ = Token::End;
            return;
        }
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (IsSymbolStart(c)) {
            const size_t start = pos_;
            while (pos_ < text_.size() && IsSymbolChar(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            tokenText_ = text_.substr(start, pos_ - start);
            token_ = Token::Symbol;
        } else if (c == '\'' || c == '#') {
            ScanString();
        } else if (IsDigit(static_cast<char>(c)) || c == '$' ||
                   ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                    (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '$'))) {
            // A sign belongs to the number only when a digit or $ follows directly. Otherwise it
            // becomes a Char token, which is how the + between string pieces is recognised.
            ScanNumber();
        } else if (c == '{') {
            // The digits are read by BinaryValue, straight from the text.
            ++pos_;
            tokenText_.assign(1, '{');
            token_ = Token::Char;
        } else {
            ++pos_;
            tokenText_ = std::string(1, static_cast<char>(c));
            token_ = Token::Char;
        }
    }

    // 'text' and #nnn pieces written next to each other form one token.
    void ScanString() {
        token_ = Token::String;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    // A quoted piece cannot cross a line; the writer continues long strings with +
                    // instead.
                    if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r')
                        Error("Unterminated string");
                    const char ch = text_[pos_++];
                    if (ch == '\'') {
                        if (pos_ < text_.size() && text_[pos_] == '\'') {
                            tokenText_ += '\'';
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    tokenText_ += ch;
                }
            } else if (text_[pos_] == '#') {
                ++pos_;
                const bool hex = pos_ < text_.size() && text_[pos_] == '$';
                if (hex) ++pos_;
                const size_t start = pos_;
                // Takes as many digits as follow, so #$41B is one code, 0x41B, and not #$41 before
                // a B.
                while (pos_ < text_.size() &&
                       (IsDigit(text_[pos_]) ||
                        (hex && std::isxdigit(static_cast<unsigned char>(text_[pos_])))))
                    ++pos_;
                uint32_t code = 0;
                const auto r = std::from_chars(text_.data() + start, text_.data() + pos_, code,
                                               hex ? 16 : 10);
                // Refuses # without digits, numbers too large for 32 bits, and codes that have no
                // UTF-8 form.
                if (start == pos_ || r.ec != std::errc() || code > 0x10FFFF ||
                    (code >= 0xD800 && code <= 0xDFFF))
                    Error("Invalid character code");
                // Up to 255 a code is a byte of the UTF-8 text, as byte-wise writers emit it.
                if (code <= 255) tokenText_ += static_cast<char>(code);
                else AppendUtf8(tokenText_, code);
            } else {
                break;
            }
        }
    }

    void ScanNumber() {
        const size_t start = pos_;
        bool isFloat = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '$') {
            // C and D are hexadecimal digits here, so suffixes are looked for in decimal numbers
            // only: $1D is 29.
            ++pos_;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
        } else {
            // Only finds where the number ends. Forms such as 1.2.3 pass here and are refused by
            // FloatValue.
            while (pos_ < text_.size()) {
                const char c = text_[pos_];
                if (IsDigit(c)) {
                    ++pos_;
                } else if (c == '.') {
                    isFloat = true;
                    ++pos_;
                } else if ((c == 'e' || c == 'E') && pos_ + 1 < text_.size() &&
                           (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '+' ||
                            text_[pos_ + 1] == '-')) {
                    isFloat = true;
                    // Takes the E together with the sign or digit behind it, so the sign in 1E+20
                    // does not end the number.
                    pos_ += 2;
                } else {
                    break;
                }
            }
            if (pos_ < text_.size()) {
                const char s = ini_detail::FoldAscii(text_[pos_]);
                if (s == 'S' || s == 'C' || s == 'D') {
                    // A suffix alone makes a float token: 15000C has no dot but is a currency
                    // value.
                    isFloat = true;
                    ++pos_;
                }
            }
        }
        tokenText_ = text_.substr(start, pos_ - start);
        token_ = isFloat ? Token::Float : Token::Integer;
        // Refuses 12abc or $1G as a whole instead of reading a number with a name behind it.
        if (pos_ < text_.size() && IsSymbolChar(static_cast<unsigned char>(text_[pos_])))
            Error("Invalid number");
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    Token token_ = Token::End;
    // Decoded content for strings, source characters for other tokens, with the sign and suffix of
    // a number included. It is empty for '' as well as for End, so token_ has to be tested first.
    std::string tokenText_;
};

}  // namespace

TStreamObject ParseObjectText(std::string_view text) { return Parser(text).Object(0); }
