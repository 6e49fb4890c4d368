/*
 * Checks the binary and text forms of a streamed object tree and the conversions between them.
 * Trees built by hand are written, read back and compared with the original; other tests pin exact
 * bytes and exact text, so that a writer and reader sharing the same mistake are still caught. Bad
 * input must raise the expected exception type and, in the table tests, the expected message.
 * EveryKind supplies the broad sample for the round trip, truncation and conversion tests. A
 * memory stream has one position for writing and reading, so the tests rewind it before reading.
 */
#include "platform/vcl/ComponentStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/vcl/ComponentText.h"

namespace {

// Sets the type and leaves the other fields at their defaults. That is a complete value for nil
// and for empty sets, lists and collections; other kinds have their payload filled in afterwards.
TStreamValue Kind(TValueType type) {
    TStreamValue v;
    v.Type = type;
    return v;
}

TStreamValue Floating(TValueType type, long double value) {
    TStreamValue v = Kind(type);
    v.Float = value;
    return v;
}

// The text is held as UTF-8 whatever the kind, including the wide string kind.
TStreamValue Text(TValueType type, std::string text) {
    TStreamValue v = Kind(type);
    v.Text = std::move(text);
    return v;
}

// Every value kind the text form keeps as it is.
TStreamObject EveryKind() {
    TStreamObject o;
    o.ClassName = "TEveryKind";
    // The value is copied into the property, so a caller can go on changing its own variable.
    // Names built from the property count stay unique: the integers are Int0 to Int8 and the
    // floats start at Float9.
    auto add = [&](std::string name, TStreamValue v) { o.Properties.push_back({name, v}); };
    // These values sit on or just past the limits where an integer needs a wider kind.
    for (int64_t i : {int64_t{0}, int64_t{-128}, int64_t{127}, int64_t{128}, int64_t{-32769},
                      int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{INT32_MAX} + 1, INT64_MIN})
        add("Int" + std::to_string(o.Properties.size()), TStreamValue::Integer(i));
    // The set includes values a double cannot hold, such as 3.4e-4950 and the largest long double,
    // so a detour through double would show up as a difference.
    for (long double f : {0.0L, -0.0L, 0.1L, 1.0L / 3, 20.0L, -1e300L, 3.4e-4950L,
                          std::numeric_limits<long double>::max(),
                          std::nextafter(1.0L, 2.0L)})
        add("Float" + std::to_string(o.Properties.size()), TStreamValue::Extended(f));
    add("Single", Floating(vaSingle, 1.5f));
    add("Date", Floating(vaDate, 45000.25));
    // A currency value is carried in Int, not in Float.
    TStreamValue currency = Kind(vaCurrency);
    currency.Int = -123456789;
    add("Currency", currency);
    add("Empty", TStreamValue::String(""));
    add("Short", TStreamValue::String("quote ' and #hash \x01\t \xC3\xA9 end"));
    // 301 characters are more than a one-byte length can count, and the quote in the middle has to
    // be escaped in the text form.
    add("Long", TStreamValue::String(std::string(200, 'a') + "'" + std::string(100, 'b')));
    add("Ident", TStreamValue::Ident("MPEGConfig_TargetMediaType_CD_74min"));
    add("No", TStreamValue::Boolean(false));
    add("Yes", TStreamValue::Boolean(true));
    add("Nil", Kind(vaNil));
    add("NoBytes", TStreamValue::Binary(""));
    // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3. A hundred
    // bytes also fill several lines of hex in the text form.
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
    add("Bytes", TStreamValue::Binary(bytes));
    TStreamValue set = Kind(vaSet);
    set.Names = {"akLeft", "akTop"};
    add("Set", set);
    add("EmptySet", Kind(vaSet));
    TStreamValue list = Kind(vaList);
    list.List = {TStreamValue::Integer(1), TStreamValue::String("two"), Kind(vaList)};
    add("List", list);
    add("NoItems", Kind(vaCollection));
    TStreamValue items = Kind(vaCollection);
    TStreamItem first;
    // Sub receives a copy of items while it is still an empty collection. Filling items before
    // this line would nest the filled collection instead.
    first.Properties = {{"X", TStreamValue::Integer(3)}, {"Sub", items}};
    TStreamItem second;
    second.HasOrder = true;
    second.Order = 7;
    // The three items cover one with properties, one with an explicit order and one with nothing
    // set.
    items.Items = {first, second, TStreamItem{}};
    add("Items", items);
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one. The name itself tests characters outside ASCII in property names.
    add("Gr\xC3\xB6\xC3\x9F" "e.\xE5\xA4\xA7", TStreamValue::Integer(1));
    TStreamObject child;
    child.ClassName = "TChild";
    child.Name = "Child1";
    // Flags and position are both non-zero, so losing either in a form would make the comparison
    // fail.
    child.Flags = 2;
    child.ChildPos = 4;
    child.Properties = {{"A", TStreamValue::Boolean(true)}};
    o.Children.push_back(child);
    return o;
}

TEST(ComponentStream, EveryKindRoundTripsThroughBothForms) {
    const TStreamObject original = EveryKind();
    size_t consumed = 0;
    const std::string bytes = EncodeBinaryObject(original);
    EXPECT_EQ(DecodeBinaryObject(bytes, consumed), original);
    // The decoder reports how many bytes it used; anything short of the full size would mean that
    // the end of the object was missed.
    EXPECT_EQ(consumed, bytes.size());
    const std::string text = ObjectToText(original);
    EXPECT_EQ(ParseObjectText(text), original) << text;
}

// The wide sample contains U+1F3B5, which takes a surrogate pair in UTF-16, so the conversion has
// to join and split pairs. The binary form keeps the string kinds apart, whereas after the text
// form both values come back as ordinary strings.
TEST(ComponentStream, WideAndUtf8StringsReadAsUtf8) {
    TStreamObject o;
    o.ClassName = "T";
    o.Properties = {{"W", Text(vaWString, "\xE2\x82\xAC \xF0\x9F\x8E\xB5")},
                    {"U", Text(vaUTF8String, "\xC3\xA9")}};
    size_t consumed = 0;
    EXPECT_EQ(DecodeBinaryObject(EncodeBinaryObject(o), consumed), o);
    // The text form has one string kind.
    const TStreamObject fromText = ParseObjectText(ObjectToText(o));
    EXPECT_EQ(fromText.Properties[0].Value, TStreamValue::String(o.Properties[0].Value.Text));
    EXPECT_EQ(fromText.Properties[1].Value, TStreamValue::String("\xC3\xA9"));
}

// The rows sit on both sides of each limit: 127 takes one byte and 128 takes two, 32767 takes two
// and 32768 takes four, and 2^31 is the first positive value to need eight.
TEST(ComponentStream, IntegersTakeTheSmallestKind) {
    const struct {
        int64_t value;
        uint8_t kind;
        size_t size;
    } cases[] = {{0, vaInt8, 1},       {-128, vaInt8, 1},         {127, vaInt8, 1},
                 {128, vaInt16, 2},    {-129, vaInt16, 2},        {32767, vaInt16, 2},
                 {32768, vaInt32, 4},  {-32769, vaInt32, 4},      {INT32_MIN, vaInt32, 4},
                 {1150000, vaInt32, 4}, {int64_t{1} << 31, vaInt64, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TStreamObject o;
        o.Properties = {{"V", TStreamValue::Integer(c.value)}};
        const std::string bytes = EncodeBinaryObject(o);
        // "TPF0", two empty short strings, the name "V".
        ASSERT_EQ(bytes.size(), 4 + 2 + 2 + 1 + c.size + 2);
        // The kind byte follows four signature bytes, two empty strings of one length byte each,
        // and the name V with its length: 4 + 2 + 2 = 8.
        EXPECT_EQ(static_cast<uint8_t>(bytes[8]), c.kind);
    }
}

TEST(ComponentStream, BinaryLayoutOfHeaderFloatAndStrings) {
    TStreamObject o;
    o.ClassName = "TMPEGConfigFile";
    o.Properties = {{"A", TStreamValue::Extended(1.0L)}, {"B", TStreamValue::String("ab")}};
    TMemoryStream s;
    WriteObjectResource(s, "mpeg", o);
    const std::string bytes(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    // Parts with zero bytes are given an explicit length, since a plain literal would end at the
    // first zero. The resource name is written in upper case. The length field 0x2A is 42, the
    // size of the object after the header: 4 signature, 16 class name, 1 empty name, 13 for A, 6
    // for B and 2 end marks. The float is ten bytes in little-endian order, with the exponent
    // 0x3FFF last.
    const std::string expected = std::string("\xFF\x0A\x00MPEG\x00\x30\x10", 10) +
                                 std::string("\x2A\x00\x00\x00", 4) + "TPF0" + "\x0FTMPEGConfigFile" +
                                 std::string("\x00", 1) + "\x01" "A\x05" +
                                 std::string("\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F", 10) +
                                 "\x01" "B\x06\x02" "ab" + std::string("\x00\x00", 2);
    EXPECT_EQ(bytes, expected);
    s.SetPosition(0);
    EXPECT_EQ(ReadObjectResource(s), o);
    // Reading must stop exactly behind the object, neither short of its end marks nor past them.
    EXPECT_EQ(s.Position(), s.Size());
}

TEST(ComponentStream, DamagedBinaryIsRefused) {
    // Using the full sample makes the truncations fall inside each kind of value it contains.
    TStreamObject o = EveryKind();
    const std::string good = EncodeBinaryObject(o);
    // Every truncation fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        size_t consumed = 0;
        EXPECT_THROW(DecodeBinaryObject(std::string_view(good).substr(0, n), consumed), EReadError)
            << n;
    }
    // A valid start up to the point where a value is due: signature, class T, empty name, property
    // P. The byte a case appends is therefore read as the value kind.
    const std::string prefix = std::string("TPF0\x01T\x00\x01P", 9);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"signature", "TPF1" + good.substr(4), "Invalid stream format"},
        {"value kind", prefix + "\x63", "Invalid stream format"},
        {"end of list as a value", prefix + std::string("\x00", 1), "Invalid stream format"},
        {"long string longer than the stream", prefix + "\x0C\xFF\xFF\xFF\x7F" "abc",
         "Stream read error"},
        {"binary longer than the stream", prefix + "\x0A\x10\x00\x00\x00" "abc", "Stream read error"},
        {"wide string longer than the stream", prefix + "\x12\x00\x00\x00\x80", "Stream read error"},
        {"collection item without list", prefix + "\x0E\x05", "Invalid stream format"},
        {"nesting", prefix + std::string(5000, '\x01'), "Invalid stream format"},
    };
    // The length cases claim far more data than follows. The wide string claims 0x80000000 units,
    // which doubled to bytes would wrap to 0 in 32 bits. The nesting case must report a bad
    // format; running through all 5000 openings to the end of the data would give a read error
    // instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t consumed = 0;
        try {
            DecodeBinaryObject(c.bytes, consumed);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(ComponentStream, ResourceHeaderLengthMustFitTheStream) {
    TStreamObject o;
    o.ClassName = "T";
    TMemoryStream s;
    WriteObjectResource(s, "JOB", o);
    // The header now promises one byte more than the stream holds, and ReadResHeader itself must
    // notice this, before any object is read.
    s.SetSize(s.Size() - 1);
    s.SetPosition(0);
    EXPECT_THROW(ReadResHeader(s), EReadError);

    TMemoryStream text;
    text.WriteBuffer("object T\r\nend\r\n", 15);
    text.SetPosition(0);
    EXPECT_THROW(ReadResHeader(text), EInvalidImage);

    // A resource name of 64 characters is refused on writing.
    TMemoryStream s2;
    EXPECT_THROW(WriteObjectResource(s2, std::string(64, 'N'), o), EWriteError);
}

TEST(ComponentText, ReadsWhatOtherWritersWrite) {
    // Byte-wise #nnn pieces, + joins across lines, LF line ends, exponent floats with a leading
    // blank, hexadecimal integers, a named object, binary on several lines, a hex character code.
    const std::string text =
        "\xEF\xBB\xBF" "object Form1: TRoot\n"
        "  S = 'it''s '#195#169#$41 +\n"
        "    ' more'#8364\n"
        "  F =  4.00000000000000000000E+0001\n"
        "  H = $FF\n"
        "  N = -$10\n"
        "  B = {\n"
        "    0102\n"
        "    ff\n"
        "  }\n"
        "  L = (\n"
        "    1\n"
        "    'x')\n"
        "  C = <  \n"
        "    item [2]\n"
        "      X = True\n"
        "    end  \n"
        "    item\n"
        "    end>\n"
        "  D = 1.5d\n"
        "end\n";
    // Reading must not depend on the layout our own writer uses.
    const TStreamObject o = ParseObjectText(text);
    EXPECT_EQ(o.Name, "Form1");
    EXPECT_EQ(o.ClassName, "TRoot");
    ASSERT_EQ(o.Properties.size(), 8u);
    // The codes 195 and 169 go in as single bytes and together form one UTF-8 character. 8364 does
    // not fit a byte, so it is taken as a character code and encoded as three bytes. $41 is the
    // letter A.
    EXPECT_EQ(o.Properties[0].Value, TStreamValue::String("it's \xC3\xA9" "A more\xE2\x82\xAC"));
    EXPECT_EQ(o.Properties[1].Value, TStreamValue::Extended(40));
    EXPECT_EQ(o.Properties[2].Value, TStreamValue::Integer(255));
    EXPECT_EQ(o.Properties[3].Value, TStreamValue::Integer(-16));
    EXPECT_EQ(o.Properties[4].Value, TStreamValue::Binary("\x01\x02\xFF"));
    EXPECT_EQ(o.Properties[5].Value.List.size(), 2u);
    ASSERT_EQ(o.Properties[6].Value.Items.size(), 2u);
    EXPECT_TRUE(o.Properties[6].Value.Items[0].HasOrder);
    EXPECT_EQ(o.Properties[6].Value.Items[0].Order, 2);
    // The suffix d marks a date, so 1.5d must not come back as a plain float.
    EXPECT_EQ(o.Properties[7].Value, Floating(vaDate, 1.5));
}

TEST(ComponentText, FloatsReadBackExactly) {
    // Some of these values differ only in the last bits: 0.1L, its next neighbour and the double
    // 0.1 widened to long double must stay three different numbers in the text.
    for (long double f : {0.1L, 1.0L / 3, 2.0L / 3, 4e-4951L, 1.18973149535723176502e4932L,
                          static_cast<long double>(1150000.0 * 2048 / 2012), -0.0L, 50.0L,
                          std::nextafter(0.1L, 1.0L), static_cast<long double>(0.1)}) {
        SCOPED_TRACE(static_cast<double>(f));
        TStreamObject o;
        o.ClassName = "T";
        o.Properties = {{"F", TStreamValue::Extended(f)}};
        const std::string text = ObjectToText(o);
        // The decimal separator has to be a point, and no digit grouping may appear.
        EXPECT_EQ(text.find(','), std::string::npos);
        EXPECT_EQ(ParseObjectText(text), o) << text;
    }
}

TEST(ComponentText, WritesTheClassLibraryLayout) {
    TStreamObject o;
    o.ClassName = "TMPEGConfigFile";
    TStreamValue items = Kind(vaCollection);
    TStreamItem item;
    item.Properties = {{"Width", TStreamValue::Integer(352)}};
    items.Items = {item};
    o.Properties = {{"MPEG.Text", TStreamValue::String("a\r\nb")},
                    {"MPEG.Video.Width", TStreamValue::Integer(352)},
                    {"MPEG.OutputStreamType", TStreamValue::Ident("MPEG_OutputStreamType_VideoOnly")},
                    {"MPEG.Video.VBR_Quality_B", TStreamValue::Extended(20)},
                    {"MPEG.Video.M", TStreamValue::Binary(std::string(33, '\x10'))},
                    {"MPEG.List", items},
                    {"MPEG.Empty", Kind(vaCollection)}};
    // The expected text fixes details a round trip would not notice. CR and LF become character
    // codes, a whole float keeps its .0 so that it does not read back as an integer, and binary
    // data is cut after 32 bytes, which leaves the 33rd on a line of its own with the closing
    // brace.
    EXPECT_EQ(ObjectToText(o),
              "object TMPEGConfigFile\r\n"
              "  MPEG.Text = 'a'#13#10'b'\r\n"
              "  MPEG.Video.Width = 352\r\n"
              "  MPEG.OutputStreamType = MPEG_OutputStreamType_VideoOnly\r\n"
              "  MPEG.Video.VBR_Quality_B = 20.0\r\n"
              "  MPEG.Video.M = {\r\n"
              "    1010101010101010101010101010101010101010101010101010101010101010\r\n"
              "    10}\r\n"
              "  MPEG.List = <\r\n"
              "    item\r\n"
              "      Width = 352\r\n"
              "    end>\r\n"
              "  MPEG.Empty = <>\r\n"
              "end\r\n");
    // A long string continues on the next line.
    TStreamObject s;
    s.ClassName = "T";
    s.Properties = {{"S", TStreamValue::String(std::string(130, 'q'))}};
    const std::string text = ObjectToText(s);
    // The break closes the quote, adds a plus sign and opens a new quote on the next line; the
    // parser must join the pieces again.
    EXPECT_NE(text.find("' +\r\n    '"), std::string::npos) << text;
    EXPECT_EQ(ParseObjectText(text), s);
}

TEST(ComponentText, MalformedTextNamesTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "'object' expected on line 1"},
        {"thing T\nend", "'object' expected on line 1"},
        {"object T\n  A = \nend", "Identifier expected on line 3"},
        {"object T\n  A 1\nend", "'=' expected on line 2"},
        {"object T\n  A = 'open\nend", "Unterminated string on line 2"},
        {"object T\n  A = {0G}\nend", "Invalid binary value on line 2"},
        {"object T\n  A = {012}\nend", "Invalid binary value on line 2"},
        {"object T\n  A = {01", "'}' expected on line 2"},
        {"object T\n\n  A = 99999999999999999999\nend", "Invalid integer on line 3"},
        {"object T\n  A = 'x' +\nend", "String expected on line 3"},
        {"object T\n  A = #55296\nend", "Invalid character code on line 2"},
        {"object T\n  A = <\n  X = 1>\nend", "'item' expected on line 3"},
        {"object T\n  A = 1", "Identifier expected on line 2"},
        {"object T\n  A = 12abc\nend", "Invalid number on line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseObjectText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // A thousand lists that are opened and not closed must end in a parser error, not in exhausted
    // stack space.
    std::string deep = "object T\n  A = ";
    deep += std::string(1000, '(');
    EXPECT_THROW(ParseObjectText(deep), EParserError);
}

// Going from resource to text and back must give the same bytes. This works because EveryKind
// holds only kinds the text form keeps; a wide string would return as another kind.
TEST(ComponentText, ConversionsBetweenTheForms) {
    const TStreamObject original = EveryKind();
    TMemoryStream resource, text, back;
    WriteObjectResource(resource, "MPEGLIST", original);
    resource.SetPosition(0);
    ObjectResourceToText(resource, text);
    text.SetPosition(0);
    ObjectTextToResource(text, back, "MPEGLIST");
    EXPECT_EQ(back.Size(), resource.Size());
    EXPECT_EQ(std::memcmp(back.Memory(), resource.Memory(), static_cast<size_t>(back.Size())), 0);

    // Without a name the class name names the resource.
    text.SetPosition(0);
    TMemoryStream named;
    ObjectTextToResource(text, named);
    named.SetPosition(0);
    EXPECT_EQ(ReadResHeader(named).Name, "TEVERYKIND");
}

}  // namespace
