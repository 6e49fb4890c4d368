/*
 * Keeps per-frame picture overrides and converts them to and from one comma-separated line per
 * frame. Loading splits a line into tokens, ApplyToken handles the short forms and hands
 * "key=value" tokens to ApplyKeyValue, and both write into one Item that starts from its defaults.
 * Lines that end up asking for nothing are dropped, and the list is sorted once all lines are
 * read. Saving goes through ItemToLine, whose output uses the same keys. Rates are bit/s in memory
 * and kbit/s in text, while CQ qualities are stored unscaled.
 */
#include "Library/job/ForceIPict.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/vcl/Classes.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/vcl/SysUtils.h"

using ini_detail::SameTextAscii;

namespace {

using Item = TMPEGEncodeJob_Source_Video_ForceIPictItem;

// Strips spaces and control characters such as tabs. The unsigned cast keeps bytes from 0x80 up
// from comparing as negative and being stripped too. The result points into the caller's buffer,
// so that buffer must outlive it.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// A whole 32-bit number, with an optional sign; nothing else may follow.
bool ParseInt(std::string_view s, int32_t& value) {
    s = TrimView(s);
    // from_chars takes a minus but not a plus, so the plus is removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // value is already written when only trailing text spoils the number: "12x" stores 12 and
    // returns false. Callers must use value only after a true result.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

int32_t IntDef(std::string_view s, int32_t def) {
    int32_t v = 0;
    return ParseInt(s, v) ? v : def;
}

// kbit/s to bit/s; a value whose bit/s form leaves the 32-bit range is not a number.
bool ParseKbit(std::string_view s, int32_t& bitsPerSecond) {
    int32_t kbit = 0;
    if (!ParseInt(s, kbit)) return false;
    // Widened to 64 bits before the multiplication so the range test sees the true product:
    // 2147483 gives 2147483000 and passes, 2147484 gives 2147484000 and fails.
    const int64_t bits = static_cast<int64_t>(kbit) * 1000;
    if (bits > std::numeric_limits<int32_t>::max() || bits < std::numeric_limits<int32_t>::min())
        return false;
    bitsPerSecond = static_cast<int32_t>(bits);
    return true;
}

// Decimal point always "." so files travel between locales.
bool ParseFloat(std::string_view s, double& value) {
    s = TrimView(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts "inf" and "nan", which isfinite turns away. Unlike ParseInt, value
    // is written only on success, so a caller may pass a field directly and keep its old content
    // on bad input.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Up to 15 significant digits, so 0.1 is written as "0.1" and not with its binary rounding tail.
std::string FloatText(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 128 hex digits into 64 bytes; a pair that is not hex reads as 16.
bool ParseMatrix(std::string_view s, std::array<uint8_t, 64>& m) {
    s = TrimView(s);
    if (s.size() != 128) return false;
    for (size_t i = 0; i < 64; ++i) {
        const int hi = HexDigit(s[2 * i]);
        const int lo = HexDigit(s[2 * i + 1]);
        // The high digit comes first: "1A" gives 1 * 16 + 10 = 26. One bad digit affects its own
        // pair only; a wrong total length refuses the whole matrix.
        m[i] = (hi < 0 || lo < 0) ? 16 : static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string MatrixText(const std::array<uint8_t, 64>& m) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(128);
    for (uint8_t b : m) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

// Accepts exactly one letter in either case. type is left alone on false, so callers set
// ForcePictType only after a true result.
bool PictTypeFromLetter(std::string_view s, TMPEGVideoEncoder_PictType& type) {
    if (s.size() != 1) return false;
    switch (std::toupper(static_cast<unsigned char>(s[0]))) {
        case 'I': type = MPEGVideoEncoder_PictType_I; return true;
        case 'P': type = MPEGVideoEncoder_PictType_P; return true;
        case 'B': type = MPEGVideoEncoder_PictType_B; return true;
        default: return false;
    }
}

// Applies one named setting. Unknown keys fall through without effect, and bad values are ignored
// or replaced by a default, except for MinBitRate, which throws.
void ApplyKeyValue(Item& item, std::string_view key, std::string_view value) {
    TMPEGVideoEncoder_PictType type{};
    if (SameTextAscii(key, "PictType")) {
        if (PictTypeFromLetter(value, type)) {
            item.ForcePictType = true;
            item.PictType = type;
        }
    } else if (SameTextAscii(key, "BitRate")) {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view mode = TrimView(value.substr(0, colon));
        const std::string_view number = value.substr(colon + 1);
        if (SameTextAscii(mode, "CBR")) {
            int32_t bits = 0;
            if (!ParseKbit(number, bits)) {
                int32_t kbit = 0;
                // ParseKbit fails for two reasons, and parsing again as a plain integer tells them
                // apart. "CBR:3000000" is a number too large in bit/s and leaves the item's rate
                // as it was; "CBR:abc" is no number and sets a CBR rate of 0, which counts as no
                // rate.
                if (ParseInt(number, kbit)) return;  // out of range: not a number, ignored
                bits = 0;
            }
            item.BitRate = bits;
            item.BitRateType = MPEGVideoEncoder_RateControlMode_CBR;
        } else if (SameTextAscii(mode, "CQ")) {
            item.BitRate = IntDef(number, 0);
            item.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
        }
    } else if (SameTextAscii(key, "Quality_PB")) {
        const size_t colon = value.find(':');
        double p = 0, b = 0;
        // Both halves are parsed into locals first, so "60:x" changes neither quality and does not
        // set the flag.
        if (colon == std::string_view::npos || !ParseFloat(value.substr(0, colon), p) ||
            !ParseFloat(value.substr(colon + 1), b))
            return;
        item.Quality_P = p;
        item.Quality_B = b;
        item.ForceQualityPB = true;
    } else if (SameTextAscii(key, "MinBitRate")) {
        int32_t bits = 0;
        // Also raised for a whole number whose bit/s value leaves the 32-bit range, because
        // ParseKbit refuses both alike.
        if (!ParseKbit(value, bits))
            throw EConvertError(Format("'%s' is not integer.", {std::string(value)}));
        item.MinBitRate = bits;
        item.ForceMinBitRate = true;
    } else if (SameTextAscii(key, "StillImage")) {
        item.IPStillImage = IntDef(value, 0) != 0;
    } else if (SameTextAscii(key, "FrameQuality")) {
        // The result can be ignored because a failed parse leaves FrameQuality unchanged.
        ParseFloat(value, item.FrameQuality);
    } else if (SameTextAscii(key, "NewGroup")) {
        item.NewGroup = IntDef(value, 0) != 0;
    } else if (SameTextAscii(key, "QuantizeMatrix")) {
        const size_t colon = value.find(':');
        std::array<uint8_t, 64> intra{}, nonIntra{};
        // Intra comes before the colon, non-intra after it, each exactly 128 digits. If either is
        // refused, the item keeps its old matrices.
        if (colon == std::string_view::npos || !ParseMatrix(value.substr(0, colon), intra) ||
            !ParseMatrix(value.substr(colon + 1), nonIntra))
            return;
        item.QuantizeMatrix_Intra = intra;
        item.QuantizeMatrix_NonIntra = nonIntra;
        item.ForceQuantizeMatrix = true;
    } else if (SameTextAscii(key, "MotionSearchType")) {
        const int32_t v = IntDef(value, 2);
        // A number outside the enumeration would name no search; it reads as the default.
        item.MotionSearchType = static_cast<TMPEGVideoEncoder_MotionSearchSpeed>(
            v >= 0 && v <= MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch ? v : 2);
        item.ForceMotionSearchType = true;
    } else if (SameTextAscii(key, "VBRRelativeQuality")) {
        const int32_t v = IntDef(value, 2);
        item.VBRRelativeQuality = static_cast<TMPEGVideoEncoder_VBRRelativeQuality>(
            v >= 0 && v <= MPEGVideoEncoder_VBRRelativeQuality_High ? v : 2);
        item.ForceVBRRelativeQuality = true;
    }
}

// Reads the short forms first: "I", "P" or "B" for the type, "%60" for CQ quality 60, "8000" for
// CBR at 8000000 bit/s. What remains must contain "=" or it is ignored, including the empty token
// ItemToLine writes when no type is forced.
void ApplyToken(Item& item, std::string_view token) {
    TMPEGVideoEncoder_PictType type{};
    if (PictTypeFromLetter(token, type)) {
        item.ForcePictType = true;
        item.PictType = type;
        return;
    }
    if (!token.empty() && token.front() == '%') {
        item.BitRate = IntDef(token.substr(1), 0);
        item.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
        return;
    }
    int32_t kbit = 0;
    // -1 is not taken as a rate; it falls through, finds no "=" and changes nothing, so it can
    // fill the rate's place in a line.
    if (ParseInt(token, kbit) && kbit != -1) {
        int32_t bits = 0;
        if (ParseKbit(token, bits)) {
            item.BitRate = bits;
            item.BitRateType = MPEGVideoEncoder_RateControlMode_CBR;
        }
        return;
    }
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) return;
    ApplyKeyValue(item, TrimView(token.substr(0, eq)), TrimView(token.substr(eq + 1)));
}

}  // namespace

// StillImage, NewGroup, MinBitRate and Quality_PB do not count by themselves: LoadFromText drops a
// line that has only those and no forced type.
bool TMPEGEncodeJob_Source_Video_ForceIPictItem::HasSettings() const {
    return ForcePictType || BitRate > 0 || FrameQuality > 0 || ForceQuantizeMatrix ||
           ForceMotionSearchType || ForceVBRRelativeQuality;
}

bool TMPEGEncodeJob_Source_Video_ForceIPictItem::Normalize() {
    if (BitRate < 0) BitRate = 0;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // reset to 0 as well.
    if (!(FrameQuality >= 0)) FrameQuality = 0;
    // Without a forced type, only the frame quality and the motion search setting survive.
    if (!ForcePictType) {
        IPStillImage = false;
        BitRate = 0;
        ForceQualityPB = false;
        ForceMinBitRate = false;
        NewGroup = false;
        ForceQuantizeMatrix = false;
        ForceVBRRelativeQuality = false;
        return false;
    }
    if (PictType == MPEGVideoEncoder_PictType_I) {
        IPStillImage = false;
        ForceQualityPB =
            ForceQualityPB && BitRate > 0 && BitRateType == MPEGVideoEncoder_RateControlMode_CQ;
        NewGroup = NewGroup || BitRate > 0 || ForceVBRRelativeQuality;
        return NewGroup;
    }
    // P and B pictures lose the same settings as an unforced entry, except that IPStillImage is
    // kept.
    BitRate = 0;
    ForceQualityPB = false;
    ForceMinBitRate = false;
    NewGroup = false;
    ForceQuantizeMatrix = false;
    ForceVBRRelativeQuality = false;
    return false;
}

TMPEGEncodeJob_Source_Video_ForceIPictItem& TMPEGEncodeJob_Source_Video_ForceIPict::Add() {
    return items_.emplace_back();
}

void TMPEGEncodeJob_Source_Video_ForceIPict::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index is out of range(%d)", {index}));
    items_.erase(items_.begin() + index);
}

// A linear search for the first match, so it needs no sorted list; LoadFromText calls it before
// sorting.
int TMPEGEncodeJob_Source_Video_ForceIPict::IndexOfFrame(int32_t frameNumber) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].FrameNumber == frameNumber) return i;
    return -1;
}

void TMPEGEncodeJob_Source_Video_ForceIPict::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.FrameNumber < b.FrameNumber; });
}

