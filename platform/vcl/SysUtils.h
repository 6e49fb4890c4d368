// The run-time library's exception family, wide text and formatting arguments.
//
// WideString is UTF-16, as the encoder's project files and resources store it; the "ANSI" text of
// the encoder is UTF-8. Exceptions carry both: the narrow message is always the UTF-8 form of the
// wide one.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using WideString = std::u16string;
using AnsiString = std::string;

// Text conversions. Invalid UTF-8 bytes become U+FFFD; unpaired surrogates likewise.
WideString Utf8ToWide(std::string_view text);
AnsiString WideToUtf8(std::u16string_view text);

// One argument of a formatting call (the "array of const" of the run-time library). It refers to
// the caller's values, so it must not outlive the full expression that built it.
class TVarRec {
public:
    enum class Kind : uint8_t {
        Int32, Int64, Extended, Currency, Char, WideChar, AnsiText, WideText,
        Boolean, Pointer, Object
    };

    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, char16_t>)
    TVarRec(T value) {  // NOLINT: implicit on purpose, like the language's open arrays
        if constexpr (sizeof(T) <= 4) {
            kind_ = Kind::Int32;
            // Unsigned 32-bit values keep their bits; %u and %x read them back unsigned.
            int_ = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)));
        } else {
            kind_ = Kind::Int64;
            int_ = static_cast<int64_t>(value);
        }
    }
    TVarRec(bool value) : kind_(Kind::Boolean), int_(value) {}
    TVarRec(char value) : kind_(Kind::Char), int_(static_cast<unsigned char>(value)) {}
    TVarRec(char16_t value) : kind_(Kind::WideChar), int_(value) {}
    TVarRec(float value) : kind_(Kind::Extended), float_(value) {}
    TVarRec(double value) : kind_(Kind::Extended), float_(value) {}
    TVarRec(long double value) : kind_(Kind::Extended), float_(value) {}
    TVarRec(const char* text) : kind_(Kind::AnsiText), narrow_(text ? text : "") {}
    TVarRec(const std::string& text) : kind_(Kind::AnsiText), narrow_(text) {}
    TVarRec(std::string_view text) : kind_(Kind::AnsiText), narrow_(text) {}
    TVarRec(const char16_t* text) : kind_(Kind::WideText), wide_(text ? text : u"") {}
    TVarRec(const WideString& text) : kind_(Kind::WideText), wide_(text) {}
    TVarRec(std::u16string_view text) : kind_(Kind::WideText), wide_(text) {}
    TVarRec(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}
    TVarRec(std::nullptr_t) : kind_(Kind::Pointer), pointer_(nullptr) {}

    // A currency value: a fixed-point number with four decimals, given as its scaled integer.
    static TVarRec Currency(int64_t scaledBy10000) {
        TVarRec r(int64_t{0});
        r.kind_ = Kind::Currency;
        r.int_ = scaledBy10000;
        return r;
    }
    // An object reference, which no formatting directive accepts.
    static TVarRec Object(const void* object) {
        TVarRec r(object);
        r.kind_ = Kind::Object;
        return r;
    }

    Kind kind() const { return kind_; }
    int64_t AsInteger() const { return int_; }
    long double AsFloat() const { return float_; }
    std::string_view AsNarrow() const { return narrow_; }
    std::u16string_view AsWide() const { return wide_; }
    const void* AsPointer() const { return pointer_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    long double float_ = 0;
    std::string_view narrow_;
    std::u16string_view wide_;
    const void* pointer_ = nullptr;
};

using TVarRecs = std::initializer_list<TVarRec>;

// A resource string reference: a number in the program's string tables, with the built-in
// (English) text. A reference whose identifier is above $FFFF carries its text directly.
struct TResStringRec {
    uint32_t Identifier;
    const char16_t* Text;
};
using PResStringRec = const TResStringRec*;

// Root of the exception family. Message is UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, int32_t helpContext = 0)
        : message_(std::move(message)), helpContext_(helpContext) {}
    static Exception CreateFmt(const std::string& format, TVarRecs args);
    static Exception CreateRes(PResStringRec res);
    ~Exception() override = default;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    int32_t HelpContext() const { return helpContext_; }
    void SetHelpContext(int32_t helpContext) { helpContext_ = helpContext; }

    // Raising a copy of an exception whose static type is a base class would slice it; every
    // class of the family therefore raises itself through this virtual.
    [[noreturn]] virtual void Raise() const { throw *this; }

private:
    std::string message_;
    int32_t helpContext_;
};

// Declares a class of the family that adds nothing to its base.
#define VR_DECLARE_EXCEPTION(Name, Base)                        \
    class Name : public Base {                                  \
    public:                                                     \
        using Base::Base;                                       \
        [[noreturn]] void Raise() const override { throw *this; } \
    }

// The silent exception: ends the operation in progress without a message.
VR_DECLARE_EXCEPTION(EAbort, Exception);
VR_DECLARE_EXCEPTION(EStreamError, Exception);
VR_DECLARE_EXCEPTION(EReadError, EStreamError);
VR_DECLARE_EXCEPTION(EWriteError, EStreamError);
VR_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VR_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VR_DECLARE_EXCEPTION(EConvertError, Exception);
VR_DECLARE_EXCEPTION(EAbstractError, Exception);
VR_DECLARE_EXCEPTION(EInvalidCast, Exception);
VR_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VR_DECLARE_EXCEPTION(EListError, Exception);
VR_DECLARE_EXCEPTION(EStringListError, Exception);
VR_DECLARE_EXCEPTION(EThread, Exception);

// An operating-system failure; ErrorCode is the errno value.
class EOSError : public Exception {
public:
    EOSError(std::string message, uint32_t errorCode)
        : Exception(std::move(message)), errorCode_(errorCode) {}
    uint32_t ErrorCode() const { return errorCode_; }
    [[noreturn]] void Raise() const override { throw *this; }

private:
    uint32_t errorCode_;
};

// Raises EOSError for the calling thread's last OS error ("System Error.  Code: %d.\r\n%s").
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t errorCode);

// Raises EAbort with the text "Operation aborted".
[[noreturn]] void Abort();
// Raises EAbstractError ("Abstract error"): a call of an operation no class implements.
[[noreturn]] void AbstractError();

// The run-time library's narrow Format: the same directives as WideFormat, UTF-8 text.
AnsiString Format(std::string_view format, TVarRecs args);

// Resource strings. The built-in text is used unless the active language's table holds the
// identifier.
AnsiString LoadResString(PResStringRec res);
void RegisterResourceTable(uint16_t languageId,
                           std::initializer_list<std::pair<uint32_t, const char16_t*>> entries);
void SetResourceLanguage(uint16_t languageId);
uint16_t GetResourceLanguage();
// The languages that have a registered table, in ascending order.
std::vector<uint16_t> GetResourceLanguages();
// Looks an identifier up in the active language's table; false when that table lacks it.
bool FindResourceString(uint32_t identifier, WideString& text);
// The text of a reference: nil gives empty text, a large identifier its carried text, otherwise
// the active language's text or the built-in one.
WideString LoadResWideText(PResStringRec res);

// Defines a resource string with its number and built-in text; a language table registered for
// the active language replaces the text by number.
#define VR_RESOURCESTRING(Name, Id, Text)              \
    inline constexpr TResStringRec Name##Rec{Id, Text}; \
    inline constexpr PResStringRec Name = &Name##Rec

// Rounds and conversions used throughout.
AnsiString IntToStr(int64_t value);
AnsiString IntToHex(uint64_t value, int digits);
int64_t StrToInt64(std::string_view text);  // raises EConvertError
