// Text form of component streams: the writer and the conversions between the forms.
#include "platform/vcl/ComponentText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Turns a stored object tree into its text form and converts whole streams between text, binary
// and resource form. A writer walks the tree recursively and gathers its output in one string,
// with the indent handed down as a growing prefix. The stream conversions are compositions: one
// side is read completely into a TStreamObject, then the other side is written from it. Input that
// fails to parse therefore raises before anything is written to the output.
constexpr std::string_view kLineBreak = "\r\n";
constexpr size_t kStringPieceBytes = 64;  // a long string continues with " +" on the next line
constexpr size_t kBinaryLineBytes = 32;

std::string FloatText(long double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    char buf[64];
    // Shortest digits that read back to the same value.
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, result.ptr);
    // Upper case must come before the search below, which looks for 'E' only: 1e+20 becomes 1E+20
    // and gets no .0 behind its exponent.
    for (char& c : s)
        if (c == 'e') c = 'E';
    // A whole number such as 5 becomes 5.0, because the parser would take bare digits for an
    // integer and change the value's kind.
    if (s.find_first_of(".E") == std::string::npos) s += ".0";
    return s;
}

// Printable ASCII goes inside quotes and other bytes go outside as decimal codes, so a'b followed
// by CR LF gives 'a''b'#13#10. A closing quote is followed by # or the end, so it cannot be
// misread as half of a doubled quote.
std::string QuotedString(std::string_view bytes) {
    if (bytes.empty()) return "''";
    std::string out;
    bool inQuotes = false;
    for (char ch : bytes) {
        // Without the cast a signed char holding 0xE9 would be written as #-23 instead of #233.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127) {
            if (!inQuotes) out += '\'';
            inQuotes = true;
            out += ch;
            if (ch == '\'') out += '\'';
        } else {
            if (inQuotes) out += '\'';
            inQuotes = false;
            out += '#';
            out += std::to_string(c);
        }
    }
    if (inQuotes) out += '\'';
    return out;
}

class TextWriter {
  public:
    std::string Take() { return std::move(out_); }

    void Object(const TStreamObject& obj, const std::string& indent) {
        out_ += indent;
        out_ += (obj.Flags & 1) ? "inherited " : (obj.Flags & 4) ? "inline " : "object ";
        // An unnamed object is written without the colon, which is how the parser tells a lone
        // class name from an object name.
        if (!obj.Name.empty()) out_ += obj.Name + ": ";
        out_ += obj.ClassName;
        if (obj.Flags & 2) out_ += " [" + std::to_string(obj.ChildPos) + "]";
        out_ += kLineBreak;
        Properties(obj.Properties, indent + "  ");
        for (const auto& child : obj.Children) Object(child, indent + "  ");
        out_ += indent + "end";
        out_ += kLineBreak;
    }

  private:
    void Properties(const std::vector<TStreamProperty>& props, const std::string& indent) {
        for (const auto& p : props) {
            out_ += indent + p.Name + " = ";
            Value(p.Value, indent);
            out_ += kLineBreak;
        }
    }

