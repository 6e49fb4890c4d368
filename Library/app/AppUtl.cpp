/*
 * Checks stored component streams, turns seconds into text and back, edits small lists and opens
 * help pages. Most parts stand alone, but the help calls form a chain: ShowHtmlHelp builds a page
 * path, HtmlHelp makes it a URL with FileNameToURL and gives it to an opener function or a viewer
 * program. The opener and the viewer name are kept between calls, and one lock guards both. Keys,
 * class names and comma list items are compared ignoring case, history items exactly.
 */
#include "Library/app/AppUtl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>

#include "Library/app/ProgramFiles.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/Process.h"

using ini_detail::SameTextAscii;
using ini_detail::TrimView;

VR_RESOURCESTRING(STimeSpanHMS, 4700, u"%.2d:%.2d:%.2d");
VR_RESOURCESTRING(STimeSpanMS, 4701, u"%.2d:%.2d");
VR_RESOURCESTRING(STimeSpanS, 4702, u"%.2d");
// The seconds arrive as finished text here, because FormatTimeSpanFrac pads them itself: 3725.5 is
// passed as 1, 2 and "05.50".
VR_RESOURCESTRING(STimeSpanFracHMS, 4703, u"%.2d:%.2d:%s");
VR_RESOURCESTRING(STimeSpanFracMS, 4704, u"%.2d:%s");
VR_RESOURCESTRING(STimeSpanFracS, 4705, u"%s");
// Empty: the program ships no help pages, so help asks open nothing and "&Contents" stays off.
// A translation that brings its pages names their folder here.
VR_RESOURCESTRING(SHelpFileName, 4706, u"");
VR_RESOURCESTRING(SNone, 4707, u"None");
VR_RESOURCESTRING(SBatchEncode, 4708, u"Batch encode");

