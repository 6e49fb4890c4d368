/*
 * Splits command-line text into arguments and writes arguments back as text. The splitter scans
 * once, with an index and a quoted flag that starts afresh for each argument. The escaper holds
 * back backslashes until it sees what follows them, since they only need doubling before a quote.
 * Joining escapes each argument in turn, so splitting the joined text gives the same list back.
 */
#include "platform/win32/CommandLine.h"

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> args;
    const size_t n = commandLine.size();
    size_t i = 0;
    for (;;) {
        while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        // The end of the text also closes an open quote, without an error.
        while (i < n) {
            const char c = commandLine[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    // Three backslashes and a quote give one backslash and a literal quote, which
                    // does not toggle quoted.
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even run leaves the quote to the next pass, which toggles.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // The part stays quoted after the pair: "a""b" gives a"b.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Pushed even when empty, so that "" counts as an argument.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteCommandLineArgument(std::string_view argument, bool alwaysQuote) {
    const bool plain =
        !argument.empty() && argument.find_first_of(" \t\n\v\r\"") == std::string_view::npos;
    if (plain && !alwaysQuote) return std::string(argument);
    std::string out = "\"";
    size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // One backslash before a quote becomes three, then the quote.
        if (c == '"') {
            // Each backslash before a quote is doubled, then the quote itself is escaped.
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += c;
        }
        slashes = 0;
    }
    // Backslashes before the closing quote must not escape it.
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& arg : arguments) {
        // Even an empty argument writes two quotes, so out is empty only before the first.
        if (!out.empty()) out += ' ';
        out += QuoteCommandLineArgument(arg);
    }
    return out;
}
