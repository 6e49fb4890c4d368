/*
 * Builds the constant tables that describe each settings class to the streaming code, one row per
 * stored field. A row carries the stored name, the kind, the default and small accessor functions,
 * so code that walks a table can read and write fields without naming them. Enumeration rows point
 * to a list of identifiers, object rows fetch an owned part that has its own table, and collection
 * rows point to a record that hides the vector's type. The functions at the end hand the tables
 * out as spans, the arrays themselves being local to this file.
 */
#include "Library/config/MPEGConfigProperties.h"

namespace {

// Each list here is indexed by the ordinal of its enumeration, so position is meaning: inserting
// or swapping a name makes stored identifiers read back as another value. New names belong at the
// place their ordinal gives them.
constexpr const char* kOutputStreamTypeNames[] = {
    "MPEG_OutputStreamType_VideoOnly",        "MPEG_OutputStreamType_AudioOnly",
    "MPEG_OutputStreamType_VideoAudio",       "MPEG_OutputStreamType_System_VideoOnly",
    "MPEG_OutputStreamType_System_AudioOnly", "MPEG_OutputStreamType_System_VideoAudio"};
// The same ordinals index kMedia in MPEGConfigTexts.cpp, so both lists must grow together; an
// ordinal past the end of kMedia is shown there as the unknown medium.
constexpr const char* kTargetMediaTypeNames[] = {
    "MPEGConfig_TargetMediaType_Unknown",  "MPEGConfig_TargetMediaType_CD_650MB",
    "MPEGConfig_TargetMediaType_CD_700MB", "MPEGConfig_TargetMediaType_CD_800MB",
    "MPEGConfig_TargetMediaType_CD_74min", "MPEGConfig_TargetMediaType_CD_80min",
    "MPEGConfig_TargetMediaType_DVD_47GB", "MPEGConfig_TargetMediaType_DVD_85GB"};
constexpr const char* kVideoStreamTypeNames[] = {"MPEGVideoEncoder_StreamType_MPEG1",
                                                 "MPEGVideoEncoder_StreamType_MPEG2"};
// Progressive stands at ordinal 0, which is what an item of the size list holds when it has just
// been added and zeroed.
constexpr const char* kVideoEncodeModeNames[] = {
    "MPEGVideoEncoder_VideoEncodeMode_Progressive", "MPEGVideoEncoder_VideoEncodeMode_Interlace",
    "MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown",
    "MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown"};
// GetConfigSummary has a case for each of these seven modes. A mode added here needs one there
// too, or the summary shows no rate for it.
constexpr const char* kRateControlModeNames[] = {
    "MPEGVideoEncoder_RateControlMode_CBR",          "MPEGVideoEncoder_RateControlMode_VBR_2PASS",
    "MPEGVideoEncoder_RateControlMode_VBR_Manual",   "MPEGVideoEncoder_RateControlMode_VBR_Auto",
    "MPEGVideoEncoder_RateControlMode_CQ",           "MPEGVideoEncoder_RateControlMode_Realtime_CBR",
    "MPEGVideoEncoder_RateControlMode_Realtime_CQ"};
constexpr const char* kMultipassVBRAlgorithmNames[] = {
    "MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS",
    "MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ"};
constexpr const char* kMotionSearchSpeedNames[] = {
    "MPEGVideoEncoder_MotionSearchSpeed_Fast",
    "MPEGVideoEncoder_MotionSearchSpeed_FastWide",
    "MPEGVideoEncoder_MotionSearchSpeed_Normal",
    "MPEGVideoEncoder_MotionSearchSpeed_Slow",
    "MPEGVideoEncoder_MotionSearchSpeed_HighCQ",
    "MPEGVideoEncoder_MotionSearchSpeed_MotionEstimate",
    "MPEGVideoEncoder_MotionSearchSpeed_TelescopicSearch",
    "MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch"};
// The three layers must stay at ordinals 0 to 2, because the summary text computes the layer
// number as ordinal plus one: Layer2 is 1 and is shown as "Layer-2".
constexpr const char* kAudioStreamTypeNames[] = {
    "MPEGAudioEncoder_StreamType_MPEG1_Layer1", "MPEGAudioEncoder_StreamType_MPEG1_Layer2",
    "MPEGAudioEncoder_StreamType_MPEG1_Layer3", "MPEGAudioEncoder_StreamType_Dolby_AC3",
    "MPEGAudioEncoder_StreamType_LinearPCM"};
// GetWizardDescription tests these by number: 1 to 4 and 8 are described as MPEG-1, 5 to 7 as
// MPEG-2. The still picture type is MPEG-1 but sits last, at 8, so a simple range does not cover
// the MPEG-1 types.
constexpr const char* kSystemStreamTypeNames[] = {
    "MPEGSystemEncoder_StreamType_ElementaryStream",
    "MPEGSystemEncoder_StreamType_MPEG1",
    "MPEGSystemEncoder_StreamType_MPEG1_VBR",
    "MPEGSystemEncoder_StreamType_MPEG1_VideoCD",
    "MPEGSystemEncoder_StreamType_MPEG1_VideoCD_Illegal",
    "MPEGSystemEncoder_StreamType_MPEG2_Program",
    "MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR",
    "MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB",
    "MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture"};

}  // namespace

