// Wide (UTF-16) text helpers: resource strings, the wide Format and the few file-name and
// file-system queries that the stream and exception units need.
//
// Paths are POSIX paths held as wide text. The drive of a path is its "X:" prefix or UNC share
// when it has one (names written on another system), and otherwise the mount point that holds an
// absolute path.
#pragma once

#include "platform/vcl/SysUtils.h"

// Always true: the wide system interface is the only one here.
bool IsWinNT();

// Nil gives empty text; an identifier above $FFFF carries its own text; otherwise the text of the
// active language's table, or the built-in text. At most 1024 characters.
AnsiString LoadResStringA(PResStringRec res);
WideString LoadResWideString(PResStringRec res);

// The run-time library's Format directives producing wide text; raises EConvertError.
WideString WideFormat(const WideString& format, TVarRecs args);
WideString WideFmtLoadStr(PResStringRec res, TVarRecs args);

WideString WideExtractFileDrive(const WideString& path);
// Path with the path delimiter appended when it is not empty and does not end with one.
WideString WideIncludeTrailingBackslash(const WideString& path);
bool WideFileExists(const WideString& name);
bool WideDirectoryExists(const WideString& name);
// The system's temporary folder with its trailing delimiter.
WideString WideGetTempPath();

constexpr char16_t kPathDelim = u'/';
