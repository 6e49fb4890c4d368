/*
 * Turns the text form of an index table into sorted sections, keys and a string pool, and writes
 * these in the compiled form. Parse cuts the input into lines and picks a handler by a line's
 * first byte; the key handlers insert into currentKeys_, which FinishSection appends to the flat
 * key array at the next header or the end. Names and values go through Store into one pool and are
 * referred to by offset. An analyzer serves a single Parse, which moves the tables out but leaves
 * the line list and pool index filled.
 */
#include "engine/base/table/IndexAnalyzer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "engine/base/archive/FileNameHash.h"

namespace FundaraImpl {
namespace {

// The table texts are kept in the Japanese code page, byte for byte as the tables were written.
constexpr char kBadTable[] =
    "\x20\x2d\x20\x95\x73\x90\xb3\x82\xc8\x83\x65\x81\x5b\x83\x75\x83\x8b\x8b\x4c\x8f\x71\x81\x42";
constexpr char kSectionNotClosed[] =
    "\x83\x5a\x83\x4e\x83\x56\x83\x87\x83\x93\x96\xbc\x82\xaa\x95\xc2\x82\xb6\x82\xe7\x82\xea\x82"
    "\xc4\x82\xa2\x82\xc8\x82\xa2\x81\x42";
constexpr char kSectionTwice[] =
    "\x83\x5a\x83\x4e\x83\x56\x83\x87\x83\x93\x96\xbc\x82\xcc\x8f\x64\x95\xa1\x81\x42";
constexpr char kTrailingText[] =
    "\x83\x67\x81\x5b\x83\x4e\x83\x93\x82\xcc\x8c\xe3\x82\xc9\x95\x73\x90\xb3\x82\xc8\x95\xb6\x8e"
    "\x9a\x97\xf1\x82\xaa\x91\xb6\x8d\xdd\x81\x42";
constexpr char kQuoteUnbalanced[] =
    "\x95\xb6\x8e\x9a\x97\xf1\x82\xf0\x88\xcd\x82\xde\x20\x27\x22\x27\x20\x82\xcc\x91\xce\x89\x9e"
    "\x82\xaa\x88\xd9\x8f\xed\x81\x42";
constexpr char kKeyOutsideSection[] =
    "\x83\x5a\x83\x4e\x83\x56\x83\x87\x83\x93\x8a\x4f\x82\xc5\x82\xcc\x83\x4c\x81\x5b\x92\xe8\x8b"
    "\x60\x81\x42";
constexpr char kNumberTwice[] = "\x8f\x64\x95\xa1\x90\x94\x92\x6c\x83\x4c\x81\x5b\x92\xe8\x8b\x60";
constexpr char kNameTwice[] =
    "\x8f\x64\x95\xa1\x95\xb6\x8e\x9a\x97\xf1\x83\x4c\x81\x5b\x92\xe8\x8b\x60";

// The step names open the exception text. ReadValueAfterName also reports under kStepCheckLeftStr,
// whichever handler called it.
constexpr char kStepEnterSection[] = "FundaraImpl::IndexAnalyzer::EnterSection";
constexpr char kStepCheckLeftStr[] = "FundaraImpl::IndexAnalyzer::CheckLeftStr";
constexpr char kStepParseQuatedStr[] = "FundaraImpl::IndexAnalyzer::ParseQuatedStr";
constexpr char kStepNumKey[] = "FundaraImpl::IndexAnalyzer::Line_NumKey";
constexpr char kStepNormalStrKey[] = "FundaraImpl::IndexAnalyzer::Line_NormalStrKey";
constexpr char kStepQuatedStrKey[] = "FundaraImpl::IndexAnalyzer::Line_QuatedStrKey";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// An unquoted a/b therefore reads as "a" followed by a comment. These bytes all lie below 0x40,
// where the Japanese code page has no second bytes, so a token is not cut inside a double-byte
// character.
bool EndsToken(char c) { return IsBlank(c) || c == '=' || c == ';' || c == '/'; }

// The C library's conversion over 32-bit values: white space, a sign, digits of the base.
// Returns the magnitude (saturated to 64 bits' worth of headroom) and the sign.
void ScanNumber(const char* text, bool& negative, uint64_t& magnitude, bool& overflow) {
    negative = false;
    magnitude = 0;
    overflow = false;
    if (!text) return;
    // The base is decided at the very first byte, before white space and sign are skipped: "0x10"
    // gives 16, but "-0x10" is read in base 10 and stops at the 'x' with 0.
    const int base = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    for (;; ++p) {
        int digit;
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        // Holding the magnitude at 2^32 keeps the next multiplication far inside 64 bits however
        // many digits follow, and overflow stays set.
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0x100000000ull;
        }
    }
}

}  // namespace

