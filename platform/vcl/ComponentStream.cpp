// Binary form of component streams and the resource header in front of stored ones.
#include "platform/vcl/ComponentStream.h"

#include <cstring>
#include <limits>

#include "platform/vcl/IniFilesLocal.h"

// Converts component trees between a tagged binary form and TStreamObject values, and puts a
// resource header in front of stored ones. Decoding first copies the stream's remaining bytes into
// a string; ReadObject, ReadProperties and ReadValue then call each other down the tree over one
// shared ByteReader. Encoding mirrors that walk into a ByteWriter, and the stream is written only
// once the whole object has been encoded. A stored resource must be read header first, since the
// header's data size limits how far the object may be read.
static_assert(std::numeric_limits<long double>::digits == 64,
              "stored extended floats need the x87 80-bit format");

namespace {

// Raised when bytes run out, while RaiseInvalidFormat is for bytes that are there but break the
// format. Both throw EReadError, so only the message tells them apart.
[[noreturn]] void RaiseReadError() { throw EReadError("Stream read error"); }
[[noreturn]] void RaiseInvalidFormat() { throw EReadError("Invalid stream format"); }

// Four characters without a terminating zero, so each use has to pass the length 4 along with the
// pointer.
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
constexpr uint16_t kResourceTypeRcData = 10;
constexpr uint16_t kResourceFlags = 0x1030;
constexpr size_t kMaxResourceNameLength = 63;

// Reads little-endian fields from a byte range; every read checks what is left.
class ByteReader {
  public:
    // Keeps only a view, so the bytes must outlive the reader. Strings handed out by Bytes are
    // copies and may outlive both.
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    size_t Position() const { return pos_; }
    size_t Left() const { return bytes_.size() - pos_; }

    uint8_t Byte() {
        Need(1);
        return static_cast<uint8_t>(bytes_[pos_++]);
    }
    uint8_t PeekByte() {
        Need(1);
        return static_cast<uint8_t>(bytes_[pos_]);
    }
    // Takes the highest byte first while looping down, so the bytes 30 10 give 0x1030. The result
    // is not sign-extended: callers cast it to the signed type of the same width, which turns the
    // single byte FF from 255 into -1.
    uint64_t Unsigned(int size) {
        Need(static_cast<size_t>(size));
        uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes_[pos_ + i]);
        pos_ += static_cast<size_t>(size);
        return v;
    }
    // The count is compared as 64 bits before it is narrowed or any memory is taken, so an
    // oversized stored length raises instead of allocating.
    std::string Bytes(uint64_t count) {
        if (count > Left()) RaiseReadError();
        std::string s(bytes_.substr(pos_, static_cast<size_t>(count)));
        pos_ += static_cast<size_t>(count);
        return s;
    }
    std::string ShortString() { return Bytes(Byte()); }

  private:
    // Compares against what is left rather than adding count to pos_, which could wrap. As pos_
    // never passes the end, the subtraction in Left cannot wrap either.
    void Need(size_t count) const {
        if (count > Left()) RaiseReadError();
    }
    std::string_view bytes_;
    size_t pos_ = 0;
};

