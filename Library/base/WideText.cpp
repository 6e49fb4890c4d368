/*
 * Loads and formats wide resource text and answers questions about paths. The path checks go
 * through StatPath, which converts the name to UTF-8 and asks the file system, so their answers
 * hold only for the moment of the call.
 */
#include "Library/base/WideText.h"

#include <sys/stat.h>

#include <string>

#include "platform/vcl/Format.h"
#include "platform/win32/Windows.h"

namespace {

// Resource strings are at most this long, as the string loader's buffer is.
constexpr size_t kMaxResourceChars = 1024;

// An empty name and any stat failure both give false; st is meaningful only after true.
bool StatPath(const WideString& name, struct stat& st) {
    const std::string path = WideToUtf8(name);
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool IsWinNT() { return true; }

WideString LoadResWideString(PResStringRec res) {
    WideString text = LoadResWideText(res);
    // Only resources with a numeric identifier up to $FFFF are cut; others keep their full length.
    if (res != nullptr && res->Identifier <= 0xFFFF && text.size() > kMaxResourceChars)
        text.resize(kMaxResourceChars);
    return text;
}

AnsiString LoadResStringA(PResStringRec res) { return WideToUtf8(LoadResWideString(res)); }

WideString WideFormat(const WideString& format, TVarRecs args) { return FormatWide(format, args); }

// The length limit applies to the template, before the arguments are filled in, so the result may
// be longer.
WideString WideFmtLoadStr(PResStringRec res, TVarRecs args) {
    return WideFormat(LoadResWideString(res), args);
}

WideString WideExtractFileDrive(const WideString& path) {
    if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
    const bool unc = path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && path[1] == path[0];
    if (unc) {
        // Everything up to the share name: \\server\share
        const char16_t sep = path[0];
        // Starts behind the two leading separators: \\srv\share\dir gives \\srv\share.
        const size_t server = path.find(sep, 2);
        if (server == WideString::npos) return path;
        const size_t share = path.find(sep, server + 1);
        return share == WideString::npos ? path : path.substr(0, share);
    }
    if (path.empty() || path[0] != u'/') return {};
    // The mount point: the highest ancestor on the same device as the deepest existing one.
    WideString current = path;
    struct stat st {};
    // The path need not exist yet, so missing tail parts are dropped until stat succeeds; this
    // also fills st for the device comparison.
    while (!StatPath(current, st)) {
        const size_t slash = current.find_last_of(u'/');
        if (slash == 0 || slash == WideString::npos) return u"/";
        current.resize(slash);
    }
    const dev_t device = st.st_dev;
    // Climbs while the parent is on the same device. With a disk mounted at /mnt/disk,
    // /mnt/disk/a/b gives /mnt/disk.
    while (current.size() > 1) {
        size_t slash = current.find_last_of(u'/');
        const WideString parent = slash == 0 ? WideString(u"/") : current.substr(0, slash);
        struct stat pst {};
        if (!StatPath(parent, pst) || pst.st_dev != device) break;
        current = parent;
    }
    return current;
}

// An empty path stays empty; adding the delimiter would turn it into the root.
WideString WideIncludeTrailingBackslash(const WideString& path) {
    if (path.empty() || path.back() == kPathDelim) return path;
    return path + kPathDelim;
}

// Anything that exists and is not a directory counts, devices and pipes included.
bool WideFileExists(const WideString& name) {
    struct stat st {};
    return StatPath(name, st) && !S_ISDIR(st.st_mode);
}

bool WideDirectoryExists(const WideString& name) {
    struct stat st {};
    return StatPath(name, st) && S_ISDIR(st.st_mode);
}

WideString WideGetTempPath() { return GetTempPathW(); }
