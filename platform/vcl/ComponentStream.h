// The class library's stored component streams as a value tree, and their binary form: the
// "TPF0" object stream and the resource header that stored files put in front of it.
//
// A stream is read whole into a TStreamObject (class name, object name, properties, child
// objects) before anything uses it, so a damaged stream is refused before a model is touched.
// Every count and length read is checked against the bytes present. Strings are UTF-8 bytes;
// wide strings of other writers (vaWString) are converted to UTF-8 when read.
//
// Errors: EReadError "Stream read error" for a stream that ends early, EReadError "Invalid
// stream format" for a wrong signature, an unknown value kind or nesting deeper than
// kMaxStreamDepth; EInvalidImage "Invalid stream format" for a resource header that is not one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Classes.h"

#ifndef VR_EINVALIDIMAGE_DEFINED
#define VR_EINVALIDIMAGE_DEFINED
// A stored component stream that is not what the reader expects.
VR_DECLARE_EXCEPTION(EInvalidImage, EStreamError);
#endif

// The first byte of every stored value.
enum TValueType : uint8_t {
    vaNull = 0,  // end of a list
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,  // 80-bit extended
    vaString = 6,    // at most 255 bytes
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,  // 64-bit integer scaled by 10000
    vaDate = 17,      // double
    vaWString = 18,   // UTF-16
    vaInt64 = 19,
    vaUTF8String = 20,
};

struct TStreamProperty;

// One item of a collection; Order is the optional ordinal some writers put before an item.
struct TStreamItem {
    bool HasOrder = false;
    int64_t Order = 0;
    std::vector<TStreamProperty> Properties;
    bool operator==(const TStreamItem&) const;
};

// One stored value. Which fields count depends on Type: Int for the integer kinds, vaCurrency
// (scaled) and nothing else; Float for vaExtended, vaSingle and vaDate; Text for the string kinds
// (UTF-8), vaIdent and vaBinary (the bytes); Names for vaSet; List for vaList; Items for
// vaCollection.
struct TStreamValue {
    TValueType Type = vaNull;
    int64_t Int = 0;
    long double Float = 0;
    std::string Text;
    std::vector<std::string> Names;
    std::vector<TStreamValue> List;
    std::vector<TStreamItem> Items;

    static TStreamValue Integer(int64_t value);  // the smallest integer kind that holds it
    static TStreamValue Extended(long double value);
    static TStreamValue String(std::string utf8);  // vaString up to 255 bytes, else vaLString
    static TStreamValue Ident(std::string name);
    static TStreamValue Boolean(bool value);
    static TStreamValue Binary(std::string bytes);

    bool IsInteger() const;  // vaInt8, vaInt16, vaInt32, vaInt64
    bool IsString() const;   // vaString, vaLString, vaWString, vaUTF8String
    // Floats compare bit for bit, so a NaN equals itself and 0 differs from -0.
    bool operator==(const TStreamValue& other) const;
};

struct TStreamProperty {
    std::string Name;  // a dotted path for properties of nested objects: "MPEG.Video.Width"
    TStreamValue Value;
    bool operator==(const TStreamProperty&) const = default;
};

struct TStreamObject {
    // Filer flags of inherited and inline objects (0 for plain ones); ChildPos goes with flag 2.
    uint8_t Flags = 0;
    int64_t ChildPos = 0;
    std::string ClassName;
    std::string Name;  // empty for the unnamed roots of stored files
    std::vector<TStreamProperty> Properties;
    std::vector<TStreamObject> Children;
    bool operator==(const TStreamObject&) const = default;
};

// Nesting of lists, collections and child objects that a reader accepts.
constexpr int kMaxStreamDepth = 64;

// "TPF0" and one object from the bytes; consumed tells how many were used.
TStreamObject DecodeBinaryObject(std::string_view bytes, size_t& consumed);
// "TPF0" and one object. Integers keep their kind; a name or short string longer than 255
// bytes raises EWriteError "Invalid property value", a class name of 240 bytes or more
// EWriteError "Class name too long".
std::string EncodeBinaryObject(const TStreamObject& object);

// Reads "TPF0" and one object at the stream's position (at most limit bytes when limit >= 0)
// and leaves the stream just behind it.
TStreamObject ReadBinaryObject(TStream& stream, int64_t limit = -1);
void WriteBinaryObject(TStream& stream, const TStreamObject& object);

// The resource header of stored files: byte 0xFF, the type 10 as 16-bit word, the name in upper
// case (at most 63 characters) and a zero byte, the flags 0x1030 and the 32-bit length of the data
// behind it.
struct TResourceHeader {
    std::string Name;
    uint32_t DataSize = 0;
};
// Reads a header at the stream's position and leaves the stream at the data. The data length
// must fit in the bytes that follow.
TResourceHeader ReadResHeader(TStream& stream);
// Writes a header whose length field is the given size.
void WriteResHeader(TStream& stream, std::string_view name, uint32_t dataSize);

// A whole resource: header named name, then the object's binary form.
void WriteObjectResource(TStream& stream, std::string_view name, const TStreamObject& object);
TStreamObject ReadObjectResource(TStream& stream);
