// Helpers of the encoder's interface: the header check of stored component streams, the folders
// of file dialogs, time spans, small key/value and history lists, the HTML help, and two
// interface texts. The outside-program descriptions are in ExternalProcess.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vcl/Classes.h"

#ifndef VR_EINVALIDIMAGE_DEFINED
#define VR_EINVALIDIMAGE_DEFINED
// A stored component stream that is not what the reader expects.
VR_DECLARE_EXCEPTION(EInvalidImage, EStreamError);
#endif

// Accepts a stored component stream in its text form ("object <ClassName> ...") or its binary
// form (resource header named header, then "TPF0" and className) and puts the stream back at the
// position it had; otherwise raises EInvalidImage "The image is invalid" (the position is then
// undefined).
void CheckComponentFileHeader(TStream& stream, std::string_view header, std::string_view className);

// The folder of the dialog's chosen file, or its initial folder when no file is chosen.
std::string GetDialogFolder(const std::string& fileName, const std::string& initialDir);
// For any dialog with FileName(), InitialDir(), SetInitialDir() and Execute().
template <typename Dialog>
std::string GetDialogFolder(const Dialog& dialog) {
    return GetDialogFolder(dialog.FileName(), dialog.InitialDir());
}
// When the initial folder exists the current folder becomes it (errors ignored); the dialog runs;
// on success its initial folder becomes GetDialogFolder.
void EnterDialogFolder(const std::string& initialDir);
template <typename Dialog>
bool ExecuteFileDialog(Dialog& dialog) {
    EnterDialogFolder(dialog.InitialDir());
    if (!dialog.Execute()) return false;
    dialog.SetInitialDir(GetDialogFolder(dialog));
    return true;
}

// "hh:mm:ss", "mm:ss" or "ss" as max(|reference|, |seconds|) reaches an hour, a minute or not,
// with "-" in front of a negative value; whole seconds (truncated).
std::string FormatTimeSpan(long double reference, long double seconds);
// The same with the seconds to two decimals ("01:05.50").
std::string FormatTimeSpanFrac(long double reference, long double seconds);
// Up to three fields from the right (seconds, minutes, hours) separated by ":" or ";"; a field
// that is no number or is negative counts 0; any "-" makes the result negative.
long double ParseTimeSpan(std::string_view text);

using TAssociateList = std::vector<std::pair<std::string, std::string>>;
// Sets the value of the first pair whose key equals key ignoring case, or appends a pair.
void StoreAssociateValue(TAssociateList& list, std::string_view key, std::string_view value);
std::string GetAssociateValue(const TAssociateList& list, std::string_view key);

using THistoryList = std::vector<std::string>;  // most recent first
// item first, then the old items that differ from it (exactly), until the list holds maxCount
// items (maxCount < 0: no limit). An empty item changes nothing.
void AddHistory(THistoryList& list, std::string_view item, int32_t maxCount);
// The same, comparing as file names are compared here (exactly: Linux names are case-sensitive).
void AddFileHistory(THistoryList& list, std::string_view item, int32_t maxCount);

// text without its double quotes when it both begins and ends with one.
std::string StripQuotes(std::string_view text);
// True when an item of the comma list, trimmed, equals item or "all" (ignoring case).
bool ListContainsItem(std::string_view commaList, std::string_view item);

// The help file name: the resource text SHelpFileName, trimmed. It is empty in the program as
// shipped (there are no help pages), so every help request below does nothing.
std::string GetHelpFileName();
// The HTML help: pages in the help folder beside the program (named by GetHelpFileName).
// Command 3 opens "index.html"; any other the page Format("%.4d.html", topic, or 1 for topic 0)
// followed by anchor. Nothing happens when the help name is empty. Always 1.
int32_t ShowHtmlHelp(std::string_view anchor, int16_t command, int32_t topic);
// Opens file (a path, with an optional "#anchor") in the desktop's browser: the file URL as one
// argument of the viewer program (SetHtmlHelpViewer), started without a shell and not waited
// for. When the viewer cannot be started, raises Exception "Could not display HTML Help.\r\rTo
// display HTML help, you need Internet Explorer 4.0 or higher.". command and data are unused.
void HtmlHelp(const std::string& file, int16_t command, intptr_t data);
// The program that opens help pages, "xdg-open" unless set.
void SetHtmlHelpViewer(const std::string& program);
// Replaces the viewer program: HtmlHelp hands the page's URL to opener, which returns whether
// it could show it. Empty restores the viewer program. Tests stand in for the browser with it.
void SetHtmlHelpOpener(std::function<bool(const std::string& url)> opener);
// The file URL of a path: "file://" and the path with every byte outside the unreserved set and
// "/" percent-encoded; an anchor ("#name") is appended encoded the same way.
std::string FileNameToURL(std::string_view path, std::string_view anchor = {});

// The two interface texts loaded at start: "None" and "Batch encode".
std::string GetNoneText();
std::string GetBatchEncodeText();