// A namespace-level const is private to its file unless declared extern first, so the extern lines
// in the header are what let other files link to these. The span takes its length from the array,
// so no count has to be kept in step with the names.
const TConfigEnumType kOutputStreamTypeEnum{"TMPEGConfig_OutputStreamType", kOutputStreamTypeNames};
const TConfigEnumType kTargetMediaTypeEnum{"TMPEGConfig_TargetMediaType", kTargetMediaTypeNames};
const TConfigEnumType kVideoStreamTypeEnum{"TMPEGVideoEncoder_StreamType", kVideoStreamTypeNames};
const TConfigEnumType kVideoEncodeModeEnum{"TMPEGVideoEncoder_VideoEncodeMode",
                                           kVideoEncodeModeNames};
const TConfigEnumType kRateControlModeEnum{"TMPEGVideoEncoder_RateControlMode",
                                           kRateControlModeNames};
const TConfigEnumType kMultipassVBRAlgorithmEnum{"TMPEGVideoEncoder_MultipassVBRAlgorithm",
                                                 kMultipassVBRAlgorithmNames};
const TConfigEnumType kMotionSearchSpeedEnum{"TMPEGVideoEncoder_MotionSearchSpeed",
                                             kMotionSearchSpeedNames};
const TConfigEnumType kAudioStreamTypeEnum{"TMPEGAudioEncoder_StreamType", kAudioStreamTypeNames};
const TConfigEnumType kSystemStreamTypeEnum{"TMPEGSystemEncoder_StreamType",
                                            kSystemStreamTypeNames};

// Rows of the tables. Each makes a captureless accessor pair for one field.
#define VR_ORD(C, F, K, D, E)                                                              \
    TConfigProperty<C> {                                                                   \
        #F, TConfigPropertyKind::K, TConfigStoredRule::Always, D, E,                       \
            [](const C& o) -> int64_t { return static_cast<int64_t>(o.F); },               \
            [](C& o, int64_t v) { o.F = static_cast<decltype(o.F)>(v); }, nullptr, nullptr, \
            nullptr, nullptr                                                               \
    }
// VR_ORD makes the stored name from the field identifier with #F, so renaming a field in its class
// also changes the name in saved files. Its accessors carry every ordinal as int64_t, and the
// setter casts back with decltype, so the same row form fits fields of different integer, Boolean
// and enumeration types.
#define VR_INT(C, F, D) VR_ORD(C, F, Integer, D, nullptr)
#define VR_BOOL(C, F, D) VR_ORD(C, F, Boolean, D, nullptr)
// Takes the enumeration record by its plain name and stores its address, so the record must have
// static storage.
#define VR_ENUM(C, F, D, E) VR_ORD(C, F, Enumeration, D, &E)
// Pastes _ReadOnly onto the field name, so VR_LOCK(V, Width) gives a Boolean row named
// "Width_ReadOnly" with default 0. The class must have a field of exactly that name or the row
// does not compile.
#define VR_LOCK(C, F) VR_BOOL(C, F##_ReadOnly, 0)
// Strings use the string accessor pair and leave the ordinal pair null, so code that walks a table
// must look at Kind before it calls an accessor.
#define VR_STR(C, F)                                                                     \
    TConfigProperty<C> {                                                                 \
        #F, TConfigPropertyKind::String, TConfigStoredRule::WhenNotEmpty, 0, nullptr,    \
            nullptr, nullptr, [](const C& o) -> AnsiString { return o.F; },             \
            [](C& o, const AnsiString& v) { o.F = v; }, nullptr, nullptr                 \
    }
