// Narrow-text (UTF-8) file-system helpers of the settings dialogs, the wizard, the main window and
// the outside-program descriptions: folder queries, trailing-delimiter handling, file times,
// recursive folder creation, a simple wildcard match and a recursive file enumeration.
//
// Paths are POSIX paths with "/" as the delimiter. Where the original helpers stopped at a drive
// ("C:\"), these stop at the root of the file system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/SysUtils.h"

// Stand-in for the Windows folder: the system's shared-data folder, "/usr/share" (at most 260
// characters).
std::string GetWindowsDir();

// The short (8.3) form of an existing file's path. Linux file systems keep no short names, so
// this is the name itself, without trailing zero characters.
std::string GetShortFileName(const std::string& name);

// "?" matches any one character; "*" matches the whole rest of name (nothing after it in the mask
// is looked at); other characters must be equal. When either text ends, true only if name is used
// up and the mask is too or continues with "*".
bool WildcardMatch(const WideString& mask, const WideString& name);

// Case-insensitive: the parts before the first "." are compared with WildcardMatch; when they
// match and the mask has a ".", the extensions (after the last ".") are compared too. So "*.exe"
// matches any name with the extension exe, and a mask without "." matches on the base name alone.
bool MatchesFileMask(const std::string& mask, const std::string& fileName);

// path + "/" unless path is empty or already ends with "/".
std::string AppendPathDelimiter(const std::string& path);
// path without its trailing "/" (when present).
std::string RemovePathDelimiter(const std::string& path);

// File times in FILETIME units: 100-nanosecond intervals since 1601-01-01 UTC.
using TFileTime = uint64_t;

// Opens the file for reading (the platform's file stream, others may read and write) and takes
// its times; creation is the birth time where the file system records one, else the earlier of
// the change and modification times. An unopenable file raises the platform's EFOpenError; false
// when the times cannot be read.
bool GetFileTimes(const std::string& fileName, TFileTime& creation, TFileTime& lastAccess,
                  TFileTime& lastWrite);

// True when path exists and is a folder (links are followed).
bool DirExists(const std::string& path);

// Makes the folder and its missing parents, parents first; a trailing "/" is ignored; the root
// and empty text are left alone; failures are not reported.
void ForceDirectories(const std::string& path);

// File attributes of a search record and of EnumerateFiles' filter.
namespace file_attr {
constexpr int32_t kReadOnly = 0x01;  // the owner may not write
constexpr int32_t kHidden = 0x02;    // the name starts with "."
constexpr int32_t kSysFile = 0x04;   // devices, sockets, pipes, dangling links
constexpr int32_t kVolumeID = 0x08;  // never set
constexpr int32_t kDirectory = 0x10;
constexpr int32_t kArchive = 0x20;  // every regular file
constexpr int32_t kAnyFile = 0x3F;
}  // namespace file_attr

struct TFileSearchRecord {
    std::string Name;  // without folder
    int64_t Size = 0;
    int32_t Attr = 0;    // file_attr flags
    TFileTime Time = 0;  // last write
};

using TEnumerateFilesCallback = void (*)(const std::string& folder, const TFileSearchRecord& record,
                                         void* userData);

// Calls callback(folder with "/", record, userData) for every entry of folder whose name matches
// mask (MatchesFileMask) and whose attributes pass the filter, never for "." and "..". As with the
// original system's search, entries marked hidden, system, volume or directory are reported only
// when attributes includes that mark; the others always. With recurse, every subfolder (links to
// folders are not followed) is handled first, depth first, before the folder's own entries.
// Entries are visited in name order. An unreadable folder is skipped.
void EnumerateFiles(const std::string& folder, const std::string& mask, int32_t attributes,
                    void* userData, TEnumerateFilesCallback callback, bool recurse);
