/*
 * Builds name matching, path handling, file times and folder enumeration on POSIX calls.
 * EnumerateFiles uses most of it: it takes a sorted listing of a folder, descends into real
 * subfolders, filters the names through MatchesFileMask and hands a record for each survivor to
 * the callback. Matching works on lower-cased UTF-16 text, while paths stay UTF-8 bytes. No state
 * is kept between calls.
 */
#include "Library/stream/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/win32/Windows.h"

std::string GetWindowsDir() { return "/usr/share"; }

std::string GetShortFileName(const std::string& name) {
    const size_t end = name.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

bool WildcardMatch(const WideString& mask, const WideString& name) {
    size_t i = 0;
    size_t j = 0;
    while (i < mask.size() && j < name.size()) {
        if (mask[i] == u'*') return true;
        if (mask[i] != u'?' && mask[i] != name[j]) return false;
        ++i;
        ++j;
    }
    // Lets a "*" match nothing: mask "ab*" against "ab" leaves the loop with i at the "*" and
    // succeeds, while "a?" against "a" fails because "?" needs a character.
    return j == name.size() && (i == mask.size() || mask[i] == u'*');
}

namespace {

// Lower-cases one UTF-16 unit at a time under the C locale in force, so the length never changes.
WideString LowerWide(const std::string& text) {
    WideString wide = Utf8ToWide(text);
    for (char16_t& c : wide) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return wide;
}

// Without a dot, find gives npos and substr returns the whole text.
WideString BeforeFirstDot(const WideString& text) { return text.substr(0, text.find(u'.')); }

WideString AfterLastDot(const WideString& text) {
    const size_t dot = text.rfind(u'.');
    return dot == WideString::npos ? WideString() : text.substr(dot + 1);
}

}  // namespace

// The middle of a name with several dots is ignored: "a.b.txt" is compared as "a" and "txt". A
// name without a dot has an empty extension, which "*" accepts, so "*.*" also matches "readme".
bool MatchesFileMask(const std::string& mask, const std::string& fileName) {
    const WideString lowerMask = LowerWide(mask);
    const WideString lowerName = LowerWide(fileName);
    if (!WildcardMatch(BeforeFirstDot(lowerMask), BeforeFirstDot(lowerName))) return false;
    if (lowerMask.find(u'.') == WideString::npos) return true;
    return WildcardMatch(AfterLastDot(lowerMask), AfterLastDot(lowerName));
}

std::string AppendPathDelimiter(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + '/';
}

// Drops a single "/", so the root "/" becomes empty; ForceDirectories relies on that to stop
// there.
std::string RemovePathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 11644473600LL;

// Sub-interval nanoseconds are cut off: 0 s and 250 ns give 116444736000000002.
TFileTime ToFileTime(int64_t seconds, uint32_t nanoseconds) {
    return static_cast<TFileTime>((seconds + kUnixEpochInFileTime) * 10000000LL +
                                  nanoseconds / 100);
}

TFileTime ToFileTime(const struct statx_timestamp& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

}  // namespace

bool GetFileTimes(const std::string& fileName, TFileTime& creation, TFileTime& lastAccess,
                  TFileTime& lastWrite) {
    // The platform's file stream raises its own open error for an unopenable file.
    TFileStream file(fileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
    struct statx info {};
    // AT_EMPTY_PATH makes statx describe the open descriptor, so the times belong to the file just
    // opened even if its name is replaced meanwhile.
    if (::statx(GetFileDescriptor(file.Handle()), "", AT_EMPTY_PATH,
                STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return false;
    }
    lastAccess = ToFileTime(info.stx_atime);
    lastWrite = ToFileTime(info.stx_mtime);
    // The mask tells whether the birth time was really filled in; without the test, a missing one
    // would stay zero and read as 1970.
    creation = (info.stx_mask & STATX_BTIME) ? ToFileTime(info.stx_btime)
                                              : std::min(ToFileTime(info.stx_ctime), lastWrite);
    return true;
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Recurses upwards until a folder exists, then creates on the way back. For "/a/b/c" with "/a"
// present, the calls stop at "/a", then "/a/b" and "/a/b/c" are made.
void ForceDirectories(const std::string& path) {
    const std::string folder = RemovePathDelimiter(path);
    if (folder.empty() || DirExists(folder)) return;
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) ForceDirectories(folder.substr(0, slash));
    ::mkdir(folder.c_str(), 0777);
}

namespace {

// The folder is read completely and closed before anything is done with the names, so recursion
// holds no directory handles open. An empty folder name means the current one, matching the empty
// prefix in EnumerateFiles.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting by bytes makes the visiting order repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

TFileSearchRecord MakeRecord(const std::string& path, const std::string& name) {
    TFileSearchRecord record;
    record.Name = name;
    struct stat st {};
    // stat follows links, so a link is recorded with its target's type, size and time. On failure
    // Size and Time keep their zero defaults.
    if (::stat(path.c_str(), &st) != 0) {
        record.Attr = file_attr::kSysFile;  // a dangling link
    } else {
        if (S_ISDIR(st.st_mode))
            record.Attr |= file_attr::kDirectory;
        else if (S_ISREG(st.st_mode))
            record.Attr |= file_attr::kArchive;
        else
            record.Attr |= file_attr::kSysFile;
        if (!(st.st_mode & S_IWUSR)) record.Attr |= file_attr::kReadOnly;
        record.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
        record.Time = ToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    }
    if (name[0] == '.') record.Attr |= file_attr::kHidden;
    return record;
}

// lstat does not follow links, which keeps a link to a parent folder from causing endless
// recursion.
bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void EnumerateFiles(const std::string& folder, const std::string& mask, int32_t attributes,
                    void* userData, TEnumerateFilesCallback callback, bool recurse) {
    const std::string prefix = AppendPathDelimiter(folder);
    const std::vector<std::string> names = ListFolder(folder);
    if (recurse) {
        // Subfolders are entered whatever their names or attributes: neither mask nor filter is
        // applied to the descent.
        for (const std::string& name : names)
            if (IsRealFolder(prefix + name))
                EnumerateFiles(prefix + name, mask, attributes, userData, callback, true);
    }
    constexpr int32_t kSpecial =
        file_attr::kHidden | file_attr::kSysFile | file_attr::kVolumeID | file_attr::kDirectory;
    for (const std::string& name : names) {
        if (!MatchesFileMask(mask, name)) continue;
        const TFileSearchRecord record = MakeRecord(prefix + name, name);
        // kSpecial is 0x1E. A hidden regular file has 0x22, so with attributes 0x20 the test
        // leaves 0x02 and skips it. Read-only and archive lie outside kSpecial and cannot exclude
        // an entry.
        if ((record.Attr & ~attributes & kSpecial) != 0) continue;
        callback(prefix, record, userData);
    }
}
