// The encoder's exception classes: wide messages, 32-bit error codes and the fixed code table.
//
// Worker threads hand failures to the driving thread as clones (CloneException); every class
// here clones to its own class with the same content.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vcl/SysUtils.h"

// An exception whose message is wide text; the narrow message is always its UTF-8 form.
class EWideException : public Exception {
public:
    explicit EWideException(const WideString& msg, int32_t helpContext = 0)
        : Exception(WideToUtf8(msg), helpContext), wideMessage_(msg) {}
    static EWideException CreateFmt(const WideString& format, TVarRecs args);
    static EWideException CreateRes(PResStringRec res);
    static EWideException CreateResFmt(PResStringRec res, TVarRecs args);

    const WideString& WideMessage() const { return wideMessage_; }

    // A new, independent exception of the same class with the same content.
    virtual std::unique_ptr<EWideException> Clone() const {
        return std::make_unique<EWideException>(*this);
    }
    [[noreturn]] void Raise() const override { throw *this; }

protected:
    void SetWideMessage(const WideString& msg) {
        wideMessage_ = msg;
        SetMessage(WideToUtf8(msg));
    }

private:
    WideString wideMessage_;
};

// Adds a 32-bit error code. The explicit-message flag is set when the raiser gave the message (or
// it came from a code table), clear when it was made from the code alone.
class EComException : public EWideException {
public:
    EComException(const WideString& msg, uint32_t code)
        : EWideException(msg), errorCode_(code), explicitMessage_(true) {}
    static EComException CreateFmt(const WideString& format, uint32_t code, TVarRecs args);
    // Message "Error (0x%.8x)" of the code; no explicit message.
    static EComException CreateCode(uint32_t code);

    uint32_t ErrorCode() const { return errorCode_; }
    bool ExplicitMessage() const { return explicitMessage_; }

    std::unique_ptr<EWideException> Clone() const override {
        return CloneAs<EComException>(*this);
    }
    [[noreturn]] void Raise() const override { throw *this; }

protected:
    struct CodeOnly {};
    EComException(CodeOnly, uint32_t code);

    // A clone keeps class, wide message (not a narrow round trip, which would lose text) and
    // code; the help context is not copied.
    template <typename T>
    static std::unique_ptr<EWideException> CloneAs(const T& self) {
        auto copy = std::make_unique<T>(self);
        copy->SetHelpContext(0);
        return copy;
    }

private:
    uint32_t errorCode_;
    bool explicitMessage_;
};

// The message comes from the code table of the encoding core; templates with directives are
// filled from Args. An unknown code gives "Unknown error (0x%.8x)".
class EMPEGError : public EComException {
public:
    explicit EMPEGError(uint32_t code, TVarRecs args = {});
    EMPEGError(const WideString& msg, uint32_t code) : EComException(msg, code) {}