void TMPEGEncodeJob_Source_Video_ForceIPict::GetBitRateStats(int32_t defaultBitRate,
                                                            int32_t frameCount, int32_t& avg,
                                                            int32_t& max, int32_t& min) const {
    // Pointers are sorted in place of the items because the method is const and the list may be
    // unsorted. CQ entries and zero rates take no part.
    std::vector<const Item*> cbr;
    for (const Item& item : items_)
        if (item.BitRate > 0 && item.BitRateType == MPEGVideoEncoder_RateControlMode_CBR)
            cbr.push_back(&item);
    std::stable_sort(cbr.begin(), cbr.end(), [](const Item* a, const Item* b) {
        return a->FrameNumber < b->FrameNumber;
    });
    const double d = defaultBitRate;
    // Starts at 0, not at the default, so that the default counts towards the maximum only if it
    // is in force for some frames, that is, when the first entry lies after frame 0.
    max = 0;
    min = defaultBitRate;
    double current = d;
    int32_t last = 0;
    double sum = 0;
    for (size_t i = 0; i < cbr.size(); ++i) {
        if (i == 0 && cbr[i]->FrameNumber > 0) max = std::max(max, defaultBitRate);
        const int32_t g = std::min(cbr[i]->BitRate, defaultBitRate);
        max = std::max(max, g);
        min = std::min(min, g);
        // Adds the stretch that ends at this entry, at the rate in force before it, in Mbit units.
        // With default 8000000, 100 frames and an entry of 4000000 at frame 50, this adds 8 * 50 =
        // 400; the tail below adds 4 * 50 = 200, and 600 / 100 gives an average of 6000000.
        sum += current / 1000000.0 * (static_cast<double>(cbr[i]->FrameNumber) - last);
        current = g;
        last = cbr[i]->FrameNumber;
    }
    if (max == 0) max = defaultBitRate;
    if (frameCount <= 0) {
        // No frames to weigh: the rate in force at the start stands for the whole.
        avg = defaultBitRate;
        return;
    }
    const double a =
        (sum + (static_cast<double>(frameCount) - last) * current / 1000000.0) / frameCount *
        1000000.0;
    // Clamped before the cast, since converting an out-of-range double to int32_t is undefined.
    avg = static_cast<int32_t>(std::clamp(std::trunc(a), -2147483648.0, 2147483647.0));
}

