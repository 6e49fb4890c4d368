/*
 * Turns error codes into message text and copies exceptions so that the copy can outlive the
 * handler that caught the original. For a code, MPEGErrorMessage picks a resource template through
 * kCodeTable and fills it from the arguments; the EMPEGError constructor does this before its base
 * class is built, so the object starts out with its final text. The clone functions work by
 * run-time class: wide exceptions copy themselves through their virtual Clone, and the rest are
 * mapped to a few plain classes.
 */
#include "Library/base/Exceptions.h"

#include <new>

#include "Library/base/WideText.h"

// LoadFailureMessage cuts the last four characters off these names, so they must keep a
// three-letter extension with its dot.
const char* const kVelquadLibraryName = "Velquad.dll";
const char* const kVeltrioLibraryName = "Veltrio.dll";

namespace {

// Resource numbers of the code table: 4000 plus the code's low byte.
VR_RESOURCESTRING(SIllegalSystemStream, 4013, u"Illegal MPEG system stream");
// The low byte of kIllegalVideoStream (0xD061300E) is $0E = 14, which gives 4014.
VR_RESOURCESTRING(SIllegalVideoStream, 4014, u"Illegal MPEG video stream");
VR_RESOURCESTRING(SIllegalAudioStream, 4015, u"Illegal MPEG audiostream");
VR_RESOURCESTRING(SIllegalDolbyStream, 4016, u"Illegal Dolby Digital stream");
VR_RESOURCESTRING(SMPEG2NotSupported, 4017, u"Encode to MPEG-2 is not supported.");
VR_RESOURCESTRING(SYUVFormatMPEG1, 4020,
    u"This YUV format cannot be used. \r\r> Only 4:2:0 for YUV format is accepted with MPEG-1.");
VR_RESOURCESTRING(SIllegalResolution, 4021,
    u"The resolution of the video is illegal.\r\r> The windows size needs to be set between 8x8 "
    u"and 4088x4088.\r> The width and height of window needs to be multiple of 8.");
VR_RESOURCESTRING(SIllegalVideoFormat, 4022, u"Illegal video format");
VR_RESOURCESTRING(SInvalidAspectRatio, 4023, u"Invalid aspect ratio");
VR_RESOURCESTRING(SInvalidFrameRate, 4024, u"Invalid framerate");
VR_RESOURCESTRING(SMPEG1Progressive, 4025, u"MPEG-1 can be encoded only in progressive mode.");
VR_RESOURCESTRING(SPulldownFrameRate, 4026,
    u"For encode mode, 3:2 pulldown when playback can not be used if the flame rate is not "
    u"23.976fps or 24fps.");
VR_RESOURCESTRING(SInversePulldownFrameRate, 4027,
    u"For encode mode, inverse 3:2 pulldown can not be used if the flame rate is not 29.97fps or "
    u"30fps.");
// Takes one integer, the bitrate in kbit/s.
VR_RESOURCESTRING(SBitrateTooHigh, 4028,
    u"The bitrate is too high. (%d kbit/s)\r\r> Bitrate must be less than 104 Mbits/s in "
    u"MPEG-1.\r> Bitrate must be less than 429 Gbits/s in MPEG-2.");
VR_RESOURCESTRING(SMaxBelowMin, 4029,
    u"The maximum bit rate should be larger than the minimum bit rate.");
// Takes seven arguments in this order: the size in KB, the MPEG version, the bitrate, the frame
// rate as a floating-point value, then the lowest, highest and recommended size in KB. The
// raiser's argument list has to match in order and type.
VR_RESOURCESTRING(SInvalidVBVSize, 4030,
    u"VBV buffer size is invalid. (%d KB)\r\r> VBV buffer size has to be multiple of 2KB.\r> For "
    u"MPEG-%d, %dKbits/s, %.5gfps, the rage needs to be set between %d KB and %d KB.(%d KB "
    u"recommended)\r");
VR_RESOURCESTRING(SDCPrecisionMPEG1, 4031,
    u"DC component precision setting is invalid.\r\r> For MPEG-1, DC component precision must be "
    u"8 bit.");
VR_RESOURCESTRING(SProfileLevel, 4032, u"This profile with the level is not supported.");
VR_RESOURCESTRING(SProfileNeeds420, 4033,
    u"Selected MPEG-2 profile is not allowed to use except 4:2:0 for YUV format.");
VR_RESOURCESTRING(SDCPrecision11, 4034,
    u"DC component precision in 11 bits cannot be used excluding the High profile.");
VR_RESOURCESTRING(SLevelFrameRate, 4035, u"Selected MPEG-2 level can not deal with more than 30fps.");
VR_RESOURCESTRING(SLevelWindowSize, 4036, u"This window size is not accepted by selected MPEG-2 level.");
VR_RESOURCESTRING(SLevelSampleRate, 4037,
    u"The sampling rate is not permitted with selected MPEG-2 level.\r\r> Sampling rate = "
    u"width*height*framerate");
// Takes one integer, the bitrate in Kbits/s.
VR_RESOURCESTRING(SLevelBitrate, 4038, u"The bitrate(%d Kbits/s) is too large for selected MPEG-2 level.");
VR_RESOURCESTRING(SLevelVBVSize, 4039, u"The VBV buffer size is too large for selected level.");
VR_RESOURCESTRING(SIllegalPicture, 4041, u"Illegal picture");
VR_RESOURCESTRING(SLayer3, 4044, u"Layer-3 encode is not supported.");
VR_RESOURCESTRING(SIllegalBitrate, 4045, u"Illegal bitrate");
VR_RESOURCESTRING(SInvalidChannelMode, 4046, u"Invalid Channel mode");
VR_RESOURCESTRING(SIllegalSampleFormat, 4047, u"Illegal sample format");
// Same wording as 4047, but a string of its own, because each code in the table has its own
// resource number.
VR_RESOURCESTRING(SIllegalSampleFormat2, 4048, u"Illegal sample format");
VR_RESOURCESTRING(SNoMultiplexEngine, 4049, u"Encode to MPEG-2 is not supported.");
// Takes one string, the name of the stream kind.
VR_RESOURCESTRING(SStreamKindNotAllowed, 4050, u"Current system stream format can not include %s stream.");
VR_RESOURCESTRING(SElementaryTooMany, 4051,
    u"More than 2 streams can not be included if it is elementary stream.");
VR_RESOURCESTRING(SStreamIdNotAllowed, 4052, u"This stream ID cannot be used.");
VR_RESOURCESTRING(SInvalidRateControl, 4053, u"Invalid Rate control algorithm");
// 4054 and 4056 have no string: their codes end in $36 and $38, the two library load failures,
// whose text LoadFailureMessage builds at run time.
VR_RESOURCESTRING(SChromaQuantMatrix, 4055, u"Can not use Quantize matirix for chroma channel.");
VR_RESOURCESTRING(SHalfPelOptimization, 4057,
    u"Can not use optimization for motion search by half pixcel.");
VR_RESOURCESTRING(SChromaLowPass, 4058, u"Can not use LPF of chroma channel.");
VR_RESOURCESTRING(SIllegalLinearPCM, 4059, u"Illegal Linear PCM stream");
VR_RESOURCESTRING(SInvalidSubPicture, 4060, u"Invalid DVD Sub-picture stream.");
VR_RESOURCESTRING(SInvalidQuantBits, 4061, u"Invalid quantization bit count");
// Belongs to no error code; CloneException uses it as the message of a cloned EAbort.
VR_RESOURCESTRING(SAbortText, 4100, u"Abort");

// Pairs a full 32-bit code, not just its low byte, with the resource that holds its template.
struct CodeEntry {
    uint32_t code;
    PResStringRec text;
};

// Searched from the top by MPEGErrorMessage. The codes are all different, so the order does not
// matter. A new code needs both a string above and an entry here; without the entry it is reported
// as an unknown error.
constexpr CodeEntry kCodeTable[] = {
    {mpeg_error::kIllegalSystemStream, SIllegalSystemStream},
    {mpeg_error::kIllegalVideoStream, SIllegalVideoStream},
    {mpeg_error::kIllegalAudioStream, SIllegalAudioStream},
    {mpeg_error::kIllegalDolbyDigitalStream, SIllegalDolbyStream},
    {mpeg_error::kMPEG2NotSupported, SMPEG2NotSupported},
    {mpeg_error::kYUVFormatMPEG1, SYUVFormatMPEG1},
    {mpeg_error::kIllegalResolution, SIllegalResolution},
    {mpeg_error::kIllegalVideoFormat, SIllegalVideoFormat},
    {mpeg_error::kInvalidAspectRatio, SInvalidAspectRatio},
    {mpeg_error::kInvalidFrameRate, SInvalidFrameRate},
    {mpeg_error::kMPEG1ProgressiveOnly, SMPEG1Progressive},
    {mpeg_error::kPulldownFrameRate, SPulldownFrameRate},
    {mpeg_error::kInversePulldownFrameRate, SInversePulldownFrameRate},
    {mpeg_error::kBitrateTooHigh, SBitrateTooHigh},
    {mpeg_error::kMaxBelowMinBitrate, SMaxBelowMin},
    {mpeg_error::kInvalidVBVSize, SInvalidVBVSize},
    {mpeg_error::kDCPrecisionMPEG1, SDCPrecisionMPEG1},
    {mpeg_error::kProfileLevelNotSupported, SProfileLevel},
    {mpeg_error::kProfileNeeds420, SProfileNeeds420},
    {mpeg_error::kDCPrecision11Bits, SDCPrecision11},
    {mpeg_error::kLevelFrameRate, SLevelFrameRate},
    {mpeg_error::kLevelWindowSize, SLevelWindowSize},
    {mpeg_error::kLevelSampleRate, SLevelSampleRate},
    {mpeg_error::kLevelBitrate, SLevelBitrate},
    {mpeg_error::kLevelVBVSize, SLevelVBVSize},
    {mpeg_error::kIllegalPicture, SIllegalPicture},
    {mpeg_error::kLayer3NotSupported, SLayer3},
    {mpeg_error::kIllegalBitrate, SIllegalBitrate},
    {mpeg_error::kInvalidChannelMode, SInvalidChannelMode},
    {mpeg_error::kIllegalSampleFormat, SIllegalSampleFormat},
    {mpeg_error::kIllegalSampleFormat2, SIllegalSampleFormat2},
    {mpeg_error::kNoMultiplexEngine, SNoMultiplexEngine},
    {mpeg_error::kStreamKindNotAllowed, SStreamKindNotAllowed},
    {mpeg_error::kElementaryTooManyStreams, SElementaryTooMany},
    {mpeg_error::kStreamIdNotAllowed, SStreamIdNotAllowed},
    {mpeg_error::kInvalidRateControl, SInvalidRateControl},
    {mpeg_error::kChromaQuantMatrix, SChromaQuantMatrix},
    {mpeg_error::kHalfPelOptimization, SHalfPelOptimization},
    {mpeg_error::kChromaLowPass, SChromaLowPass},
    {mpeg_error::kIllegalLinearPCMStream, SIllegalLinearPCM},
    {mpeg_error::kInvalidSubPictureStream, SInvalidSubPicture},
    {mpeg_error::kInvalidQuantizationBits, SInvalidQuantBits},
};

// "Name.dll" is looked for as "libName.so"; the message names the file looked for.
WideString LoadFailureMessage(const char* dllName) {
    // "Velquad.dll" loses its last four characters and becomes "Velquad", so the message names
    // "libVelquad.so". A name shorter than four characters would make the size wrap around.
    std::string base(dllName);
    base.resize(base.size() - 4);
    return u"Can't load \"" + Utf8ToWide("lib" + base + ".so") + u"\"";
}

// The two load failures are handled first, since they have no table entry and take their text from
// a file name; args is ignored for them. Every other code goes through the table, and one that is
// not found there falls out of the loop to the unknown-error text.
WideString MPEGErrorMessage(uint32_t code, TVarRecs args) {
    if (code == mpeg_error::kCannotLoadSSE2Library) return LoadFailureMessage(kVelquadLibraryName);
    if (code == mpeg_error::kCannotLoadSSELibrary) return LoadFailureMessage(kVeltrioLibraryName);
    for (const CodeEntry& e : kCodeTable) {
        if (e.code != code) continue;
        const WideString templ = LoadResWideString(e.text);
        try {
            return WideFormat(templ, args);
        } catch (const EConvertError&) {
            // A raiser that passed too few arguments must still get its own error raised, not
            // a formatting error in its place: keep the template as it stands.
            return templ;
        }
    }
    // The code itself is the only argument here, and the raiser's args are dropped. It is padded
    // to eight hex digits: $1234 gives "Unknown error (0x00001234)".
    return WideFormat(u"Unknown error (0x%.8x)", {code});
}

}  // namespace