    std::unique_ptr<EWideException> Clone() const override { return CloneAs<EMPEGError>(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
};

#define VR_DECLARE_MPEG_ERROR(Name, Base)                                               \
    class Name : public Base {                                                          \
    public:                                                                             \
        using Base::Base;                                                               \
        std::unique_ptr<EWideException> Clone() const override { return CloneAs<Name>(*this); } \
        [[noreturn]] void Raise() const override { throw *this; }                       \
    }

VR_DECLARE_MPEG_ERROR(EMPEGVideoEncoderError, EMPEGError);
VR_DECLARE_MPEG_ERROR(EMPEGAudioEncoderError, EMPEGError);
VR_DECLARE_MPEG_ERROR(EMPEGSystemEncoderError, EMPEGError);
VR_DECLARE_MPEG_ERROR(EMPEGVideoEncoderYUVError, EMPEGVideoEncoderError);

// Declares a class derived from EWideException (or a descendant) that adds nothing.
#define VR_DECLARE_WIDE_EXCEPTION(Name, Base)                                            \
    class Name : public Base {                                                           \
    public:                                                                              \
        using Base::Base;                                                                \
        std::unique_ptr<EWideException> Clone() const override {                         \
            return std::make_unique<Name>(*this);                                        \
        }                                                                                \
        [[noreturn]] void Raise() const override { throw *this; }                        \
    }

VR_DECLARE_WIDE_EXCEPTION(ELargeStreamError, EWideException);

// Error codes of the encoding core.
namespace mpeg_error {
constexpr uint32_t kIllegalSystemStream = 0xD061300D;
constexpr uint32_t kIllegalVideoStream = 0xD061300E;
constexpr uint32_t kIllegalAudioStream = 0xD061300F;
constexpr uint32_t kIllegalDolbyDigitalStream = 0xD0613010;
constexpr uint32_t kMPEG2NotSupported = 0xD0613011;
constexpr uint32_t kYUVFormatMPEG1 = 0xD0613014;
constexpr uint32_t kIllegalResolution = 0xD0613015;
constexpr uint32_t kIllegalVideoFormat = 0xD0613016;
constexpr uint32_t kInvalidAspectRatio = 0xD0613017;
constexpr uint32_t kInvalidFrameRate = 0xD0613018;
constexpr uint32_t kMPEG1ProgressiveOnly = 0xD0613019;
constexpr uint32_t kPulldownFrameRate = 0xD061301A;
constexpr uint32_t kInversePulldownFrameRate = 0xD061301B;
constexpr uint32_t kBitrateTooHigh = 0xD061301C;
constexpr uint32_t kMaxBelowMinBitrate = 0xD061301D;
constexpr uint32_t kInvalidVBVSize = 0xD061301E;
constexpr uint32_t kDCPrecisionMPEG1 = 0xD061301F;
constexpr uint32_t kProfileLevelNotSupported = 0xD0613020;
constexpr uint32_t kProfileNeeds420 = 0xD0613021;
constexpr uint32_t kDCPrecision11Bits = 0xD0613022;
constexpr uint32_t kLevelFrameRate = 0xD0613023;
constexpr uint32_t kLevelWindowSize = 0xD0613024;
constexpr uint32_t kLevelSampleRate = 0xD0613025;
constexpr uint32_t kLevelBitrate = 0xD0613026;
constexpr uint32_t kLevelVBVSize = 0xD0613027;
constexpr uint32_t kIllegalPicture = 0xD0613029;
constexpr uint32_t kLayer3NotSupported = 0xD061302C;
constexpr uint32_t kIllegalBitrate = 0xD061302D;
constexpr uint32_t kInvalidChannelMode = 0xD061302E;
constexpr uint32_t kIllegalSampleFormat = 0xD061302F;
constexpr uint32_t kIllegalSampleFormat2 = 0xD0613030;
constexpr uint32_t kNoMultiplexEngine = 0xD0613031;
constexpr uint32_t kStreamKindNotAllowed = 0xD0613032;
constexpr uint32_t kElementaryTooManyStreams = 0xD0613033;
constexpr uint32_t kStreamIdNotAllowed = 0xD0613034;
constexpr uint32_t kInvalidRateControl = 0xD0613035;
constexpr uint32_t kCannotLoadSSE2Library = 0xD0613036;
constexpr uint32_t kChromaQuantMatrix = 0xD0613037;
constexpr uint32_t kCannotLoadSSELibrary = 0xD0613038;
constexpr uint32_t kHalfPelOptimization = 0xD0613039;
constexpr uint32_t kChromaLowPass = 0xD061303A;
constexpr uint32_t kIllegalLinearPCMStream = 0xD061303B;
constexpr uint32_t kInvalidSubPictureStream = 0xD061303C;
constexpr uint32_t kInvalidQuantizationBits = 0xD061303D;
}  // namespace mpeg_error

// The file names of the motion-search libraries, as the loader looks for them.
extern const char* const kVelquadLibraryName;  // "Velquad.dll" (SSE2 build)
extern const char* const kVeltrioLibraryName;  // "Veltrio.dll" (SSE build)

// A fresh exception for raising on another thread: wide exceptions clone themselves, EAbort gives
// a new EAbort ("Abort"), anything else a plain Exception with the same message and help context.
std::unique_ptr<Exception> CloneException(const Exception& e);
// The same for the exception being handled (call inside a catch block): standard-library
// exceptions become Exception with their text, std::bad_alloc becomes EOutOfMemory.
std::unique_ptr<Exception> CloneCurrentException();
