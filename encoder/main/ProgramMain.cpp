#include "encoder/main/ProgramMain.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Library/avi/AVIReaders.h"
#include "Library/codec/WaveReader.h"
#include "Library/app/Language.h"
#include "Library/app/ProgramParameter.h"
#include "Library/base/TextLines.h"
#include "Library/base/WideText.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogHooks.h"
#include "encoder/frames/FrameDialogs.h"
#include "encoder/main/MainForm.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "platform/vcl/SysUtils.h"

#ifndef VR_PRODUCT_VERSION
#define VR_PRODUCT_VERSION ""
#endif

namespace {

// Characters, not bytes, so that a comment in any script gets a rule of its width.
size_t TextLength(const std::string& line) {
    return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Blocks up to this size come from the heap (a 1920x1080 32-bit picture is 8 MiB).
constexpr int kFrameBlockLimit = 32 << 20;
// Free heap memory kept before the heap's top is given back.
constexpr int kHeapKeep = 128 << 20;

}  // namespace

std::string GetProductVersion() { return VR_PRODUCT_VERSION; }

void ProgramMessageBox(const std::string& text, const std::string& caption, bool information) {
    if (Application->Unattended()) {
        PrintUnattendedMessage(caption, text, information);
        return;
    }
    ShowMessageDlg(nullptr, text, caption, MsgDlgButtons({mbOK}), information ? mtInformation : mtError);
}

std::string ProgramUsageText() {
    return "Vidrune (ver. " + GetProductVersion() + ")\n"
           "Usage: vidrune [FILE] [-encode | -batch] [-close]\n"
           "       vidrune -comment MPEGFILE\n"
           "       vidrune -mpegtool\n"
           "Options start with \"-\" or \"/\", in any case:\n"
           "  -comment   prints the comment and the streams of the MPEG file MPEGFILE\n"
           "  -mpegtool  runs the MPEG tools window alone (needs a display)\n"
           "  -encode    encodes the project FILE once, with its own output kind\n"
           "  -batch     runs the batch list FILE\n"
           "  -close     ends after that work: exit code 0 on success, 1 on failure\n"
           "Without a display, -encode and -batch run with -close only.\n";
}

static bool NoDisplay() {
    return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
}

static bool NeedsSomeoneAtTheWindow(const TParameter& p) {
    if (p.HasSwitch("mpegtool")) return true;
    return !p.HasSwitch("comment") && !p.HasSwitch("close");
}

std::string ReadMPEGFileComment(const std::string& fileName) {
    auto file = GetLargeFileStreamClass().Create(Utf8ToWide(fileName), 0, fmOpenRead | fmShareDenyWrite);
    std::string comment;
    try {
        auto video = TMPEGDemultiplexerStream::Create(*file, false, 0, stream_kind::kMPEGVideo);
        AnsiString text;
        video->ReadUserDataText(text);
        comment = text;
    } catch (const std::exception&) {
        comment.clear();
    }
    std::string summary;
    for (uint8_t kind = 0; kind <= 4; ++kind) {
        try {
            file->Seek(0, 0);
            auto stream = TMPEGDemultiplexerStream::Create(*file, false, 0, kind);
            TMPEGElementaryStreamInfoText info;
            GetElementaryStreamInfoText(stream->Info(), info);
            summary += std::string(info.Description) + "\r";
        } catch (const std::exception&) {
            // That kind is absent.
        }
    }
    if (summary.empty()) return comment;
    if (comment.empty()) return summary;
    size_t longest = 0;
    for (const std::string& line : SplitLines(comment + "\r\r" + summary))
        longest = std::max(longest, TextLength(line));
    return comment + "\r\r" + std::string(longest, '-') + "\r" + summary;
}

void PrepareProgramApplication() {
    Application->SetTitle("Vidrune");
    // Hints stay until the mouse leaves: the stream-type hint is too long to read in a few
    // seconds.
    Application->SetHintHidePause(2147483647);
}

bool RunCommandLineMode(int* exitCode) {
    const TParameter& p = GetProgramParameter();
    if (!p.HasSwitch("comment")) {
        if (!p.HasSwitch("mpegtool")) return false;
        RunMPEGToolApplication(0, nullptr);
        return true;
    }
    const std::string name = p.GetArgument(0);
    std::string text;
    try {
        text = ReadMPEGFileComment(name);
    } catch (const std::exception&) {
        text.clear();
    }
    // A file without a comment or a stream is a failure, whatever the box shows.
    if (text.empty()) {
        text = "Illegal MPEG file";
        if (exitCode) *exitCode = 1;
    }
    ProgramMessageBox(text, std::filesystem::path(name).filename().string(), true);
    return true;
}

int ProgramMain() {
    // Frame-sized blocks (pictures, decoded frames, encoder images) are freed and taken again on
    // every frame: kept in the heap, their pages stay mapped instead of being returned to the
    // system and faulted in afresh each time.
    mallopt(M_MMAP_THRESHOLD, kFrameBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kHeapKeep);
    const bool noDisplay = NoDisplay();
    // Nobody could use or close a window: say how the program runs without one instead of
    // waiting for ever.
    if (noDisplay && NeedsSomeoneAtTheWindow(GetProgramParameter())) {
        const std::string usage = ProgramUsageText();
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return 2;
    }
    // On a server the standard error holds the program's own messages: the window layer's
    // notes about the session (a missing runtime folder and the like) are left out, unless the
    // user chose logging rules of their own.
    if (noDisplay) setenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false", 0);
    InitializeLanguage();
    // The built-in readers join the reader plug-in list before anything opens a source.
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    RegisterAVIReaders();
    RegisterWaveReader();
    // The codec manager's and the format chooser's windows belong to the program.
    InstallDialogHooks();
    RegisterFrameDialogs();
    PrepareProgramApplication();
    int exitCode = 0;
    try {
        if (!RunCommandLineMode(&exitCode)) {
            InstallCloseSignals();
            auto* form = new TMainForm(nullptr);
            Application->SetMainForm(form);
            if (!Application->Terminated()) Application->Run();
            exitCode = form->ExitCode;
            delete form;
        }
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ProgramMessageBox(e.what(), "Vidrune", false);
        exitCode = 1;
    }
    return exitCode;
}