// A formatting error is not caught here and reaches the caller in place of the new exception,
// unlike in MPEGErrorMessage, which falls back to the template.
EWideException EWideException::CreateFmt(const WideString& format, TVarRecs args) {
    return EWideException(WideFormat(format, args));
}

EWideException EWideException::CreateRes(PResStringRec res) {
    return EWideException(LoadResWideString(res));
}

EWideException EWideException::CreateResFmt(PResStringRec res, TVarRecs args) {
    return EWideException(WideFmtLoadStr(res, args));
}

// The CodeOnly tag selects this constructor, the only one that clears explicitMessage_, so
// ExplicitMessage tells a text made from the number apart from one that was given.
EComException::EComException(CodeOnly, uint32_t code)
    : EWideException(WideFormat(u"Error (0x%.8x)", {code})),
      errorCode_(code),
      explicitMessage_(false) {}

// Goes through the public constructor, so the result counts as having an explicit message.
EComException EComException::CreateFmt(const WideString& format, uint32_t code, TVarRecs args) {
    return EComException(WideFormat(format, args), code);
}

EComException EComException::CreateCode(uint32_t code) { return EComException(CodeOnly{}, code); }

// Uses the base constructor that sets the explicit-message flag, so the flag is set even when the
// code is unknown and the text shows only its number.
EMPEGError::EMPEGError(uint32_t code, TVarRecs args)
    : EComException(MPEGErrorMessage(code, args), code) {}

