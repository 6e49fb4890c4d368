// Feeds arbitrary text to the text parser; what it accepts must survive the binary form and the
// text form unchanged, and load into a persistent object without an unhandled error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/StreamedClasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStreamObject object;
    try {
        object = ParseObjectText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EParserError&) {
        return 0;
    }
    streamed::TRoot root;
    TReader reader;
    reader.OnError = [](TReader&, const std::string&, bool& handled) { handled = true; };
    reader.ReadObject(object, root);

    if (ParseObjectText(ObjectToText(object)) != object) __builtin_trap();
    std::string bytes;
    try {
        bytes = EncodeBinaryObject(object);
    } catch (const EWriteError&) {
        return 0;  // a name or identifier longer than the binary form holds
    }
    size_t consumed = 0;
    if (DecodeBinaryObject(bytes, consumed) != object || consumed != bytes.size())
        __builtin_trap();
    return 0;
}
