/*
 * Builds the user data block that records rate settings, a comment and, for MPEG-1 with a nonzero
 * DC precision, a nested block of tagged items. BuildVideoUserData decides which parts are wanted
 * and appends them in a fixed order. The tagged items come from the stream writer, whose BeginItem
 * reserves a length that EndItem fills in, so the two must be called in pairs.
 */
#include "Library/video/UserData.h"

#include <cstring>

namespace {

constexpr int kTagLength = 7;
constexpr int kItemHeadLength = 16;

// The low 15 bits of the rate come first, then the high 15; bits above the 30th are dropped. A
// rate of 8,000,000 (0x7A1200) splits into 0x1200 and 0xF4 and is written as 24 01 01 E9.
void PutRateItem(std::vector<uint8_t>& out, uint8_t code, uint32_t rate) {
    // 15 bits, marker, 15 bits, marker: the marker bits keep the field free of start codes.
    const uint32_t bits = ((rate & 0x7FFF) << 17) | (1u << 16) | (((rate >> 15) & 0x7FFF) << 1) | 1u;
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(bits >> 24));
    out.push_back(static_cast<uint8_t>(bits >> 16));
    out.push_back(static_cast<uint8_t>(bits >> 8));
    out.push_back(static_cast<uint8_t>(bits));
}

bool RateItemsWanted(const TVideoUserDataSettings& s) {
    switch (s.RateControlMode) {
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
        case MPEGVideoEncoder_RateControlMode_VBR_Manual:
        case MPEGVideoEncoder_RateControlMode_VBR_Auto:
        case MPEGVideoEncoder_RateControlMode_CQ:
        case MPEGVideoEncoder_RateControlMode_Realtime_CQ:
            return true;
        default:
            return s.MPEG2;
    }
}

std::string SafeComment(const std::string& comment, bool& cut) {
    std::string text = comment;
    cut = text.size() > kMaxUserDataComment;
    if (cut) {
        // text[end] is the first byte to be dropped. While it is a continuation byte, the cut
        // moves back to the lead byte, so the whole character goes.
        size_t end = kMaxUserDataComment;
        // Do not split a multi-byte character.
        while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    // Without zero bytes the text cannot contain a start-code prefix.
    for (char& ch : text) {
        if (ch == '\0') ch = ' ';
    }
    return text;
}

}  // namespace

std::string IntToHex8(uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return s;
}

// Writes the 16-byte head: seven tag characters, a zero and eight placeholder digits. The start is
// kept per depth so that items can nest, and as an offset because data_ may move as it grows.
void TMPEGVideoEncoder_UserDataStreamWriter::BeginItem(const char* tag) {
    ++depth_;
    starts_[depth_] = static_cast<int64_t>(data_.size());
    data_.insert(data_.end(), tag, tag + kTagLength);
    data_.push_back(0);
    data_.insert(data_.end(), 8, '0');
}

void TMPEGVideoEncoder_UserDataStreamWriter::EndItem() {
    const int64_t start = starts_[depth_];
    const int64_t end = static_cast<int64_t>(data_.size());
    // The length leaves out the item's own head but includes nested items with their heads.
    const std::string digits = IntToHex8(static_cast<uint32_t>(end - start - kItemHeadLength));
    std::memcpy(data_.data() + start + 8, digits.data(), 8);
    --depth_;
}

void TMPEGVideoEncoder_UserDataStreamWriter::WriteData(const void* data, int32_t count) {
    if (count <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), bytes, bytes + count);
}

void TMPEGVideoEncoder_UserDataStreamWriter::WriteItem(const char* tag, const void* data,
                                                       int32_t count) {
    BeginItem(tag);
    WriteData(data, count);
    EndItem();
}

void TMPEGVideoEncoder_UserDataStreamWriter::WriteEmptyItem(const char* tag) {
    WriteItem(tag, nullptr, 0);
}

void TMPEGVideoEncoder_UserDataStreamWriter::WriteIntegerItem(const char* tag, int32_t value) {
    const std::string digits = IntToHex8(static_cast<uint32_t>(value));
    WriteItem(tag, digits.data(), 8);
}

std::vector<uint8_t> BuildVideoUserData(const TVideoUserDataSettings& s, bool* commentCut) {
    bool cut = false;
    const std::string comment = SafeComment(s.Comment, cut);
    if (commentCut != nullptr) *commentCut = cut;
    const bool rates = RateItemsWanted(s);
    const bool extendedDC = !s.MPEG2 && s.DCPrecision != 0;
    // With nothing to record the result is empty, without even a start code.
    if (!rates && !s.MPEG2 && comment.empty() && !extendedDC) return {};

    std::vector<uint8_t> out = {0x00, 0x00, 0x01, 0xB2, 0x00, 0x87};
    if (rates) {
        PutRateItem(out, 0x71, static_cast<uint32_t>(s.MaxBitRate));
        // RateItemsWanted accepts the constant-rate modes only for MPEG-2, so MPEG-1 never gets
        // this item.
        if (s.RateControlMode == MPEGVideoEncoder_RateControlMode_CBR ||
            s.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR)
            PutRateItem(out, 0x72, static_cast<uint32_t>(s.AvgBitRate));
    }
    if (!comment.empty()) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(comment.size() >> 8));
        out.push_back(static_cast<uint8_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
    }
    out.push_back(0x00);

    TMPEGVideoEncoder_UserDataStreamWriter block;
    block.BeginItem("VDRNEXS");
    // This item takes 16 + 8 bytes and the empty one after it 16, so the outer length reads
    // 00000028, which is 40.
    if (extendedDC) block.WriteIntegerItem("IDCPREC", s.DCPrecision);
    block.WriteEmptyItem("VDRNEXE");
    block.EndItem();
    if (extendedDC) out.insert(out.end(), block.Data().begin(), block.Data().end());
    return out;
}
