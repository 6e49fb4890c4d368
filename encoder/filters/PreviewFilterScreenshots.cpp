/*
 * Registers three windows for the screenshot program, each built on demand by a factory. They
 * share one static settings object and one generated clip, and the two dialogs also share a source
 * with fixed filter values. ShotDialog wraps the form's OnShow so that the picture is ready
 * without waiting for user input or the timer.
 */
#include "encoder/filters/PreviewFilterScreenshots.h"

#include <filesystem>
#include <memory>
#include <type_traits>

#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/filters/EdgePowerForm.h"
#include "encoder/filters/NoiseReductionForm.h"
#include "encoder/preview/ZoomWindowForm.h"
#include "platform/forms/Screenshots.h"
#include "platform/win32/Process.h"

namespace {

// Lies well inside the 30-frame clip, so the frames on both sides exist for the temporal filter.
constexpr int64_t kShownFrame = 12;

TMainSettings& ShotSettings() {
    static TMainSettings settings;
    return settings;
}

// A grainy moving test picture, made once per run.
std::string ShotClip() {
    // Kept for the whole run, so later windows reuse the clip and ffmpeg and the reader
    // registration are not run again for them.
    static std::string path;
    if (!path.empty()) return path;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vidrune-filter-shots";
    std::filesystem::create_directories(folder);
    path = (folder / "clip.avi").string();
    const int code = RunProgram(
        "ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=352x240:rate=30000/1001", "-frames:v", "30", "-vf",
                   "noise=alls=28:allf=t", "-c:v", "rawvideo", "-pix_fmt", "bgr24", path});
    if (code != 0) throw Exception("ffmpeg could not make the screenshot clip");
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    EnableSequenceOpenMode = false;
    return path;
}

// The strengths are written again on each call, so every dialog starts from the same values even
// if an earlier one changed the shared source.
TMPEGEncodeJob_Source& ShotSource() {
    static TMPEGEncodeJob_Source source;
    source.Video.SourceFileName = ShotClip();
    source.Video.NoiseReduction = 60;
    source.Video.NoiseReduction3D = 70;
    source.Video.NoiseReductionRange = 2;
    source.Video.EdgePowerX = 90;
    source.Video.EdgePowerY = 60;
    return source;
}

// The dialog steps to the shown frame as soon as its preview opens, and filters it at once.
template <typename Form>
std::unique_ptr<Form> ShotDialog() {
    auto form = std::make_unique<Form>(nullptr, ShotSettings());
    form->FSource = &ShotSource();
    form->JogCommandProcessor->UseTimerThread = false;
    Form* f = form.get();
    // The form's own handler is kept and called first, because the jump to the shown frame needs
    // the preview it opens.
    const TNotifyEvent show = form->OnShow;
    form->OnShow = [f, show](TObject* sender) {
        show(sender);
        f->JogCommandProcessor->SetPosition(kShownFrame);
        // The jump alone gives an unfiltered picture and starts the 500 ms delay; calling the
        // timer directly skips that wait.
        if constexpr (std::is_same_v<Form, TMPEGConfig_NoiseReductionForm>) f->FilteringTimer->Timer();
    };
    return form;
}

}  // namespace

void RegisterPreviewFilterScreenshots() {
    RegisterScreenshotWindow("noise-reduction", [] {
        return std::unique_ptr<TForm>(ShotDialog<TMPEGConfig_NoiseReductionForm>().release());
    });
    RegisterScreenshotWindow("sharpen-edge", [] {
        return std::unique_ptr<TForm>(ShotDialog<TMPEGConfig_EdgePowerForm>().release());
    });
    RegisterScreenshotWindow("zoom-view", []() -> std::unique_ptr<TForm> {
        // The view's owner and picture stay for the rest of the run: the screenshot program frees
        // only the window it shows.
        static TDIB picture;
        TVideoReader reader(ShotClip(), 0);
        reader.ReadFrame(picture, kShownFrame);
        auto* host = new TForm(nullptr);
        auto* check = new TCheckBox(host);
        check->SetParent(host);
        ShotSettings().ZoomWindow_ZoomScale = 4;
        ShotSettings().ZoomWindow_WindowSize = 2;
        auto view = std::make_unique<TMPEGConfig_ZoomWindowForm>(*host, ShotSettings(), picture, *check);
        // For the 352x240 clip this centres the view on (176, 80).
        view->ZoomViewCenterOn(picture.Width() / 2, picture.Height() / 3);
        return view;
    });
}
