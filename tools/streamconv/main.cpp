// streamconv text2bin IN OUT [--name RESOURCE]: a component stream's text form to its binary
// form behind a resource header (named RESOURCE, else the root's class name).
// streamconv bin2text IN OUT: a binary resource back to the text form.
// Exit status 0 on success, 1 on a conversion error, 2 on a usage error.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/vcl/ComponentText.h"

namespace {

int Usage() {
    std::fputs("usage: streamconv text2bin IN OUT [--name RESOURCE]\n"
               "       streamconv bin2text IN OUT\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string_view command = argv[1];
    const std::string input = argv[2], output = argv[3];
    std::string name;
    if (command == "text2bin" && argc == 6 && std::string_view(argv[4]) == "--name")
        name = argv[5];
    else if (argc != 4 || (command != "text2bin" && command != "bin2text"))
        return Usage();
    try {
        // The whole conversion happens in memory, so a failed one leaves no half-written output.
        TFileStream in(input, fmOpenRead | fmShareDenyWrite);
        TMemoryStream converted;
        if (command == "text2bin") ObjectTextToResource(in, converted, name);
        else ObjectResourceToText(in, converted);
        converted.SaveToFile(output);
    } catch (const Exception& e) {
        std::fprintf(stderr, "streamconv: %s: %s\n", input.c_str(), e.Message().c_str());
        return 1;
    }
    return 0;
}