// Here F is a member function, not a field: the row calls o.F() and passes on a reference to the
// owned object. There is no setter, so reading a stream fills the existing object in place.
#define VR_OBJ(C, F)                                                                        \
    TConfigProperty<C> {                                                                    \
        #F, TConfigPropertyKind::Object, TConfigStoredRule::AsPath, 0, nullptr, nullptr,    \
            nullptr, nullptr, nullptr,                                                      \
            [](C& o) -> TMPEGConfigPersistent& { return o.F(); }, nullptr                   \
    }
// Only the address of the access record is kept; counting, fetching, adding and clearing items all
// go through it.
#define VR_COLL(C, F, A)                                                                  \
    TConfigProperty<C> {                                                                  \
        #F, TConfigPropertyKind::Collection, TConfigStoredRule::AsItems, 0, nullptr,      \
            nullptr, nullptr, nullptr, nullptr, nullptr, &A                               \
    }

namespace {

// Making the vector member a template argument, not a parameter, leaves the lambdas with nothing
// to capture, and only captureless lambdas convert to the plain function pointers of
// TConfigCollectionAccess.
template <typename Owner, typename Item, std::vector<Item> Owner::*Member>
TConfigCollectionAccess MakeCollectionAccess(const char* itemClass) {
    // The void pointer is cast straight back to Owner, so callers must pass the address of the
    // Owner object itself, not of a base or of the enclosing settings. Item uses at(), which
    // throws std::out_of_range for a bad index; a negative one becomes a huge unsigned value and
    // throws as well. Add may reallocate the vector, so item pointers obtained earlier must not be
    // kept across it.
    return TConfigCollectionAccess{
        itemClass,
        [](const void* o) {
            return static_cast<int32_t>((static_cast<const Owner*>(o)->*Member).size());
        },
        [](void* o, int32_t i) -> void* { return &(static_cast<Owner*>(o)->*Member).at(i); },
        [](void* o) -> void* { return &(static_cast<Owner*>(o)->*Member).emplace_back(); },
        [](void* o) { (static_cast<Owner*>(o)->*Member).clear(); }};
}

using TList = TMPEGConfig_WizardAutoChooseList;
// The class name given as text must match the item type given as template argument, since the
// compiler cannot check one against the other.
const TConfigCollectionAccess kVideoSizeAccess =
    MakeCollectionAccess<TList, TMPEGConfig_WizardAutoChooseVideoSizeItem, &TList::VideoSize>(
        "TMPEGConfig_WizardAutoChooseVideoSizeItem");
const TConfigCollectionAccess kVideoGOPAccess =
    MakeCollectionAccess<TList, TMPEGConfig_WizardAutoChooseVideoGOPItem, &TList::VideoGOP>(
        "TMPEGConfig_WizardAutoChooseVideoGOPItem");

using C = TMPEGConfig;
// The top-level table. Video, Audio and System come last, so the plain fields of the settings
// precede the paths into the owned parts. Of the plain fields only OutputStreamType has a lock
// row.
const TConfigProperty<C> kConfigProperties[] = {
    VR_STR(C, Text),
    VR_STR(C, WizardCategoryName),
    VR_STR(C, WizardSubFormatName),
    VR_STR(C, WizardCaption),
    VR_STR(C, WizardDescription),
    VR_ENUM(C, WizardTargetMedia, MPEGConfig_TargetMediaType_Unknown, kTargetMediaTypeEnum),
    VR_BOOL(C, WizardAutoCalcVideoBitRate, 0),
    VR_OBJ(C, WizardAutoChooseList),
    VR_ENUM(C, OutputStreamType, MPEG_OutputStreamType_System_VideoAudio, kOutputStreamTypeEnum),
    VR_LOCK(C, OutputStreamType),
    VR_OBJ(C, Video),
    VR_OBJ(C, Audio),
    VR_OBJ(C, System),
};

using V = TMPEGVideoConfig;
// Most fields are followed directly by their lock row. The bit rates and quality settings that
// belong to one rate control mode have none; RateControlMode itself has. Rates are in bits per
// second: the default CBR_BitRate of 1150000 appears in the summary as 1150 kbps. The two
// quantizer matrices have only their lock flags here, because their contents are byte arrays and
// go through kVideoDefinedValues.
const TConfigProperty<V> kVideoProperties[] = {
    VR_ENUM(V, StreamType, MPEGVideoEncoder_StreamType_MPEG1, kVideoStreamTypeEnum),
    VR_LOCK(V, StreamType),
    VR_INT(V, Width, 352), VR_LOCK(V, Width),
    VR_INT(V, Height, 240), VR_LOCK(V, Height),
    VR_INT(V, YUVFormat, 1), VR_LOCK(V, YUVFormat),
    VR_INT(V, DC_prec, 0), VR_LOCK(V, DC_prec),
    VR_ENUM(V, VideoEncodeMode, MPEGVideoEncoder_VideoEncodeMode_Progressive,
            kVideoEncodeModeEnum),
    VR_LOCK(V, VideoEncodeMode),
    VR_INT(V, FrameRate, 4), VR_LOCK(V, FrameRate),
    VR_INT(V, AspectRatio, 12), VR_LOCK(V, AspectRatio),
    VR_ENUM(V, RateControlMode, MPEGVideoEncoder_RateControlMode_CBR, kRateControlModeEnum),
    VR_LOCK(V, RateControlMode),
    VR_INT(V, MaxBitRate, 0), VR_LOCK(V, MaxBitRate),
    VR_INT(V, MinBitRate, 0), VR_LOCK(V, MinBitRate),
    VR_INT(V, MinAvgBitRate, 0), VR_LOCK(V, MinAvgBitRate),
    VR_INT(V, CBR_BitRate, 1150000),
    VR_ENUM(V, VBR_MultipassVBRAlgorithm, MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS,
            kMultipassVBRAlgorithmEnum),
    VR_INT(V, VBR_AvgBitRate, 1150000),
    VR_INT(V, VBR_MaxBitRate, 3000000),
    VR_INT(V, VBR_MinBitRate, 300000),
    VR_INT(V, VBR_MaxPassCount, 2),
    VR_BOOL(V, VBR_EnablePadding, 0),
    VR_INT(V, MVBR_MaxBitRate, 3000000),
    VR_INT(V, MVBR_MinBitRate, 0),
    VR_BOOL(V, MVBR_EnablePadding, 0),
    VR_INT(V, AVBR_MaxBitRate, 3000000),
    VR_INT(V, AVBR_MinBitRate, 0),
    VR_BOOL(V, AVBR_EnablePadding, 0),
    VR_INT(V, CQ_MaxBitRate, 3000000),
    VR_INT(V, CQ_MinBitRate, 0),
    VR_BOOL(V, CQ_EnablePadding, 0),
    VR_INT(V, VBVBufferSize, 0), VR_LOCK(V, VBVBufferSize),
    VR_INT(V, GOP_SeqHeaderInterval, 0), VR_LOCK(V, GOP_SeqHeaderInterval),
    VR_INT(V, GOP_I_FrameCount, 1), VR_LOCK(V, GOP_I_FrameCount),
    VR_INT(V, GOP_P_FrameCount, 5), VR_LOCK(V, GOP_P_FrameCount),
    VR_INT(V, GOP_B_FrameCount, 2), VR_LOCK(V, GOP_B_FrameCount),
    VR_BOOL(V, GOP_BitStreamForEdit, 0), VR_LOCK(V, GOP_BitStreamForEdit),
    VR_INT(V, GOP_MaxFrameCount, 0), VR_LOCK(V, GOP_MaxFrameCount),
    VR_LOCK(V, QuantizeMatrix_Intra),
    VR_LOCK(V, QuantizeMatrix_NonIntra),
    VR_INT(V, Profile, 4), VR_LOCK(V, Profile),
    VR_INT(V, Level, 8), VR_LOCK(V, Level),
    VR_INT(V, VideoFormat, 2), VR_LOCK(V, VideoFormat),
    VR_INT(V, DisplayWidth, 0), VR_LOCK(V, DisplayWidth),
    VR_INT(V, DisplayHeight, 0), VR_LOCK(V, DisplayHeight),
    VR_ENUM(V, MotionSearchSpeed, MPEGVideoEncoder_MotionSearchSpeed_Normal,
            kMotionSearchSpeedEnum),
    VR_BOOL(V, MotionSearch_AlwaysHalfPel, 1),
    VR_BOOL(V, UseFloatDCT, 0),
    VR_BOOL(V, QuantizeMode, 0),
    VR_INT(V, QuantizeModeVal_Intra, 35),
    VR_INT(V, QuantizeModeVal_NonIntra, 35),
    VR_BOOL(V, YUVBasicYCbCr, 0),
};

// Size is 8 because the accessor returns a double pointer; a field of type float would not
// compile. This macro and the next use the alias V directly instead of taking a class argument, so
// they serve the video settings only.
#define VR_FLOAT(F, D) \
    TConfigDefinedValue<V> { #F, TConfigDefinedKind::Float, 8, D, nullptr, [](V& o) { return &o.F; } }
// The accessor yields the address of the first element and Size says how far to go, so the field
// must hold at least 64 contiguous bytes.
#define VR_BINARY(F) \
    TConfigDefinedValue<V> { #F, TConfigDefinedKind::Binary, 64, 0.0, [](V& o) { return &o.F[0]; }, nullptr }

// Quality values are real numbers, which the int64_t accessors of an ordinal row would cut to
// whole numbers, so they are listed here with the matrices.
const TConfigDefinedValue<V> kVideoDefinedValues[] = {
    VR_BINARY(QuantizeMatrix_Intra),
    VR_BINARY(QuantizeMatrix_NonIntra),
    VR_FLOAT(VBR_Quality_P, 0.0),
    VR_FLOAT(VBR_Quality_B, 20.0),
    VR_FLOAT(MVBR_Quality_P, 0.0),
    VR_FLOAT(MVBR_Quality_B, 20.0),
    VR_FLOAT(AVBR_Quality, 50.0),
    VR_FLOAT(CQ_Quality, 50.0),
    VR_FLOAT(CQ_Quality_P, 0.0),
    VR_FLOAT(CQ_Quality_B, 20.0),
};

// Names of the time before the encode mode was one property.
const TConfigLegacyProperty<V> kVideoLegacyProperties[] = {
    {"Interlace",
     [](V& o, bool v) {
         // Writes the mode for false as well as for true, so it replaces whatever an earlier name
         // in the stream has set.
         o.VideoEncodeMode = v ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                               : MPEGVideoEncoder_VideoEncodeMode_Progressive;
     }},
    {"Interlace_ReadOnly", [](V& o, bool v) { o.VideoEncodeMode_ReadOnly = v; }},
    {"PullDown32",
     [](V& o, bool v) {
         // Acts on true only, so a false value keeps the mode chosen by Interlace. Interlace false
         // followed by PullDown32 true ends as Progressive_32Pulldown; Interlace true followed by
         // PullDown32 false stays Interlace. In the reverse order Interlace would overwrite the
         // pulldown mode.
         if (v) o.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
     }},
    {"PullDown32_ReadOnly",
     [](V& o, bool v) {
         // Two old locks share one flag. This one can only switch it on, so a lock set by
         // Interlace_ReadOnly survives a false value here.
         if (v) o.VideoEncodeMode_ReadOnly = true;
     }},
};

using A = TMPEGAudioConfig;
// CantUseMono is the one setting of this table without a lock row. The default type, Layer2, has
// ordinal 1.
const TConfigProperty<A> kAudioProperties[] = {
    VR_ENUM(A, StreamType, MPEGAudioEncoder_StreamType_MPEG1_Layer2, kAudioStreamTypeEnum),
    VR_LOCK(A, StreamType),
    VR_INT(A, SamplingFrequency, 44100), VR_LOCK(A, SamplingFrequency),
    VR_INT(A, ChannelMode, 0), VR_LOCK(A, ChannelMode),
    VR_BOOL(A, CantUseMono, 0),
    VR_INT(A, BitRate, 192000), VR_LOCK(A, BitRate),
    VR_BOOL(A, CalcCRC, 0), VR_LOCK(A, CalcCRC),
    VR_BOOL(A, OriginalFlag, 0), VR_LOCK(A, OriginalFlag),
    VR_BOOL(A, CopyrightFlag, 0), VR_LOCK(A, CopyrightFlag),
    VR_BOOL(A, PrivateFlag, 0), VR_LOCK(A, PrivateFlag),
    VR_INT(A, EmphasisType, 0), VR_LOCK(A, EmphasisType),
};

using S = TMPEGSystemConfig;
// EnableCommentText is written even when CommentText is empty and therefore left out of the
// stream.
const TConfigProperty<S> kSystemProperties[] = {
    VR_ENUM(S, StreamType, MPEGSystemEncoder_StreamType_MPEG1, kSystemStreamTypeEnum),
    VR_LOCK(S, StreamType),
    VR_BOOL(S, EnableCommentText, 0),
    VR_STR(S, CommentText),
};

// Each enable flag precedes its list and is independent of it, so a list can be stored with items
// while its flag is off.
const TConfigProperty<TList> kAutoChooseProperties[] = {
    VR_BOOL(TList, EnableVideoSize, 0),
    VR_COLL(TList, VideoSize, kVideoSizeAccess),
    VR_BOOL(TList, EnableVideoGOP, 0),
    VR_COLL(TList, VideoGOP, kVideoGOPAccess),
};

using SI = TMPEGConfig_WizardAutoChooseVideoSizeItem;
// The defaults are all zero, in line with the zeroed item that Add appends, so a field absent from
// a stored item reads as its default. Item fields have no lock rows.
const TConfigProperty<SI> kVideoSizeItemProperties[] = {
    VR_INT(SI, MinVideoBitRate, 0),
    VR_INT(SI, Width, 0),
    VR_INT(SI, Height, 0),
    VR_ENUM(SI, VideoEncodeMode, MPEGVideoEncoder_VideoEncodeMode_Progressive,
            kVideoEncodeModeEnum),
    VR_INT(SI, FrameRate, 0),
    VR_INT(SI, AspectRatio, 0),
};

using GI = TMPEGConfig_WizardAutoChooseVideoGOPItem;
// Here the frame counts default to 0, unlike the 1, 5 and 2 of the video table, because they
// describe a list entry and not the active settings.
const TConfigProperty<GI> kVideoGOPItemProperties[] = {
    VR_INT(GI, MinVideoBitRate, 0),
    VR_INT(GI, GOP_I_FrameCount, 0),
    VR_INT(GI, GOP_P_FrameCount, 0),
    VR_INT(GI, GOP_B_FrameCount, 0),
};

}  // namespace

// The spans returned from here on view arrays with static storage, so callers may keep them for
// the life of the program and need not copy them.
std::span<const TConfigProperty<TMPEGConfig>> MPEGConfigProperties() { return kConfigProperties; }
std::span<const TConfigProperty<TMPEGVideoConfig>> MPEGVideoConfigProperties() {
    return kVideoProperties;
}
std::span<const TConfigProperty<TMPEGAudioConfig>> MPEGAudioConfigProperties() {
    return kAudioProperties;
}
std::span<const TConfigProperty<TMPEGSystemConfig>> MPEGSystemConfigProperties() {
    return kSystemProperties;
}
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseList>> WizardAutoChooseListProperties() {
    return kAutoChooseProperties;
}
// The item tables are reached through the class name in the access record, so a new item type
// needs a record, a table and a function of this kind together.
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoSizeItem>>
WizardAutoChooseVideoSizeItemProperties() {
    return kVideoSizeItemProperties;
}
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoGOPItem>>
WizardAutoChooseVideoGOPItemProperties() {
    return kVideoGOPItemProperties;
}
// Kept apart from the published rows because the row type differs: these give direct pointers into
// the object, so a reader writes through them without a setter.
std::span<const TConfigDefinedValue<TMPEGVideoConfig>> MPEGVideoConfigDefinedValues() {
    return kVideoDefinedValues;
}
// For reading only. Rows are applied one at a time as their names turn up, so the result follows
// the order in the stream, not the order of this table.
std::span<const TConfigLegacyProperty<TMPEGVideoConfig>> MPEGVideoConfigLegacyProperties() {
    return kVideoLegacyProperties;
}
