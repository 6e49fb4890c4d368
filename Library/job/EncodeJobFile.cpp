// Project files.
#include "Library/job/EncodeJobFile.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Library/app/AppUtl.h"
#include "Library/job/MPEGConfigStreaming.h"
#include "Library/stream/TempFileStream.h"
#include "platform/vcl/ComponentText.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/SameFile.h"

using ini_detail::SameTextAscii;

namespace {

using Props = std::vector<TStreamProperty>;

// The position of a name is the enum value that WriteVideo saves and GetEnum restores, so a name
// moved or inserted here would load old files into another method. Entries 11 to 16, the Field_
// names, are the values IsFieldRateDeinterlace tests for. The table serves both Deinterlace and
// AutoForceDeinterlaceType.
constexpr const char* kDeinterlaceNames[] = {
    "VideoFilter_Deinterlace_None", "VideoFilter_Deinterlace_TopField",
    "VideoFilter_Deinterlace_TopFieldEx", "VideoFilter_Deinterlace_TopFieldEx_Anime",
    "VideoFilter_Deinterlace_TopFieldEx_Anime2", "VideoFilter_Deinterlace_BottomField",
    "VideoFilter_Deinterlace_BottomFieldEx", "VideoFilter_Deinterlace_BottomFieldEx_Anime",
    "VideoFilter_Deinterlace_BottomFieldEx_Anime2", "VideoFilter_Deinterlace_Double",
    "VideoFilter_Deinterlace_DoubleEx", "VideoFilter_Deinterlace_Field_Double",
    "VideoFilter_Deinterlace_Field_DoubleEx", "VideoFilter_Deinterlace_Field_TopBottomField",
    "VideoFilter_Deinterlace_Field_TopBottomFieldEx",
    "VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime",
    "VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2"};
// Indexed by the AutoType value: GetEnum turns the position of the matching name back into the
// field, so the order has to follow the enum.
constexpr const char* kAutoTypeNames[] = {
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Motion",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_30fps_Interlace",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_24_30fps"};
constexpr const char* kAutoDeinterlaceNames[] = {
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Force",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_Ex",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime",
    "MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime2"};
// Indexed by ArrangeType. The names carry the MPEGVideoConfig prefix although they are used here
// for a source's arrangement; files hold the text as it stands, so changing the spelling would
// make saved values unreadable.
constexpr const char* kArrangeNames[] = {
    "MPEGVideoConfig_ImageArrangeType_Center",
    "MPEGVideoConfig_ImageArrangeType_Center_KeepAspectRatio",
    "MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize",
    "MPEGVideoConfig_ImageArrangeType_FullScreen",
    "MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio",
    "MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio2",
    "MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio3"};
// Same order as TMPEGEncodeJob_OutputFileType: MPEG is 0, AVI 1, WAVE 2, Graphic 3.
constexpr const char* kOutputFileTypeNames[] = {
    "MPEGEncodeJob_OutputFileType_MPEG", "MPEGEncodeJob_OutputFileType_AVI",
    "MPEGEncodeJob_OutputFileType_WAVE", "MPEGEncodeJob_OutputFileType_Graphic"};
// Same order as TMPEGEncodeJob_OutputConfig_Graphic_OutputType, from BMP at 0 to JPEG at 3.
constexpr const char* kGraphicTypeNames[] = {
    "MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP",
    "MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM",
    "MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA",
    "MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG"};
constexpr const char* kPictTypeNames[] = {"MPEGVideoEncoder_PictType_I",
                                          "MPEGVideoEncoder_PictType_P",
                                          "MPEGVideoEncoder_PictType_B"};
// Used for the BitRateType of a forced picture. The job's own MPEG settings do not pass through
// this table; they go through WriteMPEGConfigProperties and ReadMPEGConfigProperty.
constexpr const char* kRateControlNames[] = {
    "MPEGVideoEncoder_RateControlMode_CBR",        "MPEGVideoEncoder_RateControlMode_VBR_2PASS",
    "MPEGVideoEncoder_RateControlMode_VBR_Manual", "MPEGVideoEncoder_RateControlMode_VBR_Auto",
    "MPEGVideoEncoder_RateControlMode_CQ",         "MPEGVideoEncoder_RateControlMode_Realtime_CBR",
    "MPEGVideoEncoder_RateControlMode_Realtime_CQ"};
constexpr const char* kMotionNames[] = {
    "MPEGVideoEncoder_MotionSearchSpeed_Fast",           "MPEGVideoEncoder_MotionSearchSpeed_FastWide",
    "MPEGVideoEncoder_MotionSearchSpeed_Normal",         "MPEGVideoEncoder_MotionSearchSpeed_Slow",
    "MPEGVideoEncoder_MotionSearchSpeed_HighCQ",         "MPEGVideoEncoder_MotionSearchSpeed_MotionEstimate",
    "MPEGVideoEncoder_MotionSearchSpeed_TelescopicSearch",
    "MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch"};
constexpr const char* kVBRQualityNames[] = {
    "MPEGVideoEncoder_VBRRelativeQuality_Low", "MPEGVideoEncoder_VBRRelativeQuality_BelowNormal",
    "MPEGVideoEncoder_VBRRelativeQuality_Normal", "MPEGVideoEncoder_VBRRelativeQuality_AboveNormal",
    "MPEGVideoEncoder_VBRRelativeQuality_High"};

constexpr const char* kGhostMethodNames[] = {"VideoFilter_GhostReduction_Method_Edge",
                                             "VideoFilter_GhostReduction_Method_Lum",
                                             "VideoFilter_GhostReduction_Method_VerticalLine"};
// Indexed by the ColorSpace of a custom correction; the companion table below does the same for
// its Method.
constexpr const char* kColorSpaceNames[] = {
    "VideoFilter_ColorCorrection_ColorSpace_RGB",  "VideoFilter_ColorCorrection_ColorSpace_YUV",
    "VideoFilter_ColorCorrection_ColorSpace_CMYK", "VideoFilter_ColorCorrection_ColorSpace_HSV",
    "VideoFilter_ColorCorrection_ColorSpace_Easy", "VideoFilter_ColorCorrection_ColorSpace_Filter"};
constexpr const char* kColorMethodNames[] = {
    "VideoFilter_ColorCorrection_Method_Brightness",
    "VideoFilter_ColorCorrection_Method_Contrast",
    "VideoFilter_ColorCorrection_Method_Gamma",
    "VideoFilter_ColorCorrection_Method_Chroma",
    "VideoFilter_ColorCorrection_Method_Hue",
    "VideoFilter_ColorCorrection_Method_DarkDown",
    "VideoFilter_ColorCorrection_Method_Contrast_0",
    "VideoFilter_ColorCorrection_Method_Contrast_1",
    "VideoFilter_ColorCorrection_Method_DescaleCCIR601",
    "VideoFilter_ColorCorrection_Method_0_255_Map",
    "VideoFilter_ColorCorrection_Method_Low_Clip",
    "VideoFilter_ColorCorrection_Method_High_Clip",
    "VideoFilter_ColorCorrection_Method_LowHigh_Clip",
    "VideoFilter_ColorCorrection_Method_Easy",
    "VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge",
    "VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Lum",
    "VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine",
    "VideoFilter_ColorCorrection_Method_Filter_EdgePower",
    "VideoFilter_ColorCorrection_Method_Filter_NoiseReduction",
    "VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D"};

// Takes the array by reference so that N comes from the table itself and the bounds test follows
// when a name is added.
template <size_t N>
std::string EnumName(const char* const (&names)[N], int ordinal) {
    return ordinal >= 0 && static_cast<size_t>(ordinal) < N ? names[ordinal] : names[0];
}

// --- writing

void PutInt(Props& out, const std::string& name, int64_t v) {
    // Fields of different widths are widened to 64 bits here and cast back by GetInt. An unsigned
    // 32-bit field such as VideoCodecHandler stays positive on the way: 0xFFFFFFFF is stored as
    // 4294967295, not as -1.
    out.push_back({name, TStreamValue::Integer(v)});
}
void PutBool(Props& out, const std::string& name, bool v) {
    out.push_back({name, TStreamValue::Boolean(v)});
}
void PutStr(Props& out, const std::string& name, const std::string& v) {
    // An empty string leaves no property at all. The reader then keeps what the field already had,
    // which is why LoadEncodeJobFromStream reads into a fresh job: an old name in a reused job
    // would survive.
    if (!v.empty()) out.push_back({name, TStreamValue::String(v)});
}
void PutFloat(Props& out, const std::string& name, long double v) {
    out.push_back({name, TStreamValue::Extended(v)});
}
template <size_t N>
void PutEnum(Props& out, const std::string& name, const char* const (&names)[N], int v) {
    // Enums are stored as identifiers, not numbers, and GetEnum accepts no other kind of value.
    out.push_back({name, TStreamValue::Ident(EnumName(names, v))});
}
void PutBinary(Props& out, const std::string& name, const void* data, size_t size) {
    // The bytes are copied with their explicit size, so zeros inside the block are kept and the
    // caller's buffer may go away afterwards.
    out.push_back({name, TStreamValue::Binary(std::string(static_cast<const char*>(data), size))});
}
// A block of any length: its 32-bit length, then the bytes.
void PutBlock(Props& out, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string s(4, '\0');
    const auto n = static_cast<uint32_t>(bytes.size());
    // Lowest byte first, whatever the machine's own byte order. A block of 300 bytes (0x12C)
    // starts with 2C 01 00 00. An empty block is still written, as four zero bytes, so that
    // reading it empties the field.
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    s.append(bytes.begin(), bytes.end());
    out.push_back({name, TStreamValue::Binary(std::move(s))});
}

// --- reading: each returns false for a value of the wrong kind

bool Is(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }
// On success rest is what follows the prefix and is never empty: the name "Video." alone does not
// match the prefix "Video.". It is a view into name, so it is valid only as long as the name's
// text. On failure rest is left as it was, which lets callers try several prefixes with one
// variable.
bool HasPrefix(std::string_view name, std::string_view prefix, std::string_view& rest) {
    if (name.size() <= prefix.size() || !SameTextAscii(name.substr(0, prefix.size()), prefix))
        return false;
    rest = name.substr(prefix.size());
    return true;
}
template <typename T>
bool GetInt(const TStreamValue& v, T& field) {
    // The field is written only after the kind has been checked, here and in the other Get
    // functions, so a refused value leaves the default in place.
    if (!v.IsInteger()) return false;
    field = static_cast<T>(v.Int);
    return true;
}
bool GetBool(const TStreamValue& v, bool& field) {
    // A boolean has its own two value kinds with no payload; an integer 0 or 1 is refused.
    if (v.Type != vaTrue && v.Type != vaFalse) return false;
    field = v.Type == vaTrue;
    return true;
}
bool GetStr(const TStreamValue& v, std::string& field) {
    if (!v.IsString()) return false;
    field = v.Text;
    return true;
}
// A value that is not a finite number of the field's type is passed over like one of another
// type: the text form writes it as a word ("NAN", "INF") that no number reads back from.
template <typename T>
bool GetFloat(const TStreamValue& v, T& field) {
    // The three real kinds share the Float member, so a single, an extended and a date are read
    // alike.
    if (v.Type == vaExtended || v.Type == vaSingle || v.Type == vaDate) {
        // The range test matters when T is narrower than long double: 1e300 is finite but does not
        // fit a float, and converting it would be undefined. For a long double field the isfinite
        // test already decides.
        if (!std::isfinite(v.Float) || std::fabs(v.Float) > std::numeric_limits<T>::max())
            return false;
        field = static_cast<T>(v.Float);
    } else if (v.IsInteger()) {
        // Whole numbers are accepted too, so a real field can be given as 5 as well as 5.0.
        field = static_cast<T>(v.Int);
    } else {
        return false;
    }
    return true;
}
template <typename T, size_t N>
bool GetEnum(const TStreamValue& v, const char* const (&names)[N], T& field) {
    // Gives the position of the matching name as the enum value. An unknown name returns false and
    // the field keeps its value, so a file naming a method this table lacks still loads with the
    // default.
    if (v.Type != vaIdent) return false;
    for (size_t i = 0; i < N; ++i)
        if (SameTextAscii(v.Text, names[i])) {
            field = static_cast<T>(i);
            return true;
        }
    return false;
}
bool GetBlock(const TStreamValue& v, std::vector<uint8_t>& field) {
    // The four-byte minimum has to be checked first: the length is read from those bytes, and the
    // subtraction further down is unsigned and would wrap around for a shorter value.
    if (v.Type != vaBinary || v.Text.size() < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(v.Text.data());
    // The reverse of PutBlock. The top byte is made unsigned before the shift because a byte of
    // 0x80 or more moved up by 24 does not fit a signed int.
    const uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (n > v.Text.size() - 4) return false;  // a length the bytes cannot hold
    // Takes exactly the stated length. With 10 bytes in the value a length of 6 uses them up, 7
    // has been refused above, and 4 leaves the last two bytes unread. A length of 0 empties the
    // field.
    field.assign(p + 4, p + 4 + n);
    return true;
}

// --- the range

void WriteRange(const TMPEGEncodeJob_Source_Range& r, const std::string& p, Props& out) {
    // The prefix p arrives with its closing dot, for example "Video.SourceRange.", so the names
    // here are simply appended to it.
    PutBool(out, p + "Enabled", r.Enabled);
    if (r.StartTime != 0) PutFloat(out, p + "StartTime", r.StartTime);
    TStreamValue subs;
    // The collection is written even when there are no sub-ranges; on reading, an empty collection
    // clears the list.
    subs.Type = vaCollection;
    for (const auto& s : r.SubRangeList) {
        TStreamItem item;
        // Zeros are left out of a sub-range because both members of a new one start at 0; an item
        // without properties is a valid sub-range at 0 with length 0.
        if (s.StartTime != 0) PutFloat(item.Properties, "StartTime", s.StartTime);
        if (s.Length != 0) PutFloat(item.Properties, "Length", s.Length);
        subs.Items.push_back(std::move(item));
    }
    out.push_back({p + "SubRangeList", std::move(subs)});
    PutStr(out, p + "LastSourceFileName", r.LastSourceFileName);
    PutFloat(out, p + "StartTime", r.StartTime);
    // Written whatever its value. The default is -1, to the end of the stream, so an end time of 0
    // that was left out would come back as -1.
    PutFloat(out, p + "EndTime", r.EndTime);
}

// The name n comes without its prefix; ReadVideo and ReadAudio both strip "SourceRange." and share
// this function. False means an unknown name or a value of the wrong kind.
bool ReadRange(TMPEGEncodeJob_Source_Range& r, std::string_view n, const TStreamValue& v) {
    if (Is(n, "Enabled")) return GetBool(v, r.Enabled);
    if (Is(n, "StartTime")) return GetFloat(v, r.StartTime);
    if (Is(n, "EndTime")) return GetFloat(v, r.EndTime);
    if (Is(n, "LastSourceFileName")) return GetStr(v, r.LastSourceFileName);
    if (Is(n, "SubRangeList")) {
        if (v.Type != vaCollection) return false;
        // Cleared only once the value is known to be a collection, so a wrong value keeps the old
        // list, and a second SubRangeList property replaces the first instead of adding to it.
        r.SubRangeList.clear();
        for (const TStreamItem& item : v.Items) {
            // The new sub-range starts at zero and takes what the item holds. The results of the
            // reads inside are dropped: a bad StartTime leaves 0 and the Length is still read.
            auto& s = r.SubRangeList.emplace_back();
            for (const TStreamProperty& p : item.Properties) {
                if (Is(p.Name, "StartTime")) GetFloat(p.Value, s.StartTime);
                else if (Is(p.Name, "Length")) GetFloat(p.Value, s.Length);
            }
        }
        return true;
    }
    return false;
}

// --- the forced-picture list

TStreamItem WriteForceIPictItem(const TMPEGEncodeJob_Source_Video_ForceIPictItem& e) {
    TStreamItem item;
    Props& out = item.Properties;
    PutInt(out, "FrameNumber", e.FrameNumber);
    // Left out when true, so a reader then relies on the value a newly added item starts with.
    // IPStillImage is the other way round and is left out when false.
    if (!e.ForcePictType) PutBool(out, "ForcePictType", false);
    PutEnum(out, "PictType", kPictTypeNames, e.PictType);
    if (e.IPStillImage) PutBool(out, "IPStillImage", true);
    PutBool(out, "NewGroup", e.NewGroup);
    // Three cases: a bit rate of 0 writes neither property, a negative one writes the number
    // without a type, and a positive one writes both.
    if (e.BitRate != 0) PutInt(out, "BitRate", e.BitRate);
    if (e.BitRate > 0) PutEnum(out, "BitRateType", kRateControlNames, e.BitRateType);
    PutBool(out, "ForceQualityPB", e.ForceQualityPB);
    PutBool(out, "ForceMinBitRate", e.ForceMinBitRate);
    PutInt(out, "MinBitRate", e.MinBitRate);
    PutBool(out, "ForceQuantizeMatrix", e.ForceQuantizeMatrix);
    PutBool(out, "ForceMotionSearchType", e.ForceMotionSearchType);
    PutEnum(out, "MotionSearchType", kMotionNames, e.MotionSearchType);
    PutBool(out, "ForceVBRRelativeQuality", e.ForceVBRRelativeQuality);
    PutEnum(out, "VBRRelativeQuality", kVBRQualityNames, e.VBRRelativeQuality);
    PutFloat(out, "FrameQuality", e.FrameQuality);
    PutFloat(out, "Quality_P", e.Quality_P);
    PutFloat(out, "Quality_B", e.Quality_B);
    // The 8x8 matrices take up 128 bytes an item, so they are stored only when the picture forces
    // its own; without them the item read back keeps the matrices it was created with.
    if (e.ForceQuantizeMatrix) {
        PutBinary(out, "QuantizeMatrix_Intra", e.QuantizeMatrix_Intra.data(), 64);
        PutBinary(out, "QuantizeMatrix_NonIntra", e.QuantizeMatrix_NonIntra.data(), 64);
    }
    return item;
}

bool GetMatrix(const TStreamValue& v, std::array<uint8_t, 64>& m) {
    // The size must be exactly 64 because the copy below always takes 64 bytes. Unlike PutBlock
    // data there is no length in front.
    if (v.Type != vaBinary || v.Text.size() != 64) return false;
    std::memcpy(m.data(), v.Text.data(), 64);
    return true;
}

// Reports nothing to its caller: an unknown name or a value of the wrong kind is passed over and
// the rest of the picture's settings are still read. Names are compared whole, so "MinBitRate" and
// "ForceMinBitRate" cannot be taken for one another whatever their order in the chain.
void ReadForceIPictItem(TMPEGEncodeJob_Source_Video_ForceIPictItem& e, std::string_view n,
                        const TStreamValue& v) {
    if (Is(n, "FrameNumber")) GetInt(v, e.FrameNumber);
    else if (Is(n, "ForcePictType")) GetBool(v, e.ForcePictType);
    else if (Is(n, "PictType")) GetEnum(v, kPictTypeNames, e.PictType);
    else if (Is(n, "IPStillImage")) GetBool(v, e.IPStillImage);
    else if (Is(n, "NewGroup")) GetBool(v, e.NewGroup);
    else if (Is(n, "BitRate")) GetInt(v, e.BitRate);
    else if (Is(n, "BitRateType")) GetEnum(v, kRateControlNames, e.BitRateType);
    else if (Is(n, "ForceQualityPB")) GetBool(v, e.ForceQualityPB);
    else if (Is(n, "ForceMinBitRate")) GetBool(v, e.ForceMinBitRate);
    else if (Is(n, "MinBitRate")) GetInt(v, e.MinBitRate);
    else if (Is(n, "ForceQuantizeMatrix")) GetBool(v, e.ForceQuantizeMatrix);
    else if (Is(n, "ForceMotionSearchType")) GetBool(v, e.ForceMotionSearchType);
    else if (Is(n, "MotionSearchType")) GetEnum(v, kMotionNames, e.MotionSearchType);
    else if (Is(n, "ForceVBRRelativeQuality")) GetBool(v, e.ForceVBRRelativeQuality);
    else if (Is(n, "VBRRelativeQuality")) GetEnum(v, kVBRQualityNames, e.VBRRelativeQuality);
    else if (Is(n, "FrameQuality")) GetFloat(v, e.FrameQuality);
    else if (Is(n, "Quality_P")) GetFloat(v, e.Quality_P);
    else if (Is(n, "Quality_B")) GetFloat(v, e.Quality_B);
    else if (Is(n, "QuantizeMatrix_Intra")) GetMatrix(v, e.QuantizeMatrix_Intra);
    else if (Is(n, "QuantizeMatrix_NonIntra")) GetMatrix(v, e.QuantizeMatrix_NonIntra);
}

// --- ghost reduction and colour correction

void WriteGhosts(const TMPEGEncodeJob_Source_Video_GhostReduction& g, const std::string& name,
                 Props& out) {
    TStreamValue items;
    items.Type = vaCollection;
    // The items go out in list order and ReadGhosts adds them in the same order. Names inside an
    // item carry no prefix, because the item itself keeps them apart.
    for (int i = 0; i < g.Count(); ++i) {
        const auto& e = g.Items(i);
        TStreamItem item;
        Props& o = item.Properties;
        PutBool(o, "Enabled", e.Enabled());
        PutEnum(o, "Method", kGhostMethodNames, e.Method());
        PutInt(o, "Offset", e.Offset());
        PutInt(o, "Scale", e.Scale());
        PutInt(o, "Blur", e.Blur());
        PutInt(o, "UniqueID", e.UniqueID);
        PutInt(o, "DataID", e.DataID());
        // The map is stored in the byte form the item itself produces, and ReadVerticalLineMap
        // takes the same bytes back. PutBinary copies them, so the local vector may end with the
        // loop pass.
        const std::vector<uint8_t> map = e.WriteVerticalLineMap();
        PutBinary(o, "VerticalLineMap", map.data(), map.size());
        items.Items.push_back(std::move(item));
    }
    out.push_back({name, std::move(items)});
}

bool ReadGhosts(TMPEGEncodeJob_Source_Video_GhostReduction& g, const TStreamValue& v) {
    if (v.Type != vaCollection) return false;
    // The existing entries are dropped before adding, so the list afterwards matches the file. A
    // value that is no collection has already returned and leaves them alone.
    g.Clear();
    for (const TStreamItem& item : v.Items) {
        auto& e = g.Add();
        for (const TStreamProperty& p : item.Properties) {
            const TStreamValue& x = p.Value;
            // Most of these settings are reached through setters, not plain fields, so values are
            // first read into temporaries. UniqueID is a field and is read directly.
            bool b = false;
            int32_t i = 0;
            TVideoFilter_GhostReduction_Method m{};
            // The name test and the read are joined, so a setter runs only with a value that was
            // really read; the zero in a temporary is never passed on after a failed read. Such a
            // property goes on through the chain, matches no other name and is ignored.
            if (Is(p.Name, "Enabled") && GetBool(x, b)) e.SetEnabled(b);
            else if (Is(p.Name, "Method") && GetEnum(x, kGhostMethodNames, m)) e.SetMethod(m);
            else if (Is(p.Name, "Offset") && GetInt(x, i)) e.SetOffset(i);
            else if (Is(p.Name, "Scale") && GetInt(x, i)) e.SetScale(i);
            else if (Is(p.Name, "Blur") && GetInt(x, i)) e.SetBlur(i);
            else if (Is(p.Name, "UniqueID")) GetInt(x, e.UniqueID);
            else if (Is(p.Name, "DataID") && GetInt(x, i)) e.SetDataID(i);
            else if (Is(p.Name, "VerticalLineMap") && x.Type == vaBinary)
                e.ReadVerticalLineMap(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(x.Text.data()), x.Text.size()));
        }
    }
    return true;
}

void WriteColor(const TMPEGEncodeJob_Source_Video_ColorCorrection& c, const std::string& p,
                Props& out) {
    // The simple settings and the custom list are written whether or not their enabling flags are
    // set, so switching the correction off and saving does not lose them.
    PutBool(out, p + "Enabled", c.Enabled);
    PutInt(out, p + "Brightness", c.Brightness);
    PutInt(out, p + "Contrast", c.Contrast);
    PutInt(out, p + "Gamma", c.Gamma);
    PutInt(out, p + "RedContrast", c.RedContrast);
    PutInt(out, p + "BlueContrast", c.BlueContrast);
    PutBool(out, p + "EnableCustom", c.EnableCustom);
    TStreamValue items;
    items.Type = vaCollection;
    for (const auto& e : c.Customs.Items) {
        TStreamItem item;
        Props& o = item.Properties;
        PutBool(o, "Enabled", e.Enabled);
        PutEnum(o, "ColorSpace", kColorSpaceNames, e.ColorSpace);
        PutEnum(o, "Method", kColorMethodNames, e.Method);
        PutBool(o, "SynchronizeValue", e.SynchronizeValue);
        // The stored names count from 1 and the array from 0: "Param1" is Params[0] and "Param5"
        // is Params[4]. ReadColor builds the names in the same way, so both loops have to change
        // together.
        for (int i = 0; i < 5; ++i) PutFloat(o, "Param" + std::to_string(i + 1), e.Params[i]);
        items.Items.push_back(std::move(item));
    }
    out.push_back({p + "Customs", std::move(items)});
}

bool ReadColor(TMPEGEncodeJob_Source_Video_ColorCorrection& c, std::string_view n,
               const TStreamValue& v) {
    if (Is(n, "Enabled")) return GetBool(v, c.Enabled);
    if (Is(n, "Brightness")) return GetInt(v, c.Brightness);
    if (Is(n, "Contrast")) return GetInt(v, c.Contrast);
    if (Is(n, "Gamma")) return GetInt(v, c.Gamma);
    if (Is(n, "RedContrast")) return GetInt(v, c.RedContrast);
    if (Is(n, "BlueContrast")) return GetInt(v, c.BlueContrast);
    if (Is(n, "EnableCustom")) return GetBool(v, c.EnableCustom);
    // The one name left is Customs; anything else, or Customs with a value that is no collection,
    // ends here before the list is cleared.
    if (!Is(n, "Customs") || v.Type != vaCollection) return false;
    c.Customs.Items.clear();
    for (const TStreamItem& item : v.Items) {
        auto& e = c.Customs.Items.emplace_back();
        // Properties are matched by name, so their order in the item does not matter, and one that
        // is absent keeps the new entry's default. Names not known here are tried against "Param1"
        // to "Param5"; "Param3" fills Params[2], and a name such as "Param6" has no effect.
        for (const TStreamProperty& p : item.Properties) {
            if (Is(p.Name, "Enabled")) GetBool(p.Value, e.Enabled);
            else if (Is(p.Name, "ColorSpace")) GetEnum(p.Value, kColorSpaceNames, e.ColorSpace);
            else if (Is(p.Name, "Method")) GetEnum(p.Value, kColorMethodNames, e.Method);
            else if (Is(p.Name, "SynchronizeValue")) GetBool(p.Value, e.SynchronizeValue);
            else
                for (int i = 0; i < 5; ++i)
                    if (Is(p.Name, "Param" + std::to_string(i + 1))) GetFloat(p.Value, e.Params[i]);
        }
    }
    return true;
}

// --- video and audio sources

void WriteVideo(const TMPEGEncodeJob_Source_Video& s, const std::string& p, Props& out) {
    // The prefix p is "Video." when called for a source, which gives names such as
    // "Video.SourceRange.EndTime". Nested settings become dotted names in one flat property list;
    // only lists become collections of items. Each name written here needs its counterpart in
    // ReadVideo, without the prefix.
    PutStr(out, p + "SourceFileName", s.SourceFileName);
    WriteRange(s.SourceRange, p + "SourceRange.", out);
    PutBool(out, p + "InterlaceImage", s.InterlaceImage);
    PutBool(out, p + "TopFieldFirst", s.TopFieldFirst);
    PutInt(out, p + "AspectRatio", s.AspectRatio);
    PutEnum(out, p + "ImageArrange.ArrangeType", kArrangeNames, s.ImageArrange.ArrangeType);
    PutInt(out, p + "ImageArrange.Width", s.ImageArrange.Width);
    PutInt(out, p + "ImageArrange.Height", s.ImageArrange.Height);
    PutInt(out, p + "ImageArrange.FillColor", s.ImageArrange.FillColor);
    // A filter's strength goes out beside its enabling flag even when the flag is false, so a
    // filter switched off keeps its settings in the file.
    PutBool(out, p + "EnableNoiseReduction", s.EnableNoiseReduction);
    PutInt(out, p + "NoiseReduction", s.NoiseReduction);
    PutInt(out, p + "NoiseReductionRange", s.NoiseReductionRange);
    PutInt(out, p + "NoiseReduction3D", s.NoiseReduction3D);
    PutBool(out, p + "NoiseReduction3DHiCQ", s.NoiseReduction3DHiCQ);
    PutBool(out, p + "EnableEdgePower", s.EnableEdgePower);
    PutInt(out, p + "EdgePowerX", s.EdgePowerX);
    PutInt(out, p + "EdgePowerY", s.EdgePowerY);
    PutBool(out, p + "EdgePowerField", s.EdgePowerField);
    PutBool(out, p + "EnableDeinterlace", s.EnableDeinterlace);
    PutEnum(out, p + "Deinterlace", kDeinterlaceNames, s.Deinterlace);
    const auto& d = s.DeinterlaceEx;
    const std::string dp = p + "DeinterlaceEx.";
    PutBool(out, dp + "Enabled", d.Enabled);
    PutInt(out, dp + "FrameRate1", d.FrameRate1);
    PutInt(out, dp + "FrameRate2", d.FrameRate2);
    PutBool(out, dp + "AutoProcess", d.AutoProcess);
    PutEnum(out, dp + "AutoType", kAutoTypeNames, d.AutoType);
    PutEnum(out, dp + "AutoDeinterlaceType", kAutoDeinterlaceNames, d.AutoDeinterlaceType);
    PutEnum(out, dp + "AutoForceDeinterlaceType", kDeinterlaceNames, d.AutoForceDeinterlaceType);
    PutInt(out, dp + "AutoDeinterlaceThreshold", d.AutoDeinterlaceThreshold);
    // The list is stored in the byte form WriteList gives and goes back through ReadList, while
    // Cache is copied byte for byte. Neither has a length in front; the size of the binary value
    // is the length.
    const std::vector<uint8_t> list = d.WriteList();
    PutBinary(out, dp + "List", list.data(), list.size());
    PutBinary(out, dp + "Cache", d.Cache.data(), d.Cache.size());
    const auto& c = s.Clipping;
    const std::string cp = p + "Clipping.";
    PutBool(out, cp + "Enabled", c.Enabled);
    PutInt(out, cp + "Left", c.Left);
    PutInt(out, cp + "Right", c.Right);
    PutInt(out, cp + "Top", c.Top);
    PutInt(out, cp + "Bottom", c.Bottom);
    PutBool(out, cp + "LeftMask", c.LeftMask);
    PutBool(out, cp + "RightMask", c.RightMask);
    PutBool(out, cp + "TopMask", c.TopMask);
    PutBool(out, cp + "BottomMask", c.BottomMask);
    PutBool(out, p + "EnableGhostReduction", s.EnableGhostReduction);
    // The name has no closing dot because ghost reduction is one collection property. Colour
    // correction, in the next call, is a group of dotted names and so passes its prefix with a
    // dot.
    WriteGhosts(s.GhostReduction, p + "GhostReduction", out);
    WriteColor(s.ColorCorrection, p + "ColorCorrection.", out);
    PutBool(out, p + "EnableForceIPict", s.EnableForceIPict);
    TStreamValue force;
    force.Type = vaCollection;
    // The pictures are written in the order of the list even when EnableForceIPict is false, so
    // turning the feature off does not discard them.
    for (int i = 0; i < s.ForceIPict.Count(); ++i)
        force.Items.push_back(WriteForceIPictItem(s.ForceIPict.Items(i)));
    out.push_back({p + "ForceIPict", std::move(force)});
    PutBool(out, p + "AutoForceIPict", s.AutoForceIPict);
    PutBool(out, p + "AutoForceIPict_NewGroupMode", s.AutoForceIPict_NewGroupMode);
    PutBool(out, p + "Enable32Pulldown", s.Enable32Pulldown);
    PutBool(out, p + "NoConvertFrameRate", s.NoConvertFrameRate);
}

// Takes one property, its name already without "Video.", and returns whether it was used. Lookup
// is by name, so the order of properties in a file does not matter, and one that is absent leaves
// the default.
bool ReadVideo(TMPEGEncodeJob_Source_Video& s, std::string_view n, const TStreamValue& v) {
    std::string_view rest;
    if (Is(n, "SourceFileName")) return GetStr(v, s.SourceFileName);
    if (HasPrefix(n, "SourceRange.", rest)) return ReadRange(s.SourceRange, rest, v);
    if (Is(n, "InterlaceImage")) return GetBool(v, s.InterlaceImage);
    if (Is(n, "TopFieldFirst")) return GetBool(v, s.TopFieldFirst);
    if (Is(n, "AspectRatio")) return GetInt(v, s.AspectRatio);
    // Once the prefix matches, the answer is settled inside the block: an unknown name under
    // "ImageArrange." returns false at once instead of being compared with the names below. The
    // other dotted groups work the same way.
    if (HasPrefix(n, "ImageArrange.", rest)) {
        auto& a = s.ImageArrange;
        if (Is(rest, "ArrangeType")) return GetEnum(v, kArrangeNames, a.ArrangeType);
        if (Is(rest, "Width")) return GetInt(v, a.Width);
        if (Is(rest, "Height")) return GetInt(v, a.Height);
        if (Is(rest, "FillColor")) return GetInt(v, a.FillColor);
        return false;
    }
    if (Is(n, "EnableNoiseReduction")) return GetBool(v, s.EnableNoiseReduction);
    if (Is(n, "NoiseReduction")) return GetInt(v, s.NoiseReduction);
    if (Is(n, "NoiseReductionRange")) return GetInt(v, s.NoiseReductionRange);
    if (Is(n, "NoiseReduction3D")) return GetInt(v, s.NoiseReduction3D);
    if (Is(n, "NoiseReduction3DHiCQ")) return GetBool(v, s.NoiseReduction3DHiCQ);
    if (Is(n, "EnableEdgePower")) return GetBool(v, s.EnableEdgePower);
    if (Is(n, "EdgePowerX")) return GetInt(v, s.EdgePowerX);
    if (Is(n, "EdgePowerY")) return GetInt(v, s.EdgePowerY);
    if (Is(n, "EdgePowerField")) return GetBool(v, s.EdgePowerField);
    if (Is(n, "EnableDeinterlace")) return GetBool(v, s.EnableDeinterlace);
    if (Is(n, "Deinterlace")) return GetEnum(v, kDeinterlaceNames, s.Deinterlace);
    // Older files kept these beside the list.
    if (Is(n, "EnableDeinterlaceEx")) return GetBool(v, s.DeinterlaceEx.Enabled);
    if (Is(n, "DeinterlaceEx_FrameRate1")) return GetInt(v, s.DeinterlaceEx.FrameRate1);
    if (Is(n, "DeinterlaceEx_FrameRate2")) return GetInt(v, s.DeinterlaceEx.FrameRate2);
    // The dot is part of the prefix, so the underscore names above cannot match here. Both
    // spellings fill the same fields; if a file held both, the later property would win.
    if (HasPrefix(n, "DeinterlaceEx.", rest)) {
        auto& d = s.DeinterlaceEx;
        if (Is(rest, "Enabled")) return GetBool(v, d.Enabled);
        if (Is(rest, "FrameRate1")) return GetInt(v, d.FrameRate1);
        if (Is(rest, "FrameRate2")) return GetInt(v, d.FrameRate2);
        if (Is(rest, "AutoProcess")) return GetBool(v, d.AutoProcess);
        if (Is(rest, "AutoType")) return GetEnum(v, kAutoTypeNames, d.AutoType);
        if (Is(rest, "AutoDeinterlaceType"))
            return GetEnum(v, kAutoDeinterlaceNames, d.AutoDeinterlaceType);
        if (Is(rest, "AutoForceDeinterlaceType"))
            return GetEnum(v, kDeinterlaceNames, d.AutoForceDeinterlaceType);
        if (Is(rest, "AutoDeinterlaceThreshold")) return GetInt(v, d.AutoDeinterlaceThreshold);
        // The two names left, List and Cache, are both binary, so one test serves them; it must
        // come before the text is viewed as raw bytes.
        if (v.Type != vaBinary) return false;
        const auto* bytes = reinterpret_cast<const uint8_t*>(v.Text.data());
        if (Is(rest, "List")) {
            // A damaged list raises: the load fails rather than keep a list that lies.
            d.ReadList(std::span<const uint8_t>(bytes, v.Text.size()));
            return true;
        }
        if (Is(rest, "Cache")) {
            // Taken over as it is, at any length; an empty value empties the cache.
            d.Cache.assign(bytes, bytes + v.Text.size());
            return true;
        }
        return false;
    }
    if (HasPrefix(n, "Clipping.", rest)) {
        auto& c = s.Clipping;
        if (Is(rest, "Enabled")) return GetBool(v, c.Enabled);
        if (Is(rest, "Left")) return GetInt(v, c.Left);
        if (Is(rest, "Right")) return GetInt(v, c.Right);
        if (Is(rest, "Top")) return GetInt(v, c.Top);
        if (Is(rest, "Bottom")) return GetInt(v, c.Bottom);
        if (Is(rest, "LeftMask")) return GetBool(v, c.LeftMask);
        if (Is(rest, "RightMask")) return GetBool(v, c.RightMask);
        if (Is(rest, "TopMask")) return GetBool(v, c.TopMask);
        if (Is(rest, "BottomMask")) return GetBool(v, c.BottomMask);
        return false;
    }
    if (Is(n, "EnableGhostReduction")) return GetBool(v, s.EnableGhostReduction);
    if (Is(n, "GhostReduction")) return ReadGhosts(s.GhostReduction, v);
    if (HasPrefix(n, "ColorCorrection.", rest)) return ReadColor(s.ColorCorrection, rest, v);
    if (Is(n, "EnableForceIPict")) return GetBool(v, s.EnableForceIPict);
    if (Is(n, "ForceIPict")) {
        if (v.Type != vaCollection) return false;
        // Emptied after the type test, so that the loaded pictures replace the list instead of
        // being added to it.
        s.ForceIPict.Clear();
        for (const TStreamItem& item : v.Items) {
            // Each item starts with the defaults Add gives it, and those stay for the properties
            // WriteForceIPictItem leaves out.
            auto& e = s.ForceIPict.Add();
            for (const TStreamProperty& p : item.Properties) ReadForceIPictItem(e, p.Name, p.Value);
        }
        return true;
    }
    if (Is(n, "AutoForceIPict")) return GetBool(v, s.AutoForceIPict);
    if (Is(n, "AutoForceIPict_NewGroupMode")) return GetBool(v, s.AutoForceIPict_NewGroupMode);
    if (Is(n, "Enable32Pulldown")) return GetBool(v, s.Enable32Pulldown);
    if (Is(n, "NoConvertFrameRate")) return GetBool(v, s.NoConvertFrameRate);
    return false;
}

void WriteAudio(const TMPEGEncodeJob_Source_Audio& a, const std::string& p, Props& out) {
    PutStr(out, p + "SourceFileName", a.SourceFileName);
    // The audio range is separate from the video range of the same source, with the same property
    // names under another prefix.
    WriteRange(a.SourceRange, p + "SourceRange.", out);
    const auto& e = a.Effect;
    const std::string ep = p + "Effect.";
    PutBool(out, ep + "Enabled", e.Enabled);
    PutBool(out, ep + "EnableVolume", e.EnableVolume);
    if (e.Volume != 0) PutFloat(out, ep + "Volume", e.Volume);
    PutBool(out, ep + "EnableFadeIn", e.EnableFadeIn);
    PutInt(out, ep + "FadeInTime", e.FadeInTime);
    PutBool(out, ep + "EnableFadeOut", e.EnableFadeOut);
    PutInt(out, ep + "FadeOutTime", e.FadeOutTime);
}

bool ReadAudio(TMPEGEncodeJob_Source_Audio& a, std::string_view n, const TStreamValue& v) {
    std::string_view rest;
    if (Is(n, "SourceFileName")) return GetStr(v, a.SourceFileName);
    if (HasPrefix(n, "SourceRange.", rest)) return ReadRange(a.SourceRange, rest, v);
    // Unlike the groups in ReadVideo this block has no return of its own for unknown names; they
    // fall through to the false at the end, with the same result.
    if (HasPrefix(n, "Effect.", rest)) {
        auto& e = a.Effect;
        if (Is(rest, "Enabled")) return GetBool(v, e.Enabled);
        if (Is(rest, "EnableVolume")) return GetBool(v, e.EnableVolume);
        if (Is(rest, "Volume")) return GetFloat(v, e.Volume);
        if (Is(rest, "EnableFadeIn")) return GetBool(v, e.EnableFadeIn);
        if (Is(rest, "FadeInTime")) return GetInt(v, e.FadeInTime);
        if (Is(rest, "EnableFadeOut")) return GetBool(v, e.EnableFadeOut);
        if (Is(rest, "FadeOutTime")) return GetInt(v, e.FadeOutTime);
    }
    return false;
}

void ReadJobResource(TStream& stream, TMPEGEncodeJob& job) {
    // The header must be read first: it stands before the object in the stream, and its DataSize
    // tells ReadBinaryObject how many bytes belong to the object. The job is changed only after
    // the whole object has been read into memory.
    const TResourceHeader header = ReadResHeader(stream);
    ReadEncodeJobStreamObject(ReadBinaryObject(stream, header.DataSize), job);
}

}  // namespace

// Appends to out without clearing it, and puts prefix in front of the names at the top level;
// EncodeJobToStreamObject passes "Job.". The prefix does not reach into the source items, whose
// names begin with "Video." and "Audio.".
void WriteEncodeJobProperties(const TMPEGEncodeJob& job, std::string_view prefix, Props& out) {
    const std::string p(prefix);
    WriteMPEGConfigProperties(job.MPEG(), p + "MPEG.", out);
    TStreamValue sources;
    // The list is one collection with an item for each source, the picture and sound settings side
    // by side in that item, told apart by their prefixes.
    sources.Type = vaCollection;
    for (const auto& s : job.SourceList) {
        TStreamItem item;
        WriteVideo(s.Video, "Video.", item.Properties);
        WriteAudio(s.Audio, "Audio.", item.Properties);
        sources.Items.push_back(std::move(item));
    }
    out.push_back({p + "SourceList", std::move(sources)});
    PutStr(out, p + "OutputFileName", job.OutputFileName);
    PutEnum(out, p + "OutputFileType", kOutputFileTypeNames, job.OutputFileType);
    // The settings of the AVI, WAVE and graphic outputs are written whatever OutputFileType says,
    // so a project keeps them when it is switched from one kind to another.
    const auto& avi = job.OutputConfig_AVI;
    const std::string ap = p + "OutputConfig_AVI.";
    PutStr(out, ap + "OutputFileName", avi.OutputFileName);
    PutBool(out, ap + "EnableVideo", avi.EnableVideo);
    PutInt(out, ap + "VideoCodecHandler", avi.VideoCodecHandler);
    PutInt(out, ap + "VideoKeyFrameRate", avi.VideoKeyFrameRate);
    PutInt(out, ap + "VideoDataRate", avi.VideoDataRate);
    PutInt(out, ap + "VideoQuality", avi.VideoQuality);
    PutBool(out, ap + "VideoEnableForceKeyFrame", avi.VideoEnableForceKeyFrame);
    PutBool(out, ap + "VideoEnableForceCopyFrame", avi.VideoEnableForceCopyFrame);
    PutBool(out, ap + "EnableAudio", avi.EnableAudio);
    PutInt(out, ap + "InterleaveFrames", avi.InterleaveFrames);
    // Codec settings and wave formats vary in length and go out as length-prefixed blocks. An
    // empty one still produces a property, unlike an empty string.
    PutBlock(out, ap + "VideoCodecConfig", avi.VideoCodecConfig);
    PutBlock(out, ap + "AudioFormat", avi.AudioFormat);
    PutStr(out, p + "OutputConfig_Wave.OutputFileName", job.OutputConfig_Wave.OutputFileName);
    PutBlock(out, p + "OutputConfig_Wave.Format", job.OutputConfig_Wave.Format);
    const auto& g = job.OutputConfig_Graphic;
    PutEnum(out, p + "OutputConfig_Graphic.OutputType", kGraphicTypeNames, g.OutputType);
    PutStr(out, p + "OutputConfig_Graphic.OutputFileName", g.OutputFileName);
    PutInt(out, p + "OutputConfig_Graphic.JPEGCompressionQuality", g.JPEGCompressionQuality);
}

// Takes one property, its name already without "Job.", and hands it to the reader of its group.
// True means it was used; false, that the name is unknown or the value did not fit, in which case
// the field concerned keeps its value.
bool ReadEncodeJobProperty(TMPEGEncodeJob& job, std::string_view n, const TStreamValue& v) {
    std::string_view rest;
    if (HasPrefix(n, "MPEG.", rest)) return ReadMPEGConfigProperty(job.MPEG(), rest, v);
    if (Is(n, "SourceList")) {
        if (v.Type != vaCollection) return false;
        // The file's sources replace those in the job. A new source starts with defaults, so an
        // item holding just "Video." properties still gets a complete audio part.
        job.SourceList.clear();
        for (const TStreamItem& item : v.Items) {
            auto& s = job.SourceList.emplace_back();
            for (const TStreamProperty& p : item.Properties) {
                std::string_view r;
                // The answers are ignored on purpose of the loop's tolerance: a property that
                // cannot be read costs that one setting, not the source. SourceList itself counts
                // as read once it is a collection.
                if (HasPrefix(p.Name, "Video.", r)) ReadVideo(s.Video, r, p.Value);
                else if (HasPrefix(p.Name, "Audio.", r)) ReadAudio(s.Audio, r, p.Value);
            }
        }
        return true;
    }
    if (Is(n, "OutputFileName")) return GetStr(v, job.OutputFileName);
    if (Is(n, "OutputFileType")) return GetEnum(v, kOutputFileTypeNames, job.OutputFileType);
    if (HasPrefix(n, "OutputConfig_AVI.", rest)) {
        auto& a = job.OutputConfig_AVI;
        if (Is(rest, "OutputFileName")) return GetStr(v, a.OutputFileName);
        if (Is(rest, "EnableVideo")) return GetBool(v, a.EnableVideo);
        if (Is(rest, "VideoCodecHandler")) return GetInt(v, a.VideoCodecHandler);
        if (Is(rest, "VideoKeyFrameRate")) return GetInt(v, a.VideoKeyFrameRate);
        if (Is(rest, "VideoDataRate")) return GetInt(v, a.VideoDataRate);
        if (Is(rest, "VideoQuality")) return GetInt(v, a.VideoQuality);
        if (Is(rest, "VideoEnableForceKeyFrame")) return GetBool(v, a.VideoEnableForceKeyFrame);
        if (Is(rest, "VideoEnableForceCopyFrame")) return GetBool(v, a.VideoEnableForceCopyFrame);
        if (Is(rest, "EnableAudio")) return GetBool(v, a.EnableAudio);
        if (Is(rest, "InterleaveFrames")) return GetInt(v, a.InterleaveFrames);
        if (Is(rest, "VideoCodecConfig")) return GetBlock(v, a.VideoCodecConfig);
        if (Is(rest, "AudioFormat")) return GetBlock(v, a.AudioFormat);
        return false;
    }
    if (HasPrefix(n, "OutputConfig_Wave.", rest)) {
        if (Is(rest, "OutputFileName")) return GetStr(v, job.OutputConfig_Wave.OutputFileName);
        if (Is(rest, "Format")) return GetBlock(v, job.OutputConfig_Wave.Format);
        return false;
    }
    if (HasPrefix(n, "OutputConfig_Graphic.", rest)) {
        auto& g = job.OutputConfig_Graphic;
        if (Is(rest, "OutputType")) return GetEnum(v, kGraphicTypeNames, g.OutputType);
        if (Is(rest, "OutputFileName")) return GetStr(v, g.OutputFileName);
        if (Is(rest, "JPEGCompressionQuality")) return GetInt(v, g.JPEGCompressionQuality);
    }
    return false;
}

TStreamObject EncodeJobToStreamObject(const TMPEGEncodeJob& job) {
    TStreamObject root;
    // The same name is given to CheckComponentFileHeader on loading, so both sides have to use
    // this constant.
    root.ClassName = std::string(kEncodeJobFileClassName);
    WriteEncodeJobProperties(job, "Job.", root.Properties);
    return root;
}

// Does not reset the job first: a property absent from root leaves the job's value as it was. For
// an exact copy of a file the job has to be fresh, as in LoadEncodeJobFromStream.
void ReadEncodeJobStreamObject(const TStreamObject& root, TMPEGEncodeJob& job) {
    for (const TStreamProperty& p : root.Properties) {
        std::string_view rest;
        // Properties outside "Job." are skipped and refused ones are ignored, so a project with
        // settings unknown here still loads with the rest.
        if (HasPrefix(p.Name, "Job.", rest)) ReadEncodeJobProperty(job, rest, p.Value);
    }
}

void LoadEncodeJobFromStream(TMPEGEncodeJob& job, TStream& stream) {
    // Both attempts begin from this position and not from 0, so a project may start in the middle
    // of a stream.
    const int64_t start = stream.Position();
    // Stands outside the try, so an error raised here goes to the caller and does not start the
    // text attempt.
    CheckComponentFileHeader(stream, kEncodeJobResourceName, kEncodeJobFileClassName);
    // Reading goes into a separate job, and the caller's job is touched only by Assign at the end.
    // If both forms fail, the exception leaves job as it was.
    TMPEGEncodeJob loaded;
    try {
        ReadJobResource(stream, loaded);
    } catch (const Exception&) {
        // Not a binary project: the text form, converted.
        stream.SetPosition(start);
        // The failed binary read may already have set some properties, and these would show
        // through wherever the text leaves a setting out.
        loaded.Reset();
        TTempFileStream binary;
        // The text is turned into the same binary resource a saved project has, so one reader
        // serves both forms. An error in this conversion or in the second read goes to the caller.
        ObjectTextToResource(stream, binary, kEncodeJobResourceName);
        // Writing has left the position at the end; the reader has to start at the resource
        // header.
        binary.SetPosition(0);
        ReadJobResource(binary, loaded);
    }
    // After a load the job has at least one source, with default settings if the file listed none,
    // so callers may use the first one without a test.
    if (loaded.SourceList.empty()) loaded.SourceList.emplace_back();
    job.Assign(loaded);
}

void LoadEncodeJobFromFile(TMPEGEncodeJob& job, const std::string& fileName) {
    // While the project is read, other programs may open it for reading but not for writing, so
    // the file cannot change between the binary attempt and the text attempt. It is closed when
    // the function ends, also by an exception.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadEncodeJobFromStream(job, stream);
}

// Writes from the stream's current position and leaves it after the data; rewinding is up to the
// caller.
void SaveEncodeJobToStream(const TMPEGEncodeJob& job, TStream& stream, bool textForm) {
    const TStreamObject root = EncodeJobToStreamObject(job);
    if (!textForm) {
        WriteObjectResource(stream, kEncodeJobResourceName, root);
        return;
    }
    // The text form is made from the binary resource and not directly from the job, so both forms
    // hold the same properties. The resource goes to a temporary stream, which has to be rewound
    // before the conversion reads it.
    TTempFileStream binary;
    WriteObjectResource(binary, kEncodeJobResourceName, root);
    binary.SetPosition(0);
    ObjectResourceToText(binary, stream);
}

void SaveEncodeJobToFile(const TMPEGEncodeJob& job, const std::string& fileName, bool textForm) {
    // The project is built in memory first. If writing a property or converting to text raises,
    // the file on disk has not been opened yet and an earlier project under that name is still
    // whole.
    TMemoryStream bytes;
    SaveEncodeJobToStream(job, bytes, textForm);
    std::string sameFile;
    // This has to come before the file is created, because fmCreate empties an existing file at
    // once. On refusal the check's own text, returned in sameFile, completes the error message.
    if (!CheckOutputNotOpenInput(fileName, &sameFile))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + sameFile);
    TFileStream out(fileName, fmCreate);
    bytes.SaveToStream(out);
}