// The wide test comes first because Clone is virtual and keeps the exact class, the wide text and
// the error code. The copy shares no ownership with e, so it stays valid after e is destroyed.
std::unique_ptr<Exception> CloneException(const Exception& e) {
    if (const auto* wide = dynamic_cast<const EWideException*>(&e)) return wide->Clone();
    // The original's own message is not carried over; the clone gets the "Abort" text.
    if (dynamic_cast<const EAbort*>(&e) != nullptr)
        return std::make_unique<EAbort>(LoadResStringA(SAbortText));
    // Other classes are reduced to Exception here, so a handler for the original class will not
    // match the clone.
    return std::make_unique<Exception>(e.Message(), e.HelpContext());
}

// Rethrows the current exception inside its own try block, so that the handlers below can sort it
// by type. With no exception being handled, the bare throw ends the program through
// std::terminate.
std::unique_ptr<Exception> CloneCurrentException() {
    try {
        throw;
    } catch (const Exception& e) {
        return CloneException(e);
    } catch (const std::bad_alloc&) {
        // Must stay ahead of the std::exception handler: std::bad_alloc derives from it and would
        // otherwise become a plain Exception.
        return std::make_unique<EOutOfMemory>("Out of memory");
    } catch (const std::exception& e) {
        return std::make_unique<Exception>(e.what());
    } catch (...) {
        // A thrown value of any other type, such as an int, has no text to read, so it gets a
        // fixed one and the caller still receives an exception.
        return std::make_unique<Exception>("Unknown exception");
    }
}
