/*
 * Gives the screenshot program two named windows, each built by a function that makes a dialog and
 * points it at prepared data. Both dialogs share one settings object and one generated clip with
 * its tone, which are made when a dialog first needs them. Each function wraps the form's own show
 * handler, so the dialog loads its source first and is then moved to a chosen frame.
 */
#include "encoder/filters/SourceRangeClipScreenshots.h"

#include <filesystem>
#include <memory>

#include "Library/avi/AVIReaders.h"
#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/filters/ClipRectForm.h"
#include "encoder/filters/SourceRangeForm.h"
#include "encoder/main/MainSettings.h"
#include "platform/forms/Screenshots.h"
#include "platform/win32/Process.h"

namespace {

TMainSettings& ShotSettings() {
    // The forms keep a reference, and the source range form writes to it in its destructor, so the
    // settings must outlive every form.
    static TMainSettings settings;
    return settings;
}

std::filesystem::path ShotFolder() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vidrune-range-shots";
    std::filesystem::create_directories(folder);
    return folder;
}

// Three seconds of the moving test picture with a warbling tone beside it, made once per run.
const TMPEGEncodeJob_Source& ShotFiles() {
    static TMPEGEncodeJob_Source source;
    // The file name doubles as the "already made" mark. It is set after both programs succeed, so
    // a failure leaves it empty and the next call tries again.
    if (!source.Video.SourceFileName.empty()) return source;
    const std::string video = (ShotFolder() / "clip.avi").string();
    const std::string audio = (ShotFolder() / "tone.wav").string();
    // 90 frames at 30 a second give three seconds, the length of the tone below.
    if (RunProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=352x240:rate=30", "-frames:v", "90", "-c:v",
                              "rawvideo", "-pix_fmt", "bgr24", video}) != 0)
        throw Exception("ffmpeg could not make the screenshot clip");
    if (RunProgram("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", audio, "synth", "3",
                           "sine", "220", "sine", "330", "tremolo", "6", "60"}) != 0)
        throw Exception("sox could not make the screenshot tone");
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    RegisterAVIReaders();
    RegisterWaveReader();
    EnableSequenceOpenMode = false;
    source.Video.SourceFileName = video;
    source.Audio.SourceFileName = audio;
    return source;
}

}  // namespace

void RegisterSourceRangeClipScreenshots() {
    RegisterScreenshotWindow("source-range", [] {
        // The form stores a pointer to this, so it must live on after the function returns.
        // Assigning it again on each call drops edits left by an earlier window.
        static TMPEGEncodeJob_Source source;
        source = ShotFiles();
        source.Video.SourceRange.StartTime = 0.5L;
        source.Video.SourceRange.EndTime = 2.0L;
        source.Audio.SourceRange.StartTime = 0.5L;
        auto form = std::make_unique<TMPEGConfig_SourceRangeForm>(nullptr, ShotSettings());
        form->Source = &source;
        form->JogCommandProcessor->UseTimerThread = false;
        TMPEGConfig_SourceRangeForm* f = form.get();
        // The constructor has already bound the handler that opens the source and ends at the
        // start frame. Position 40 must come after it, or it would be overwritten.
        const TNotifyEvent show = form->OnShow;
        form->OnShow = [f, show](TObject* sender) {
            show(sender);
            f->JogCommandProcessor->SetPosition(40);
        };
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("clipping", [] {
        static TMPEGEncodeJob job;
        // Source points into the job's own list, so that list must not be resized while the form
        // exists.
        job.SourceList.at(0) = ShotFiles();
        TMPEGEncodeJob_Source_Video& v = job.SourceList.at(0).Video;
        v.Clipping.Left = 16;
        v.Clipping.Right = 16;
        v.Clipping.Top = 24;
        v.Clipping.TopMask = true;
        v.Clipping.Bottom = 8;
        v.ImageArrange.FillColor = 0x305080;
        auto form = std::make_unique<TMPEGConfig_ClipRectForm>(nullptr, ShotSettings());
        form->Job = &job;
        form->Source = &job.SourceList.at(0);
        form->JogCommandProcessor->UseTimerThread = false;
        TMPEGConfig_ClipRectForm* f = form.get();
        const TNotifyEvent show = form->OnShow;
        form->OnShow = [f, show](TObject* sender) {
            show(sender);
            f->JogCommandProcessor->SetPosition(30);
        };
        return std::unique_ptr<TForm>(form.release());
    });
}