// A negative number wraps, so "-2" gives 0xFFFFFFFE. Anything whose magnitude exceeds 32 bits
// gives 0xFFFFFFFF, with or without a minus sign. Null text gives 0.
uint32_t ReadKeyNumber(const char* text) {
    bool negative, overflow;
    uint64_t magnitude;
    ScanNumber(text, negative, magnitude, overflow);
    if (overflow) return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

// A value keeps its 32-bit pattern: "0xFF808080" is that colour, "-1" and "4294967295" agree.
int32_t ReadIntValue(const char* text) { return static_cast<int32_t>(ReadKeyNumber(text)); }

void IndexAnalyzer::Fail(const char* step, const char* detail, const Line& line) {
    std::string text(step);
    text += kBadTable;
    text += "\r\n";
    text += detail;
    text += "\r\n'";
    text.append(line.begin, line.end);
    text += '\'';
    throw std::runtime_error(text);
}

// Lines point into the caller's data, which must outlive Parse. Leading white space, line ends
// included, is skipped first, so a stored line has at least one byte and Parse may read it
// unchecked.
void IndexAnalyzer::SplitLines() {
    const char* p = data_;
    const char* const end = data_ + size_;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        if (p >= end) return;
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf) {
            const char* lineEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
            lines_.push_back({p, lineEnd});
            p = lf + 1;
        } else {
            const char* lineEnd = end;
            while (lineEnd > p && IsSpace(lineEnd[-1])) --lineEnd;
            lines_.push_back({p, lineEnd});
            return;
        }
    }
}

// Equal texts share one copy. Starting from an empty pool, "abc" gets offset 0, "x" gets 4, and a
// second "abc" gets 0 again. Offsets stay valid because the pool only grows.
uint32_t IndexAnalyzer::Store(const std::string& text) {
    const auto it = poolIndex_.find(text);
    if (it != poolIndex_.end()) return it->second;
    const auto offset = static_cast<uint32_t>(table_.pool.size());
    table_.pool.append(text);
    table_.pool.push_back('\0');
    poolIndex_.emplace(text, offset);
    return offset;
}

void IndexAnalyzer::CheckLeftStr(const Line& line, const char* p) {
    while (p < line.end && IsBlank(*p)) ++p;
    if (p < line.end && *p != '/' && *p != ';') Fail(kStepCheckLeftStr, kTrailingText, line);
}

std::string IndexAnalyzer::ParseQuatedStr(const Line& line, const char*& p) {
    // p is at the opening quote; on return it is behind the closing one.
    std::string text;
    for (const char* q = p + 1; q < line.end; ++q) {
        if (*q == '"') {
            // The backslash is already in text, so the quote replaces it: "a\"b" yields a"b.
            // Backslashes not followed by a quote are kept as they are.
            if (q[-1] == '\\' && q - 1 > p) {
                text.back() = '"';
                continue;
            }
            p = q + 1;
            return text;
        }
        text.push_back(*q);
    }
    Fail(kStepParseQuatedStr, kQuoteUnbalanced, line);
}

