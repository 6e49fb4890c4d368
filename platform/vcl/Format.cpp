/*
 * Expands format strings with directives of the form %[index:][-][width][.precision]type into
 * text. Run copies plain characters and hands each directive to Directive, which parses it, takes
 * its arguments, lets Convert produce the text and pads the result to the width. Numeric
 * conversions go through the free helper functions, which build plain ASCII strings. The argument
 * cursor next_ is shared by "*" numbers, explicit indexes and converted values, so parsing order
 * decides which argument goes where. A malformed directive or an unsuitable argument raises
 * EConvertError quoting the directive as far as it was read.
 */
#include "platform/vcl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kBadFormat[] =
    "Character-string '%s' is not correct or does not equal to quoted number.";
constexpr char kBadArgument[] = "There is no quoted number of Character-string '%s'.";

// templ must contain "%s": the replacement uses the found position unchecked. Both message
// constants have exactly one.
[[noreturn]] void RaiseFormatError(const char* templ, std::u16string_view directive) {
    std::string text(templ);
    const auto at = text.find("%s");
    text.replace(at, 2, WideToUtf8(directive));
    throw EConvertError(text);
}

// Widens char by char, which is correct only for ASCII; text from arguments goes through
// Utf8ToWide instead.
WideString Ascii(const std::string& s) { return WideString(s.begin(), s.end()); }

// Digits of an unsigned value in base 10 or 16 (upper case), at least minDigits long.
std::string Digits(uint64_t value, unsigned base, int minDigits) {
    // A 64-bit value needs at most 20 decimal digits, so 32 is enough. Padding zeros go straight
    // into out, so minDigits is not bound by this buffer.
    char buf[32];
    int n = 0;
    // The loop body runs at least once, so zero gives "0". Digits come out lowest first and are
    // reversed below: 255 in base 16 with minDigits 4 gives "00FF".
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        buf[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= base;
    } while (value != 0);
    std::string out;
    for (int i = n; i < minDigits; ++i) out += '0';
    while (n > 0) out += buf[--n];
    return out;
}

std::string GroupThousands(const std::string& fixed) {
    // fixed is [-]digits[.digits]
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t dot = fixed.find('.');
    // Without a decimal point the integer part runs to the end and the final substr(dot) is empty.
    if (dot == std::string::npos) dot = fixed.size();
    std::string intPart = fixed.substr(start, dot - start);
    std::string grouped;
    const int len = static_cast<int>(intPart.size());
    for (int i = 0; i < len; ++i) {
        // A comma goes in wherever the number of digits left is a multiple of three, except at the
        // front. For "-1234567.50" len is 7, so commas fall before i = 1 and i = 4, giving
        // "-1,234,567.50".
        if (i > 0 && (len - i) % 3 == 0) grouped += ',';
        grouped += intPart[i];
    }
    return fixed.substr(0, start) + grouped + fixed.substr(dot);
}

std::string FixedText(long double value, int precision) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*Lf", precision, value);
    std::string s(buf);
    // A value that rounds to zero keeps no minus sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Scientific notation with `significant` digits and an exponent of at least `expDigits` digits,