std::string TMPEGEncodeJob_Source_Video_ForceIPict::ItemToLine(const Item& item) {
    std::string s = std::to_string(item.FrameNumber);
    if (item.ForcePictType) {
        static const char* const kLetters[] = {",I", ",P", ",B"};
        // Indexed by the enumeration value, so the letters must stay in its order; a value above B
        // is written as I.
        s += kLetters[item.PictType <= MPEGVideoEncoder_PictType_B ? item.PictType : 0];
    } else {
        s += ',';
    }
    if (item.BitRate > 0) {
        if (item.BitRateType == MPEGVideoEncoder_RateControlMode_CQ) {
            s += ",BitRate=CQ:" + std::to_string(item.BitRate);
            if (item.ForceQualityPB)
                s += ",Quality_PB=" + FloatText(item.Quality_P) + ":" + FloatText(item.Quality_B);
        } else {
            // Integer division drops anything below 1 kbit/s: 4500500 is written as 4500 and loads
            // as 4500000.
            s += ",BitRate=CBR:" + std::to_string(item.BitRate / 1000);
        }
        if (item.ForceMinBitRate) s += ",MinBitRate=" + std::to_string(item.MinBitRate / 1000);
    }
    if (item.IPStillImage) s += ",StillImage=1";
    if (item.FrameQuality > 0) s += ",FrameQuality=" + FloatText(item.FrameQuality);
    if (item.NewGroup) s += ",NewGroup=1";
    if (item.ForceQuantizeMatrix)
        s += ",QuantizeMatrix=" + MatrixText(item.QuantizeMatrix_Intra) + ":" +
             MatrixText(item.QuantizeMatrix_NonIntra);
    if (item.ForceMotionSearchType)
        s += ",MotionSearchType=" + std::to_string(static_cast<int>(item.MotionSearchType));
    if (item.ForceVBRRelativeQuality)
        s += ",VBRRelativeQuality=" + std::to_string(static_cast<int>(item.VBRRelativeQuality));
    return s;
}