// Nothing or a comment behind the '=' means an empty value. An unquoted value is a single token:
// in x=a b the value ends at "a", and CheckLeftStr then rejects the "b".
std::string IndexAnalyzer::ParseValue(const Line& line, const char* p) {
    while (p < line.end && IsBlank(*p)) ++p;
    if (p >= line.end || *p == '/' || *p == ';') return {};
    if (*p == '"') {
        std::string value = ParseQuatedStr(line, p);
        CheckLeftStr(line, p);
        return value;
    }
    const char* start = p;
    while (p < line.end && !EndsToken(*p)) ++p;
    std::string value(start, p);
    CheckLeftStr(line, p);
    return value;
}

std::string IndexAnalyzer::ReadValueAfterName(const Line& line, const char* p,
                                              const char* /*step*/) {
    while (p < line.end && IsBlank(*p)) ++p;
    if (p >= line.end) return {};
    if (*p != '=' && *p != '/' && *p != ';') Fail(kStepCheckLeftStr, kTrailingText, line);
    // A comment that itself holds '=' gives the text behind it as the value.
    const char* eq =
        static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(line.end - p)));
    // A name without '=' is a valid key with an empty value.
    if (!eq) return {};
    return ParseValue(line, eq + 1);
}

// Between EnterSection and this call nothing is added to table_.keys, so the section's firstKey is
// still the array's size and its keys land exactly there. Without an open section, as at the first
// header, it does nothing.
void IndexAnalyzer::FinishSection() {
    if (!inSection_) return;
    SectionEntry& section = sections_[currentId_];
    section.endKey = section.firstKey + static_cast<uint32_t>(currentKeys_.size());
    table_.keys.insert(table_.keys.end(), currentKeys_.begin(), currentKeys_.end());
    currentKeys_.clear();
    inSection_ = false;
}

void IndexAnalyzer::EnterSection(const Line& line) {
    const char* close = static_cast<const char*>(
        std::memchr(line.begin + 1, ']', static_cast<std::size_t>(line.end - line.begin - 1)));
    if (!close) Fail(kStepEnterSection, kSectionNotClosed, line);
    CheckLeftStr(line, close + 1);
    // Must run before table_.keys.size() is read below; otherwise the new section would start
    // where the previous one's keys belong.
    FinishSection();
    const std::string name(line.begin + 1, close);
    const uint32_t id = MakeStrID(name.c_str());
    // Duplicates are judged by id, so two different names with the same id are refused too. Blanks
    // inside the brackets belong to the name.
    if (sections_.count(id)) Fail(kStepEnterSection, kSectionTwice, line);
    const uint32_t nameOffset = Store(name);
    const auto first = static_cast<uint32_t>(table_.keys.size());
    sections_[id] = SectionEntry{id, nameOffset, first, first};
    currentId_ = id;
    inSection_ = true;
}

void IndexAnalyzer::AddNamedKey(const Line& line, const std::string& name, const std::string& value,
                                const char* step) {
    // The value is stored before the name; swapping the two calls would change the offsets in
    // compiled tables.
    const uint32_t valueOffset = Store(value);
    const uint32_t nameOffset = Store(name);
    const KeyEntry key{MakeStrID(name.c_str()), nameOffset, valueOffset};
    // Inserting at the lower bound keeps currentKeys_ sorted, as the reader's binary search
    // requires, and puts an equal key right at the found position.
    const auto it = std::lower_bound(currentKeys_.begin(), currentKeys_.end(), key, KeyBefore);
    if (it != currentKeys_.end() && SameKey(*it, key)) Fail(step, kNameTwice, line);
    currentKeys_.insert(it, key);
}

void IndexAnalyzer::Line_NormalStrKey(const Line& line) {
    if (!inSection_) Fail(kStepNormalStrKey, kKeyOutsideSection, line);
    const char* p = line.begin;
    while (p < line.end && !EndsToken(*p)) ++p;
    const std::string name(line.begin, p);
    const std::string value = ReadValueAfterName(line, p, kStepNormalStrKey);
    AddNamedKey(line, name, value, kStepNormalStrKey);
}