class ByteWriter {
  public:
    void Byte(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    // Writes the low size bytes, lowest first. Negative numbers arrive cast to unsigned and keep
    // their two's complement bytes: -2 with size 2 becomes FE FF.
    void Unsigned(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(std::string_view s) { out_.append(s); }
    // The length goes into a single byte, so 255 bytes is the limit; longer text needs a type
    // written through LongBytes.
    void ShortString(std::string_view s) {
        if (s.size() > 255) throw EWriteError("Invalid property value");
        Byte(static_cast<uint8_t>(s.size()));
        Bytes(s);
    }
    void LongBytes(std::string_view s) {
        if (s.size() > std::numeric_limits<uint32_t>::max())
            throw EWriteError("Invalid property value");
        Unsigned(s.size(), 4);
        Bytes(s);
    }
    // Moves the buffer out, so it is the last call made on a writer.
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

// Encodings no x87 unit writes are read as the numbers they stand for: an integer bit set under
// a zero exponent (a pseudo-denormal) is the same number with the exponent 1, one clear under
// another exponent is not a number. Kept as they are, they compared unlike the same numbers read
// back from the text form.
long double ExtendedFromBytes(const std::string& tenBytes) {
    unsigned char raw[10];
    std::memcpy(raw, tenBytes.data(), 10);
    // Bytes 8 and 9 hold a 15-bit exponent under the sign; the mask drops the sign.
    const unsigned exponent = (raw[8] | (raw[9] << 8)) & 0x7FFFu;
    const bool integerBit = (raw[7] & 0x80) != 0;
    // With a zero exponent byte 8 is zero and byte 9 holds at most the sign, so setting byte 8 to
    // 1 makes the exponent 1 and leaves the sign alone.
    if (exponent == 0 && integerBit) raw[8] = 1;
    if (exponent != 0 && !integerBit) return std::numeric_limits<long double>::quiet_NaN();
    long double v = 0;
    std::memcpy(&v, raw, 10);
    return v;
}

// A long double usually occupies more than ten bytes in memory; only the first ten carry the
// number, and the padding must not reach the stream.
std::string ExtendedToBytes(long double v) {
    char raw[sizeof(long double)] = {};
    std::memcpy(raw, &v, sizeof v);
    return std::string(raw, 10);
}

std::vector<TStreamProperty> ReadProperties(ByteReader& in, int depth);

// Reads a type byte and the data it calls for. Lists and collections recurse with a greater depth,
// and the check comes before anything is read, so nested input ends in an exception rather than an
// exhausted stack.
TStreamValue ReadValue(ByteReader& in, int depth) {
    if (depth > kMaxStreamDepth) RaiseInvalidFormat();
    TStreamValue v;
    v.Type = static_cast<TValueType>(in.Byte());
    switch (v.Type) {
        case vaFalse:
        case vaTrue:
        case vaNil:
            break;
        case vaList:
            while (in.PeekByte() != vaNull) v.List.push_back(ReadValue(in, depth + 1));
            // The loop only peeked at the end marker; it has to be consumed here or the next field
            // would start one byte early.
            in.Byte();
            break;
        case vaInt8: v.Int = static_cast<int8_t>(in.Unsigned(1)); break;
        case vaInt16: v.Int = static_cast<int16_t>(in.Unsigned(2)); break;
        case vaInt32: v.Int = static_cast<int32_t>(in.Unsigned(4)); break;
        case vaInt64: v.Int = static_cast<int64_t>(in.Unsigned(8)); break;
        case vaExtended: v.Float = ExtendedFromBytes(in.Bytes(10)); break;
        case vaSingle: {
            const auto bits = static_cast<uint32_t>(in.Unsigned(4));
            float f = 0;
            std::memcpy(&f, &bits, 4);
            v.Float = f;
            break;
        }
        case vaDate: {
            const uint64_t bits = in.Unsigned(8);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            v.Float = d;
            break;
        }
        // Kept as the raw 64-bit integer, with no scaling, so it is written back unchanged.
        case vaCurrency: v.Int = static_cast<int64_t>(in.Unsigned(8)); break;
        case vaString:
        case vaIdent: v.Text = in.ShortString(); break;
        case vaLString:
        case vaUTF8String:
        case vaBinary: v.Text = in.Bytes(in.Unsigned(4)); break;
        case vaWString: {
            const uint64_t units = in.Unsigned(4);
            // The count is in 16-bit units, so it is checked against half the bytes left, before
            // allocating. With 7 bytes left, 3 units pass and 4 raise.
            if (units > in.Left() / 2) RaiseReadError();
            std::u16string wide(static_cast<size_t>(units), u'\0');
            for (auto& c : wide) c = static_cast<char16_t>(in.Unsigned(2));
            v.Text = WideToUtf8(wide);
            break;
        }
        case vaSet:
            // A set has no count: names follow one another until an empty one, which is a single
            // zero byte.
            for (std::string name = in.ShortString(); !name.empty(); name = in.ShortString())
                v.Names.push_back(std::move(name));
            break;
        case vaCollection:
            while (in.PeekByte() != vaNull) {
                TStreamItem item;
                // An item starts either with vaList or with an integer tag, its order value and
                // then vaList. The tag vaInt8, the byte 05 and vaList give HasOrder with Order 5.
                const uint8_t kind = in.Byte();
                if (kind == vaInt8 || kind == vaInt16 || kind == vaInt32) {
                    item.HasOrder = true;
                    item.Order = kind == vaInt8    ? static_cast<int8_t>(in.Unsigned(1))
                                 : kind == vaInt16 ? static_cast<int16_t>(in.Unsigned(2))
                                                   : static_cast<int32_t>(in.Unsigned(4));
                    if (in.Byte() != vaList) RaiseInvalidFormat();
                } else if (kind != vaList) {
                    RaiseInvalidFormat();
                }
                item.Properties = ReadProperties(in, depth + 1);
                v.Items.push_back(std::move(item));
            }
            // ReadProperties has already consumed each item's own end byte; this one closes the
            // collection.
            in.Byte();
            break;
        default:
            RaiseInvalidFormat();
    }
    return v;
}

// Properties up to and including the end-of-list byte.
std::vector<TStreamProperty> ReadProperties(ByteReader& in, int depth) {
    std::vector<TStreamProperty> props;
    while (in.PeekByte() != 0) {
        TStreamProperty p;
        p.Name = in.ShortString();
        p.Value = ReadValue(in, depth);
        props.push_back(std::move(p));
    }
    in.Byte();
    return props;
}

TStreamObject ReadObject(ByteReader& in, int depth) {
    if (depth > kMaxStreamDepth) RaiseInvalidFormat();
    TStreamObject obj;
    // A first byte of F0 or above is a flags prefix, not the class name's length. F2, vaInt8, 03
    // gives Flags 2 and ChildPos 3; without a prefix both fields keep their defaults.
    if ((in.PeekByte() & 0xF0) == 0xF0) {
        obj.Flags = in.Byte() & 0x0F;
        if (obj.Flags & 2) {
            const uint8_t kind = in.Byte();
            if (kind == vaInt8) obj.ChildPos = static_cast<int8_t>(in.Unsigned(1));
            else if (kind == vaInt16) obj.ChildPos = static_cast<int16_t>(in.Unsigned(2));
            else if (kind == vaInt32) obj.ChildPos = static_cast<int32_t>(in.Unsigned(4));
            else RaiseInvalidFormat();
        }
    }
    obj.ClassName = in.ShortString();
    obj.Name = in.ShortString();
    obj.Properties = ReadProperties(in, depth + 1);
    while (in.PeekByte() != 0) obj.Children.push_back(ReadObject(in, depth + 1));
    // Consumes the zero that stands where another child's first byte would be.
    in.Byte();
    return obj;
}

// Picks the narrowest tag that holds the value: 127 takes vaInt8, 128 takes vaInt16 with the bytes
// 80 00.
void WriteInteger(ByteWriter& out, int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX) {
        out.Byte(vaInt8);
        out.Unsigned(static_cast<uint64_t>(v), 1);
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        out.Byte(vaInt16);
        out.Unsigned(static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        out.Byte(vaInt32);
        out.Unsigned(static_cast<uint64_t>(v), 4);
    } else {
        out.Byte(vaInt64);
        out.Unsigned(static_cast<uint64_t>(v), 8);
    }
}

// Declared ahead because WriteValue and WriteProperties call each other through collection items.
void WriteProperties(ByteWriter& out, const std::vector<TStreamProperty>& props);

// The stored Type alone decides the layout. Int has to fit its tag's width, since only that many
// low bytes are written.
void WriteValue(ByteWriter& out, const TStreamValue& v) {
    out.Byte(v.Type);
    switch (v.Type) {
        case vaNull:
        case vaFalse:
        case vaTrue:
        case vaNil:
            break;
        case vaList:
            for (const auto& e : v.List) WriteValue(out, e);
            out.Byte(vaNull);
            break;
        case vaInt8: out.Unsigned(static_cast<uint64_t>(v.Int), 1); break;
        case vaInt16: out.Unsigned(static_cast<uint64_t>(v.Int), 2); break;
        case vaInt32: out.Unsigned(static_cast<uint64_t>(v.Int), 4); break;
        case vaInt64:
        case vaCurrency: out.Unsigned(static_cast<uint64_t>(v.Int), 8); break;
        case vaExtended: out.Bytes(ExtendedToBytes(v.Float)); break;
        case vaSingle: {
            // A number read as vaSingle was widened from a float, so narrowing it again loses
            // nothing.
            const auto f = static_cast<float>(v.Float);
            uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            out.Unsigned(bits, 4);
            break;
        }
        case vaDate: {
            const auto d = static_cast<double>(v.Float);
            uint64_t bits = 0;
            std::memcpy(&bits, &d, 8);
            out.Unsigned(bits, 8);
            break;
        }
        case vaString:
        case vaIdent: out.ShortString(v.Text); break;
        case vaLString:
        case vaUTF8String:
        case vaBinary: out.LongBytes(v.Text); break;
        case vaWString: {
            // Text is held as UTF-8, so it is converted first: the count written is of 16-bit
            // units, not of UTF-8 bytes.
            const std::u16string wide = Utf8ToWide(v.Text);
            out.Unsigned(wide.size(), 4);
            for (char16_t c : wide) out.Unsigned(c, 2);
            break;
        }
        case vaSet:
            for (const auto& name : v.Names) out.ShortString(name);
            out.Byte(0);
            break;
        case vaCollection:
            for (const auto& item : v.Items) {
                if (item.HasOrder) WriteInteger(out, item.Order);
                out.Byte(vaList);
                WriteProperties(out, item.Properties);
            }
            out.Byte(vaNull);
            break;
        default:
            throw EWriteError("Invalid property value");
    }
}

void WriteProperties(ByteWriter& out, const std::vector<TStreamProperty>& props) {
    for (const auto& p : props) {
        // An empty name would be written as a zero byte, which ReadProperties takes for the end of
        // the list.
        if (p.Name.empty()) throw EWriteError("Invalid property value");
        out.ShortString(p.Name);
        WriteValue(out, p.Value);
    }
    out.Byte(0);
}

void WriteObject(ByteWriter& out, const TStreamObject& obj) {
    // A class name's length byte of 0xF0 and above would read back as filer flags.
    if (obj.ClassName.size() >= 0xF0) throw EWriteError("Class name too long");
    if (obj.Flags != 0) {
        out.Byte(static_cast<uint8_t>(0xF0 | obj.Flags));
        if (obj.Flags & 2) WriteInteger(out, obj.ChildPos);
    }
    out.ShortString(obj.ClassName);
    out.ShortString(obj.Name);
    WriteProperties(out, obj.Properties);
    for (const auto& child : obj.Children) WriteObject(out, child);
    out.Byte(0);
}

// Returns the bytes from the current position on, at most limit of them, and puts the position
// back; a negative limit means no limit. With size 100, position 40 and limit 20, 60 bytes are
// left and 20 are returned.
std::string ReadRest(TStream& stream, int64_t limit) {
    const int64_t position = stream.Position();
    int64_t left = stream.Size() - position;
    // A stream may stand past its end, as TMemoryStream allows; that counts as nothing left.
    if (left < 0) left = 0;
    if (limit >= 0 && limit < left) left = limit;
    // ReadBuffer takes a 32-bit count, so more than that cannot be read in one call.
    if (left > std::numeric_limits<int32_t>::max()) RaiseReadError();
    std::string bytes(static_cast<size_t>(left), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(left));
    stream.SetPosition(position);
    return bytes;
}

}  // namespace

// ---- Values -----------------------------------------------------------------------------------

bool TStreamItem::operator==(const TStreamItem& other) const {
    // Order counts only when both items have one.
    return HasOrder == other.HasOrder && (!HasOrder || Order == other.Order) &&
           Properties == other.Properties;
}

TStreamValue TStreamValue::Integer(int64_t value) {
    TStreamValue v;
    v.Type = value >= INT8_MIN && value <= INT8_MAX     ? vaInt8
             : value >= INT16_MIN && value <= INT16_MAX ? vaInt16
             : value >= INT32_MIN && value <= INT32_MAX ? vaInt32
                                                        : vaInt64;
    v.Int = value;
    return v;
}

TStreamValue TStreamValue::Extended(long double value) {
    TStreamValue v;
    v.Type = vaExtended;
    v.Float = value;
    return v;
}

TStreamValue TStreamValue::String(std::string utf8) {
    TStreamValue v;
    // The limit is in bytes, not characters, and matches what ShortString can write.
    v.Type = utf8.size() <= 255 ? vaString : vaLString;
    v.Text = std::move(utf8);
    return v;
}

// The length is not checked here; a name over 255 bytes raises only when it is encoded.
TStreamValue TStreamValue::Ident(std::string name) {
    TStreamValue v;
    v.Type = vaIdent;
    v.Text = std::move(name);
    return v;
}

TStreamValue TStreamValue::Boolean(bool value) {
    TStreamValue v;
    v.Type = value ? vaTrue : vaFalse;
    return v;
}

TStreamValue TStreamValue::Binary(std::string bytes) {
    TStreamValue v;
    v.Type = vaBinary;
    v.Text = std::move(bytes);
    return v;
}

// Leaves out vaCurrency, although it also keeps its value in Int; the equality operator therefore
// names it separately.
bool TStreamValue::IsInteger() const {
    return Type == vaInt8 || Type == vaInt16 || Type == vaInt32 || Type == vaInt64;
}

bool TStreamValue::IsString() const {
    return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String;
}

// The tags must match first, so 5 stored as vaInt8 differs from 5 stored as vaInt16.
bool TStreamValue::operator==(const TStreamValue& other) const {
    if (Type != other.Type) return false;
    switch (Type) {
        case vaExtended:
        case vaSingle:
        // Compares the ten significant bytes and skips the padding. Identical NaNs are thus equal,
        // while 0.0 and -0.0 differ.
        case vaDate: return std::memcmp(&Float, &other.Float, 10) == 0;
        case vaList: return List == other.List;
        case vaCollection: return Items == other.Items;
        case vaSet: return Names == other.Names;
        default: return IsInteger() || Type == vaCurrency ? Int == other.Int : Text == other.Text;
    }
}

// ---- Objects ----------------------------------------------------------------------------------

TStreamObject DecodeBinaryObject(std::string_view bytes, size_t& consumed) {
    ByteReader in(bytes);
    // Fewer than four bytes raise the read error from Bytes; four wrong ones raise the format
    // error.
    if (in.Bytes(4) != std::string_view(kSignature, 4)) RaiseInvalidFormat();
    TStreamObject obj = ReadObject(in, 0);
    consumed = in.Position();
    return obj;
}

std::string EncodeBinaryObject(const TStreamObject& object) {
    ByteWriter out;
    out.Bytes(std::string_view(kSignature, 4));
    WriteObject(out, object);
    return out.Take();
}

// Leaves the stream just behind the object, however much was buffered: starting at 40, an object
// of 25 bytes ends at 65. If decoding raises, the position is still the starting one, because
// ReadRest restored it.
TStreamObject ReadBinaryObject(TStream& stream, int64_t limit) {
    const int64_t position = stream.Position();
    const std::string bytes = ReadRest(stream, limit);
    size_t consumed = 0;
    TStreamObject obj = DecodeBinaryObject(bytes, consumed);
    stream.SetPosition(position + static_cast<int64_t>(consumed));
    return obj;
}

void WriteBinaryObject(TStream& stream, const TStreamObject& object) {
    const std::string bytes = EncodeBinaryObject(object);
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Stream write error");
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// ---- Resource header --------------------------------------------------------------------------

TResourceHeader ReadResHeader(TStream& stream) {
    uint8_t head[3] = {};
    // The length test comes first, so a short read never gets as far as the comparisons. A failure
    // here throws EInvalidImage, unlike the EReadError for a header that breaks off later.
    if (stream.Read(head, 3) != 3 || head[0] != 0xFF || (head[1] | head[2] << 8) != kResourceTypeRcData)
        throw EInvalidImage("Invalid stream format");
    TResourceHeader header;
    for (;;) {
        char c = 0;
        // Read one byte at a time because the name has no stored length, and the stream must stop
        // exactly behind its zero.
        if (stream.Read(&c, 1) != 1) RaiseReadError();
        if (c == '\0') break;
        header.Name += c;
    }
    uint8_t tail[6] = {};
    stream.ReadBuffer(tail, 6);
    // The first two bytes of the tail are flags and are ignored; the size follows, low byte first.
    // 05 01 00 00 gives 261.
    header.DataSize = static_cast<uint32_t>(tail[2]) | static_cast<uint32_t>(tail[3]) << 8 |
                      static_cast<uint32_t>(tail[4]) << 16 | static_cast<uint32_t>(tail[5]) << 24;
    // The length must not promise more than the stream holds.
    if (static_cast<int64_t>(header.DataSize) > stream.Size() - stream.Position())
        RaiseReadError();
    return header;
}

void WriteResHeader(TStream& stream, std::string_view name, uint32_t dataSize) {
    // A zero inside the name would end it early when read back.
    if (name.size() > kMaxResourceNameLength || name.find('\0') != std::string_view::npos)
        throw EWriteError("Invalid resource name");
    ByteWriter out;
    out.Byte(0xFF);
    out.Unsigned(kResourceTypeRcData, 2);
    for (char c : name) out.Byte(static_cast<uint8_t>(ini_detail::FoldAscii(c)));
    out.Byte(0);
    out.Unsigned(kResourceFlags, 2);
    out.Unsigned(dataSize, 4);
    const std::string bytes = out.Take();
    // With the name limited to 63 bytes the header is at most 73 bytes long, so the cast cannot
    // overflow.
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void WriteObjectResource(TStream& stream, std::string_view name, const TStreamObject& object) {
    // Encoded before the header is written, because the header needs the size. An object that
    // cannot be encoded thus raises before anything reaches the stream.
    const std::string body = EncodeBinaryObject(object);
    if (body.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Stream write error");
    WriteResHeader(stream, name, static_cast<uint32_t>(body.size()));
    stream.WriteBuffer(body.data(), static_cast<int32_t>(body.size()));
}

TStreamObject ReadObjectResource(TStream& stream) {
    const TResourceHeader header = ReadResHeader(stream);
    // DataSize is unsigned, so the limit is never negative and always applies: an object running
    // past its stated size raises instead of reading into whatever follows.
    return ReadBinaryObject(stream, header.DataSize);
}