    // Writes the value without the line break that ends it.
    void Value(const TStreamValue& v, const std::string& indent) {
        switch (v.Type) {
            // The width is not recorded: a vaInt32 holding 5 is written as 5 and reads back as
            // vaInt8.
            case vaInt8:
            case vaInt16:
            case vaInt32:
            case vaInt64: out_ += std::to_string(v.Int); break;
            case vaExtended: out_ += FloatText(v.Float); break;
            case vaSingle: out_ += FloatText(v.Float) + "S"; break;
            case vaDate: out_ += FloatText(v.Float) + "D"; break;
            // The scaled integer is written as it is, so 1.5 appears as 15000C; the parser does
            // not scale it again.
            case vaCurrency: out_ += std::to_string(v.Int) + "C"; break;
            case vaString:
            case vaLString:
            case vaWString:
            case vaUTF8String: String(v.Text, indent); break;
            case vaIdent: out_ += v.Text; break;
            case vaFalse: out_ += "False"; break;
            case vaTrue: out_ += "True"; break;
            case vaNil: out_ += "nil"; break;
            case vaSet:
                out_ += '[';
                for (size_t i = 0; i < v.Names.size(); ++i) out_ += (i ? ", " : "") + v.Names[i];
                out_ += ']';
                break;
            case vaBinary: Binary(v.Text, indent); break;
            case vaList:
                out_ += '(';
                for (const auto& e : v.List) {
                    out_ += kLineBreak;
                    out_ += indent + "  ";
                    Value(e, indent + "  ");
                }
                out_ += ')';
                break;
            case vaCollection:
                out_ += '<';
                for (size_t i = 0; i < v.Items.size(); ++i) {
                    const auto& item = v.Items[i];
                    out_ += kLineBreak;
                    out_ += indent + "  item";
                    if (item.HasOrder) out_ += " [" + std::to_string(item.Order) + "]";
                    out_ += kLineBreak;
                    Properties(item.Properties, indent + "    ");
                    out_ += indent + "  end";
                }
                out_ += '>';
                break;
            // Only vaNull arrives here, which is also the Type of a value that was never set.
            default: throw EWriteError("Invalid property value");
        }
    }

    void String(std::string_view bytes, const std::string& indent) {
        if (bytes.empty()) {
            out_ += "''";
            return;
        }
        // 150 bytes give pieces of 64, 64 and 22. A cut inside a UTF-8 sequence does no harm,
        // since each non-ASCII byte is written as its own # code and the parser joins the bytes
        // again.
        for (size_t pos = 0; pos < bytes.size(); pos += kStringPieceBytes) {
            if (pos != 0) {
                out_ += " +";
                out_ += kLineBreak;
                out_ += indent + "  ";
            }
            out_ += QuotedString(bytes.substr(pos, kStringPieceBytes));
        }
    }

    void Binary(std::string_view bytes, const std::string& indent) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out_ += '{';
        for (size_t pos = 0; pos < bytes.size(); pos += kBinaryLineBytes) {
            out_ += kLineBreak;
            out_ += indent + "  ";
            for (char ch : bytes.substr(pos, kBinaryLineBytes)) {
                const auto c = static_cast<unsigned char>(ch);
                out_ += kHex[c >> 4];
                out_ += kHex[c & 15];
            }
        }
        out_ += '}';
    }

    std::string out_;
};

std::string ReadAll(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    if (left <= 0) return {};
    // ReadBuffer is given a 32-bit count, so a longer remainder is refused before the cast could
    // cut it.
    if (left > std::numeric_limits<int32_t>::max()) throw EReadError("Stream read error");
    std::string text(static_cast<size_t>(left), '\0');
    stream.ReadBuffer(text.data(), static_cast<int32_t>(left));
    return text;
}

void WriteStreamBytes(TStream& stream, const std::string& bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Stream write error");
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

std::string ObjectToText(const TStreamObject& object) {
    TextWriter writer;
    writer.Object(object, "");
    return writer.Take();
}

// Takes the stream to its end, even when text follows the object's end. The temporary string lives
// until the parser, which only views it, has returned.
TStreamObject ReadTextObject(TStream& stream) { return ParseObjectText(ReadAll(stream)); }

void WriteTextObject(TStream& stream, const TStreamObject& object) {
    WriteStreamBytes(stream, ObjectToText(object));
}

void ObjectBinaryToText(TStream& input, TStream& output) {
    WriteTextObject(output, ReadBinaryObject(input));
}

void ObjectTextToBinary(TStream& input, TStream& output) {
    WriteBinaryObject(output, ReadTextObject(input));
}

void ObjectResourceToText(TStream& input, TStream& output) {
    WriteTextObject(output, ReadObjectResource(input));
}

void ObjectTextToResource(TStream& input, TStream& output, std::string_view resourceName) {
    // The tree must stay alive here, because the chosen name may be a view into its ClassName.
    const TStreamObject object = ReadTextObject(input);
    WriteObjectResource(output, resourceName.empty() ? object.ClassName : resourceName, object);
}