// e.g. 1.00000000000000E+000.
std::string ScientificText(long double value, int significant, int expDigits, bool stripZeros) {
    if (significant < 1) significant = 1;
    char buf[128];
    // One digit stands before the point, hence significant - 1 decimals. The C exponent is parsed
    // and written again because its width is not adjustable: 1234.5 with 3 significant digits and
    // expDigits 3 goes from "1.23e+03" to "1.23E+003".
    std::snprintf(buf, sizeof buf, "%.*Le", significant - 1, value);
    std::string s(buf);
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    int exponent = std::atoi(s.c_str() + e + 1);
    // The check for a point keeps the loop from eating zeros of a whole number.
    if (stripZeros && mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    std::string out = mantissa + 'E' + (exponent < 0 ? '-' : '+');
    out += Digits(static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 10, expDigits);
    return out;
}

std::string GeneralText(long double value, int precision) {
    if (value == 0) return "0";
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    char buf[128];
    // The exponent is taken after rounding, not from the raw value: 999999.7 at precision 6 rounds
    // to 1.00000e+06, so it counts as exponent 6 and comes out as "1E+06".
    std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, value);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    if (exponent >= precision || exponent < -5) return ScientificText(value, precision, 2, true);
    // Turns significant digits into decimals: 1234.5 at precision 15 has exponent 3, so 11
    // decimals are printed and the trailing zeros then stripped to "1234.5".
    std::string s = FixedText(value, std::max(0, precision - 1 - exponent));
    // With no decimals there is nothing to strip; without this check 100 at precision 3 would
    // shrink to "1".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

class Formatter {
public:
    // fmt_ is only a view, so the format text must stay alive until Run returns.
    Formatter(std::u16string_view format, TVarRecs args)
        : fmt_(format), args_(args.begin(), args.end()) {}

    WideString Run() {
        WideString out;
        size_t i = 0;
        while (i < fmt_.size()) {
            const char16_t c = fmt_[i];
            if (c != u'%') {
                out += c;
                ++i;
                continue;
            }
            // "%%" is handled before Directive, so it uses up no argument.
            if (i + 1 < fmt_.size() && fmt_[i + 1] == u'%') {
                out += u'%';
                i += 2;
                continue;
            }
            // Directive moves i past the type letter; a lone "%" at the end also goes there and
            // raises.
            out += Directive(i);
        }
        return out;
    }

private:
    std::u16string_view Written(size_t start, size_t end) const {
        // Callers pass pos + 1, which lies beyond the text when the format ends early. For "%5"
        // the end is 3 and is cut to 2, so the message quotes "%5".
        return fmt_.substr(start, std::min(end, fmt_.size()) - start);
    }

    [[noreturn]] void BadFormat(size_t start, size_t pos) const {
        RaiseFormatError(kBadFormat, Written(start, pos + 1));
    }
    [[noreturn]] void BadArgument(size_t start, size_t pos) const {
        RaiseFormatError(kBadArgument, Written(start, pos + 1));
    }

    const TVarRec& NextArg(size_t start, size_t pos) {
        // Also catches an explicit index beyond the arguments. Surplus arguments are not an error.
        if (next_ >= args_.size()) BadArgument(start, pos);
        return args_[next_++];
    }

    // A number or "*" at fmt_[pos]; returns -1 when neither is there.
    int64_t Number(size_t start, size_t& pos) {
        if (pos < fmt_.size() && fmt_[pos] == u'*') {
            const TVarRec& a = NextArg(start, pos);
            if (a.kind() != TVarRec::Kind::Int32 && a.kind() != TVarRec::Kind::Int64)
                BadArgument(start, pos);
            ++pos;
            return a.AsInteger();
        }
        int64_t n = -1;
        while (pos < fmt_.size() && fmt_[pos] >= u'0' && fmt_[pos] <= u'9') {
            n = (n < 0 ? 0 : n) * 10 + (fmt_[pos] - u'0');
            // Checked after each digit, so n cannot overflow however many digits are written.
            if (n > 1'000'000) BadFormat(start, pos);
            ++pos;
        }
        return n;
    }

    WideString Directive(size_t& i) {
        const size_t start = i;
        size_t pos = i + 1;
        // This first number may be an index or already the width; only a following ":" tells
        // which. In "%1:-8.3f" the 1 becomes the index, then come left alignment, width 8 and
        // precision 3.
        int64_t width = Number(start, pos);
        if (pos < fmt_.size() && fmt_[pos] == u':') {
            if (width < 0) BadFormat(start, pos);
            // The index moves the shared cursor and does not just pick one argument: "%1:s %s"
            // uses arguments 1 and 2, counted from zero.
            next_ = static_cast<size_t>(width);
            ++pos;
            width = -1;
        }
        bool left = false;
        if (width < 0 && pos < fmt_.size() && fmt_[pos] == u'-') {
            left = true;
            ++pos;
        }
        if (width < 0) width = Number(start, pos);
        if (width < 0 && !left) width = -1;
        // Only a "*" argument can get here, as written digits are not negative: -8 means
        // left-aligned in 8 columns.
        if (width < -1) {
            left = true;
            width = -width;
        }
        int64_t precision = -1;
        if (pos < fmt_.size() && fmt_[pos] == u'.') {
            ++pos;
            precision = Number(start, pos);
            // A point without digits and a negative "*" both mean precision 0, unlike a missing
            // point, which leaves -1 and lets Convert use its default.
            if (precision < 0) precision = 0;
        }
        if (pos >= fmt_.size()) BadFormat(start, pos);
        const char16_t type = fmt_[pos] | 0x20;  // lower case for letters
        if (type < u'a' || type > u'z') BadFormat(start, pos);
        if (std::u16string_view(u"duxefgnmps").find(type) == std::u16string_view::npos)
            BadFormat(start, pos);
        // Taken after the "*" numbers, so "%*.*f" consumes width, precision and value in that
        // order.
        const TVarRec& a = NextArg(start, pos);
        WideString text = Convert(type, a, precision, start, pos);
        i = pos + 1;
        // Width is a minimum; longer text is not cut.
        if (width > 0 && static_cast<int64_t>(text.size()) < width) {
            const WideString pad(static_cast<size_t>(width) - text.size(), u' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    WideString Convert(char16_t type, const TVarRec& a, int64_t precision, size_t start,
                       size_t pos) {
        using K = TVarRec::Kind;
        switch (type) {
            case u'd':
            case u'u':
            case u'x': {
                const bool is64 = a.kind() == K::Int64;
                if (a.kind() != K::Int32 && !is64) BadArgument(start, pos);
                const int64_t maxPrecision = is64 ? 32 : 16;
                // A precision above the limit is dropped, not clamped: for a 32-bit 7, "%.5d"
                // gives "00007" but "%.20d" gives "7".
                const int digits =
                    (precision < 0 || precision > maxPrecision) ? 0 : static_cast<int>(precision);
                const int64_t v = a.AsInteger();
                if (type == u'x') {
                    // A 32-bit value is narrowed before it is widened without sign, so -1 prints
                    // as FFFFFFFF and not as sixteen Fs.
                    const uint64_t u = is64 ? static_cast<uint64_t>(v)
                                            : static_cast<uint32_t>(static_cast<int32_t>(v));
                    return Ascii(Digits(u, 16, digits));
                }
                if (type == u'u') {
                    const uint64_t u = is64 ? static_cast<uint64_t>(v)
                                            : static_cast<uint32_t>(static_cast<int32_t>(v));
                    return Ascii(Digits(u, 10, digits));
                }
                // Negating in unsigned arithmetic also works for the smallest int64, whose
                // magnitude does not fit the signed type.
                const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                std::string text = Digits(mag, 10, digits);
                // The sign is added after zero padding and does not count as a digit: -7 with
                // precision 3 gives "-007".
                if (v < 0) text.insert(text.begin(), '-');
                return Ascii(text);
            }
            case u'e':
            case u'f':
            case u'g':
            case u'n':
            case u'm': {
                long double v;
                if (a.kind() == K::Extended) {
                    v = a.AsFloat();
                } else if (a.kind() == K::Currency) {
                    v = static_cast<long double>(a.AsInteger()) / 10000.0L;
                } else {
                    // Integer arguments are not converted to floating point; "%f" with an integer
                    // raises.
                    BadArgument(start, pos);
                }
                // A missing precision or one above 18 selects the default of the type: 15 for e
                // and g, 2 for f, n and m.
                const bool valid = precision >= 0 && precision <= 18;
                const int p = static_cast<int>(precision);
                switch (type) {
                    case u'e': return Ascii(ScientificText(v, valid ? p : 15, 3, false));
                    case u'f': return Ascii(FixedText(v, valid ? p : 2));
                    case u'g': return Ascii(GeneralText(v, valid && p > 0 ? p : 15));
                    case u'n': return Ascii(GroupThousands(FixedText(v, valid ? p : 2)));
                    default: {
                        // Formats the magnitude so that the minus sign can stand before the dollar
                        // sign: -1234.5 gives "-$1,234.50".
                        const std::string n = GroupThousands(FixedText(std::fabs(v), valid ? p : 2));
                        return Ascii(v < 0 ? "-$" + n : "$" + n);
                    }
                }
            }
            case u'p': {
                if (a.kind() != K::Pointer) BadArgument(start, pos);
                // Addresses are 64-bit here.
                return Ascii(Digits(reinterpret_cast<uintptr_t>(a.AsPointer()), 16, 16));
            }
            default: {  // s
                WideString text;
                switch (a.kind()) {
                    case K::Char: text = Utf8ToWide(std::string(1, static_cast<char>(a.AsInteger()))); break;
                    case K::WideChar: text = WideString(1, static_cast<char16_t>(a.AsInteger())); break;
                    case K::AnsiText: text = Utf8ToWide(a.AsNarrow()); break;
                    case K::WideText: text = WideString(a.AsWide()); break;
                    default: BadArgument(start, pos);
                }
                // For strings the precision is a maximum length in UTF-16 units: "%.3s" of
                // "abcdef" gives "abc".
                if (precision >= 0 && static_cast<size_t>(precision) < text.size())
                    text.resize(static_cast<size_t>(precision));
                return text;
            }
        }
    }

    std::u16string_view fmt_;
    std::vector<TVarRec> args_;
    size_t next_ = 0;
};

}  // namespace

WideString FormatWide(std::u16string_view format, TVarRecs args) {
    return Formatter(format, args).Run();
}

AnsiString Format(std::string_view format, TVarRecs args) {
    // Working in wide text makes width and precision count UTF-16 units, not UTF-8 bytes, for
    // narrow callers too. The temporary wide format lives until the whole expression is done, so
    // the view into it stays valid.
    return WideToUtf8(FormatWide(Utf8ToWide(format), args));
}