namespace {

[[noreturn]] void RaiseInvalidImage() { throw EInvalidImage("The image is invalid"); }

// Reads up to count bytes at the stream's position.
std::string ReadUpTo(TStream& stream, int32_t count) {
    std::string bytes(static_cast<size_t>(count), '\0');
    const int32_t got = stream.Read(bytes.data(), count);
    // A count of 0 or below gives an empty string, so callers notice a short or failed read by the
    // length alone.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

struct Parts {
    int64_t hours, minutes, seconds;
};

// s must not be negative. 3725 gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds; hours
// are not wrapped, so 360000 gives 100.
Parts SplitSeconds(long double s) {
    const auto whole = static_cast<int64_t>(s);  // s >= 0: truncation
    return {whole / 3600, whole / 60 % 60, whole % 60};
}

}  // namespace

// ---- Component streams ------------------------------------------------------------------------

void CheckComponentFileHeader(TStream& stream, std::string_view header,
                              std::string_view className) {
    const int64_t start = stream.Position();
    const std::string signature = ReadUpTo(stream, 3);
    // The length 3 is needed because the signature ends in a zero byte, which a plain literal
    // would lose. A stream without the signature is read again from its start as text.
    if (signature != std::string("\xFF\x0A\x00", 3)) {
        stream.SetPosition(start);
        const std::string head = ReadUpTo(stream, 79);
        const std::string_view text = TrimView(head);
        // The whole first word must be "object": "objects ..." is another file.
        const size_t blank = text.find(' ');
        if (blank != 6 || !SameTextAscii(text.substr(0, 6), "object")) RaiseInvalidImage();
        const std::string_view name = TrimView(text.substr(blank + 1).substr(0, className.size()));
        if (!SameTextAscii(name, className)) RaiseInvalidImage();
        stream.SetPosition(start);
        return;
    }
    // Resource header: type, then the zero-terminated name, 16-bit flags and 32-bit data size.
    std::string name;
    // The name may have 76 characters and a 77th raises, so data without a zero byte is not read
    // to its end.
    for (;;) {
        char c = 0;
        if (stream.Read(&c, 1) != 1) RaiseInvalidImage();
        if (c == '\0') break;
        if (name.size() == 76) RaiseInvalidImage();
        name += c;
    }
    if (!SameTextAscii(name, header)) RaiseInvalidImage();
    // The flags and the data size must be present, but their values are not looked at.
    if (ReadUpTo(stream, 6).size() != 6) RaiseInvalidImage();
    // For a class name of six letters this is 11 bytes: "TPF0", a length byte of 6 and the name.
    // The size test stands first so that body[4] and substr(5) are reached only when they exist.
    const std::string body = ReadUpTo(stream, static_cast<int32_t>(5 + className.size()));
    if (body.size() != 5 + className.size() || body.compare(0, 4, "TPF0") != 0 ||
        static_cast<unsigned char>(body[4]) != className.size() ||
        !SameTextAscii(std::string_view(body).substr(5), className))
        RaiseInvalidImage();
    stream.SetPosition(start);
}

// ---- Dialog folders ---------------------------------------------------------------------------

std::string GetDialogFolder(const std::string& fileName, const std::string& initialDir) {
    if (fileName.empty()) return initialDir;
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return std::string();
    // "/a/b.txt" gives "/a", but "/b.txt" has to keep its slash, as cutting there would leave an
    // empty folder name.
    return slash == 0 ? std::string("/") : fileName.substr(0, slash);
}

void EnterDialogFolder(const std::string& initialDir) {
    struct stat st {};
    // An empty path, or one that is no folder, leaves the current folder alone. A successful
    // change holds for the whole process, and nothing here takes it back.
    if (!initialDir.empty() && ::stat(initialDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (::chdir(initialDir.c_str()) != 0) {
            // The dialog opens wherever the current folder is.
        }
    }
}

// ---- Time spans -------------------------------------------------------------------------------

std::string FormatTimeSpan(long double reference, long double seconds) {
    const long double s = std::fabs(seconds);
    // The larger magnitude picks the form, so times shown beside a long one get the same fields:
    // reference 3600 and seconds 5 give "00:00:05".
    const long double m = std::max(std::fabs(reference), s);
    const Parts p = SplitSeconds(s);
    std::string text;
    if (m >= 3600)
        text = Format(LoadResString(STimeSpanHMS), {p.hours, p.minutes, p.seconds});
    else if (m >= 60)
        text = Format(LoadResString(STimeSpanMS), {p.minutes, p.seconds});
    else
        text = Format(LoadResString(STimeSpanS), {p.seconds});
    return seconds < 0 ? "-" + text : text;
}

std::string FormatTimeSpanFrac(long double reference, long double seconds) {
    const long double s = std::fabs(seconds);
    const long double m = std::max(std::fabs(reference), s);
    const Parts p = SplitSeconds(s);
    const long double secondsOfMinute =
        s - static_cast<long double>(p.hours * 3600 + p.minutes * 60);
    std::string secondsText = Format("%.2f", {secondsOfMinute});
    // Counts the digits before the decimal sign, whichever sign that is: "5.50" has one, so one
    // zero goes in front and gives "05.50".
    size_t point = secondsText.find_first_not_of("0123456789");
    if (point == std::string::npos) point = secondsText.size();
    if (point < 2) secondsText = std::string(2 - point, '0') + secondsText;
    std::string text;
    if (m >= 3600)
        text = Format(LoadResString(STimeSpanFracHMS), {p.hours, p.minutes, secondsText});
    else if (m >= 60)
        text = Format(LoadResString(STimeSpanFracMS), {p.minutes, secondsText});
    else
        text = Format(LoadResString(STimeSpanFracS), {secondsText});
    return seconds < 0 ? "-" + text : text;
}

long double ParseTimeSpan(std::string_view text) {
    const std::string_view trimmed = TrimView(text);
    std::string_view fields[3];
    std::string_view rest = trimmed;
    // Fields are cut from the right, so "1:02:03.5" adds 3.5, 120 and 3600 to 3723.5. The third
    // field takes all that is left: in "1:2:3:4" it is "1:2", which is no number and counts 0.
    for (int i = 0; i < 3; ++i) {
        const size_t sep = i < 2 ? rest.find_last_of(":;") : std::string_view::npos;
        if (sep == std::string_view::npos) {
            fields[i] = rest;
            break;
        }
        fields[i] = rest.substr(sep + 1);
        rest = rest.substr(0, sep);
    }
    long double total = 0;
    static constexpr long double kScale[3] = {1, 60, 3600};
    for (int i = 0; i < 3; ++i) {
        std::string_view f = TrimView(fields[i]);
        // from_chars does not accept a leading plus sign.
        if (!f.empty() && f[0] == '+') f.remove_prefix(1);
        double v = 0;
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
        // The end test refuses trailing text such as "5x". from_chars also reads "nan" and "inf",
        // which the last two tests turn into 0.
        if (f.empty() || ec != std::errc() || end != f.data() + f.size() || !(v >= 0) ||
            !std::isfinite(v))
            v = 0;
        total += kScale[i] * v;
    }
    return trimmed.find('-') != std::string_view::npos ? -total : total;
}

// ---- Lists ------------------------------------------------------------------------------------

void StoreAssociateValue(TAssociateList& list, std::string_view key, std::string_view value) {
    // Only the value is replaced: the pair keeps its place and the spelling of its key, and later
    // pairs with an equal key stay as they are.
    for (auto& pair : list) {
        if (SameTextAscii(pair.first, key)) {
            pair.second = std::string(value);
            return;
        }
    }
    list.emplace_back(std::string(key), std::string(value));
}

// A missing key and a stored empty value look the same to the caller.
std::string GetAssociateValue(const TAssociateList& list, std::string_view key) {
    for (const auto& pair : list)
        if (SameTextAscii(pair.first, key)) return pair.second;
    return {};
}

void AddHistory(THistoryList& list, std::string_view item, int32_t maxCount) {
    if (item.empty()) return;
    // The new list is built apart and moved in last, so item may refer to a string inside list.
    // The list a, b, c with item b and maxCount 2 becomes b, a; the new item stays even when
    // maxCount is 0.
    THistoryList result{std::string(item)};
    for (const std::string& old : list) {
        if (maxCount >= 0 && static_cast<int64_t>(result.size()) >= maxCount) break;
        if (old != item) result.push_back(old);
    }
    list = std::move(result);
}

void AddFileHistory(THistoryList& list, std::string_view item, int32_t maxCount) {
    AddHistory(list, item, maxCount);
}

std::string StripQuotes(std::string_view text) {
    // The size test keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

bool ListContainsItem(std::string_view commaList, std::string_view item) {
    const std::string_view wanted = TrimView(item);
    while (true) {
        const size_t comma = commaList.find(',');
        // The last entry has no comma, and substr with npos takes all that remains. An empty list
        // is one empty entry, which only an empty item matches.
        const std::string_view entry = TrimView(commaList.substr(0, comma));
        if (SameTextAscii(entry, "all") || SameTextAscii(entry, wanted)) return true;
        if (comma == std::string_view::npos) return false;
        commaList.remove_prefix(comma + 1);
    }
}

// ---- HTML help --------------------------------------------------------------------------------

namespace {

// Must be held for every use of Viewer and Opener. All three are local statics made at the first
// call, so they also work during the start-up of other sources.
std::mutex& ViewerLock() {
    static std::mutex lock;
    return lock;
}

std::string& Viewer() {
    static std::string viewer = "xdg-open";
    return viewer;
}

std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

void AppendEncoded(std::string& out, std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // char may be signed; without the cast a byte such as 0xE9 could be negative and index
        // outside kHex. It becomes "%E9", and a space "%20".
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           (keepSlash && c == '/');
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
}

}  // namespace

void SetHtmlHelpViewer(const std::string& program) {
    std::lock_guard guard(ViewerLock());
    Viewer() = program;
}

void SetHtmlHelpOpener(std::function<bool(const std::string& url)> opener) {
    std::lock_guard guard(ViewerLock());
    Opener() = std::move(opener);
}

std::string GetHelpFileName() { return std::string(TrimView(LoadResString(SHelpFileName))); }

std::string FileNameToURL(std::string_view path, std::string_view anchor) {
    std::string url = "file://";
    AppendEncoded(url, path, true);
    if (!anchor.empty()) {
        // The mark is taken off and written again so that it is not encoded as "%23". Slashes are
        // encoded here, unlike in the path: "#a/b" gives "#a%2Fb".
        if (anchor[0] == '#') anchor.remove_prefix(1);
        url += '#';
        AppendEncoded(url, anchor, false);
    }
    return url;
}

void HtmlHelp(const std::string& file, int16_t, intptr_t) {
    std::string viewer;
    std::function<bool(const std::string&)> opener;
    {
        // Copies are taken so that the lock is free while opener runs; an opener that calls
        // SetHtmlHelpOpener would otherwise block on it.
        std::lock_guard guard(ViewerLock());
        viewer = Viewer();
        opener = Opener();
    }
    // An anchor can only follow the page's own name, never a folder's.
    const size_t lastSlash = file.rfind('/');
    const size_t hash = file.find('#', lastSlash == std::string::npos ? 0 : lastSlash);
    const std::string url = FileNameToURL(
        std::string_view(file).substr(0, hash),
        hash == std::string::npos ? std::string_view() : std::string_view(file).substr(hash));
    TSpawnedProcess process;
    if (opener ? !opener(url) : !process.Start(viewer, {url}))
        throw Exception(
            "Could not display HTML Help.\r\rTo display HTML help, you need Internet Explorer 4.0 "
            "or higher.");
    // The viewer runs on; the process object reaps it when it ends.
}

int32_t ShowHtmlHelp(std::string_view anchor, int16_t command, int32_t topic) {
    const std::string helpName = GetHelpFileName();
    if (helpName.empty()) return 1;
    // Topic 7 with anchor "#x" gives "0007.html#x"; command 3 ignores both.
    const std::string page =
        command == 3 ? std::string("index.html")
                     : Format("%.4d.html", {topic == 0 ? 1 : topic}) + std::string(anchor);
    const std::string program = GetProgramFileName();
    // The + 1 keeps the slash. For a program name without one, npos + 1 wraps to 0 and the folder
    // is empty.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    HtmlHelp(folder + helpName + "/" + page, command, 0);
    return 1;
}

// ---- Interface texts --------------------------------------------------------------------------

std::string GetNoneText() { return LoadResString(SNone); }
std::string GetBatchEncodeText() { return LoadResString(SBatchEncode); }