void IndexAnalyzer::Line_QuatedStrKey(const Line& line) {
    if (!inSection_) Fail(kStepQuatedStrKey, kKeyOutsideSection, line);
    const char* p = line.begin;
    // This moves p behind the closing quote, so an '=' inside the quoted name is not taken for the
    // separator.
    const std::string name = ParseQuatedStr(line, p);
    const std::string value = ReadValueAfterName(line, p, kStepQuatedStrKey);
    AddNamedKey(line, name, value, kStepQuatedStrKey);
}

void IndexAnalyzer::Line_NumKey(const Line& line) {
    if (!inSection_) Fail(kStepNumKey, kKeyOutsideSection, line);
    const char* eq = static_cast<const char*>(
        std::memchr(line.begin, '=', static_cast<std::size_t>(line.end - line.begin)));
    const std::string value = eq ? ParseValue(line, eq + 1) : std::string();
    // The number is read from a terminated copy of the bytes behind '#', up to the '='.
    const std::string digits(line.begin + 1, eq ? eq : line.end);
    const KeyEntry key{ReadKeyNumber(digits.c_str()), kNumberedKey, 0};
    const auto it = std::lower_bound(currentKeys_.begin(), currentKeys_.end(), key, KeyBefore);
    if (it != currentKeys_.end() && SameKey(*it, key)) Fail(kStepNumKey, kNumberTwice, line);
    // The value is stored only after the duplicate check. The insert position is still valid then,
    // because Store does not touch currentKeys_.
    KeyEntry stored = key;
    stored.valueOffset = Store(value);
    currentKeys_.insert(it, stored);
}

int IndexAnalyzer::Parse(TableData& out) {
    SplitLines();
    for (const Line& line : lines_) {
        switch (*line.begin) {
            case '/':
            case ';':
                break;
            case '[':
                EnterSection(line);
                break;
            case '#':
                Line_NumKey(line);
                break;
            case '"':
                Line_QuatedStrKey(line);
                break;
            default:
                Line_NormalStrKey(line);
                break;
        }
    }
    FinishSection();
    table_.sections.clear();
    // The map runs in ascending id order, which OpenSection and the order check in OpenFinalized
    // depend on. Key ranges stay in text order, so neighbouring sections need not have
    // neighbouring keys.
    for (const auto& [id, section] : sections_) table_.sections.push_back(section);
    // Assigned only at the end, so out is unchanged when a line throws.
    out = std::move(table_);
    return static_cast<int>(out.sections.size());
}

namespace {
void AppendLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
}  // namespace

// The order and width of the fields must match what CIdxRead::OpenFinalized reads. A text without
// sections compiles to 16 bytes, the tag and three zero counts, which that method refuses with its
// empty-pool code.
void WriteCompiledTable(const TableData& table, CMem& out) {
    std::string bytes = "IDXC";
    AppendLE32(bytes, static_cast<uint32_t>(table.sections.size()));
    for (const SectionEntry& s : table.sections) {
        AppendLE32(bytes, s.id);
        AppendLE32(bytes, s.nameOffset);
        AppendLE32(bytes, s.firstKey);
        AppendLE32(bytes, s.endKey);
    }
    AppendLE32(bytes, static_cast<uint32_t>(table.keys.size()));
    for (const KeyEntry& k : table.keys) {
        AppendLE32(bytes, k.key);
        AppendLE32(bytes, k.nameOffset);
        AppendLE32(bytes, k.valueOffset);
    }
    AppendLE32(bytes, static_cast<uint32_t>(table.pool.size()));
    bytes += table.pool;
    std::memcpy(out.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
}

// Null text counts as empty whatever the size says. The block is written after parsing, so a
// syntax error leaves out as it was.
int CompileIndexTable(const char* text, unsigned int size, CMem& out) {
    TableData table;
    const int sections = IndexAnalyzer(text, text ? size : 0).Parse(table);
    WriteCompiledTable(table, out);
    return sections;
}

}  // namespace FundaraImpl