std::string TMPEGEncodeJob_Source_Video_ForceIPict::SaveToText() const {
    std::string text;
    for (const Item& item : items_) text += ItemToLine(item) + "\r\n";
    return text;
}

void TMPEGEncodeJob_Source_Video_ForceIPict::LoadFromText(std::string_view text) {
    items_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimView(text.substr(pos, end - pos));
        pos = end;
        // Taking one CR and then one LF makes CR LF a single break, while a lone CR or LF works
        // too.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;

        TStringList tokens;
        tokens.SetCommaText(line);
        if (tokens.Count() == 0) continue;
        int32_t frame = 0;
        // Lines that do not start with a frame number of 0 or more are skipped without an error.
        if (!ParseInt(tokens[0], frame) || frame < 0) continue;
        const int existing = IndexOfFrame(frame);
        // The last line for a frame wins, even if it asks for nothing: "100,B" followed by
        // "100,-1" leaves no entry for frame 100.
        if (existing >= 0) items_.erase(items_.begin() + existing);
        Item item;
        item.FrameNumber = frame;
        item.ForcePictType = tokens.Count() == 1;
        // Tokens apply from left to right, so a later one overrides an earlier one for the same
        // setting.
        for (int i = 1; i < tokens.Count(); ++i) ApplyToken(item, tokens[i]);
        if (item.HasSettings()) items_.push_back(item);
    }
    Sort();
}

void TMPEGEncodeJob_Source_Video_ForceIPict::LoadFromTextFile(const std::string& fileName) {
    TStringList lines;
    lines.LoadFromFile(fileName);
    lines.SetLineBreak("\r\n");
    TMPEGEncodeJob_Source_Video_ForceIPict loaded;
    loaded.LoadFromText(lines.Text());
    *this = std::move(loaded);
}

void TMPEGEncodeJob_Source_Video_ForceIPict::SaveToTextFile(const std::string& fileName) const {
    TStringList lines;
    lines.SetLineBreak("\r\n");
    // Uses the same line form as SaveToText, so a change to ItemToLine affects both and must stay
    // readable by ApplyToken.
    for (const Item& item : items_) lines.Add(ItemToLine(item));
    lines.SaveToFile(fileName);
}
