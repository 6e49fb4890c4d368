// Feeds arbitrary bytes to the binary reader (behind a resource header when they start with one),
// loads what it accepts into a persistent object, and checks that the text form it writes is a
// fixed point: reading it and writing it again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/StreamedClasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    TStreamObject object;
    try {
        object = size > 0 && data[0] == 0xFF ? ReadObjectResource(stream) : ReadBinaryObject(stream);
    } catch (const EStreamError&) {
        return 0;
    }
    streamed::TRoot root;
    TReader reader;
    reader.OnError = [](TReader&, const std::string&, bool& handled) { handled = true; };
    reader.ReadObject(object, root);

    // Some binary values have no text of their own (an identifier holding blanks, a wide string
    // kind); from the first reading of the text on, the forms must agree.
    const std::string text = ObjectToText(object);
    TStreamObject parsed;
    try {
        parsed = ParseObjectText(text);
    } catch (const EParserError&) {
        return 0;
    }
    const std::string again = ObjectToText(parsed);
    if (ParseObjectText(again) != parsed) __builtin_trap();
    if (ObjectToText(ParseObjectText(again)) != again) __builtin_trap();
    return 0;
}
