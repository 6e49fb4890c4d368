/*
 * Builds five dialogs in a presentable state and hands each to the screenshot program through a
 * named factory. The factories share one settings object, and the dialogs that show video take it
 * from job sources that are made on first use and then kept. Those sources point at short test
 * clips that ffmpeg writes to the temporary folder. Inputs such as the source, the owner or the
 * matrices are set before DoShow, while positions and progress texts are set after it.
 */
#include "encoder/frames/FramesScreenshots.h"

#include <filesystem>
#include <memory>

#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/frames/ForcePictAutoForm.h"
#include "encoder/frames/ForcePictTypeForm.h"
#include "encoder/frames/FrameMatrixForm.h"
#include "encoder/frames/TelecineAutoForm.h"
#include "encoder/frames/TelecineForm.h"
#include "encoder/main/MainSettings.h"
#include "platform/forms/Screenshots.h"
#include "platform/win32/Process.h"

namespace {

// The dialogs share one object, so a menu choice that a telecine form writes back in its
// destructor is seen by the dialogs built after it.
TMainSettings& DemoSettings() {
    static TMainSettings settings;
    return settings;
}

// A clip made by ffmpeg in the temporary folder (once); empty when ffmpeg cannot make it.
std::string DemoClip(const std::string& name, const std::string& source,
                     const std::vector<std::string>& codec) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vidrune-frames-shot";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / name).string();
    // A clip left by an earlier run is reused by name alone, so a changed source or codec takes
    // effect only once the old file has been deleted.
    if (std::filesystem::exists(file)) return file;
    // -nostdin and -y keep ffmpeg from waiting for an answer nobody can give. The output file has
    // to come last, after the codec options.
    std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-y",
                                  "-f",       "lavfi",     "-i",    source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file);
    return RunProgram("ffmpeg", args) == 0 ? file : std::string();
}

// The list is filled on the first call only. If ffmpeg fails, the source keeps an empty file name
// and later calls do not try again.
TMPEGEncodeJob_Source& ForcePictSource() {
    static TMPEGEncodeJob_Source source;
    static bool made = false;
    if (!made) {
        made = true;
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        // Two seconds at 30000/1001 frames per second are about 60 frames, so the entries below,
        // up to frame 6, lie well inside the clip.
        source.Video.SourceFileName =
            DemoClip("bars.avi", "testsrc2=size=352x240:rate=30000/1001:duration=2",
                     {"-c:v", "mjpeg", "-q:v", "3"});
        auto& list = source.Video.ForceIPict;
        const auto add = [&](int32_t frame, TMPEGVideoEncoder_PictType type, bool copy) -> auto& {
            auto& item = list.Add();
            item.FrameNumber = frame;
            item.PictType = type;
            item.IPStillImage = copy;
            return item;
        };
        // The extra fields are set through the returned reference before the next add, so nothing
        // relies on it staying valid while the list grows.
        auto& first = add(0, MPEGVideoEncoder_PictType_I, false);
        first.BitRate = 6000000;
        first.NewGroup = true;
        add(2, MPEGVideoEncoder_PictType_B, false);
        add(3, MPEGVideoEncoder_PictType_P, false);
        add(4, MPEGVideoEncoder_PictType_B, true);
        add(6, MPEGVideoEncoder_PictType_I, false).FrameQuality = 1.2;
    }
    return source;
}

TMPEGEncodeJob_Source& TelecineSource() {
    static TMPEGEncodeJob_Source source;
    static bool made = false;
    if (!made) {
        made = true;
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        // The telecine filter spreads 4 film frames over 5 video frames, so 2 seconds at 24 fps,
        // 48 frames, become 60 frames at 30 fps. That gives the pattern search a real 3:2 sequence
        // to find.
        source.Video.SourceFileName =
            DemoClip("telecined.avi", "testsrc2=size=320x240:rate=24:duration=2,format=gbrp",
                     {"-vf", "telecine", "-c:v", "ffv1"});
        source.Video.InterlaceImage = true;
        source.Video.TopFieldFirst = true;
    }
    return source;
}

// Runs the pattern search directly instead of through the automatic dialog. Without a clip there
// is no analysis, and the dialog is returned with an empty pattern view.
std::unique_ptr<TMPEGConfig_24fpsForm> TelecineDialog() {
    auto form = std::make_unique<TMPEGConfig_24fpsForm>(nullptr, DemoSettings());
    form->FSource = &TelecineSource();
    form->DoShow();
    if (TProcess24fpsAnalyzeData* analysis = form->Analysis()) {
        TProcess24fpsSettings request;
        // The count is in field positions and is known only after DoShow has opened the clip.
        request.FieldCount = form->FPositionCount;
        form->Pattern.Setup(request, *analysis);
        form->SetTargetRate(form->Pattern.FrameRate1, form->Pattern.FrameRate2);
        // Scrolling to 4 puts position 2 in the first cell. ShowPosition then makes 4 current but
        // leaves the strip alone, so the strip is drawn once more to get its dotted frame.
        form->ScrollToPosition(4);
        form->ShowPosition(4);
        form->DrawPositionStrip();
    }
    return form;
}

}  // namespace

void RegisterFramesScreenshots() {
    RegisterScreenshotWindow("force-picture-type", [] {
        auto form = std::make_unique<TMPEGConfig_ForcePictTypeForm>(nullptr, DemoSettings());
        form->FSource = &ForcePictSource();
        form->DoShow();
        form->GoToFrame(3);
        form->SelectFrameEntry(3);
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("scene-change-auto", [] {
        auto form = std::make_unique<TMPEGConfig_ForcePictTypeAutoForm>(nullptr, DemoSettings());
        form->DoShow();
        // No search runs here; label, gauge and time text are all given the same 24 of 60 so that
        // they agree.
        form->ProgressLabel->SetCaption("24/60");
        form->ProgressGauge->SetMaxValue(60);
        form->ProgressGauge->SetProgress(24);
        form->ProgressTimeLabel->SetCaption(RemainingTimeText(2.0, 24, 60));
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("frame-matrix", [] {
        auto form = std::make_unique<TMPEGConfig_ForcePictType_EditQuantizeMatrixForm>(
            nullptr, DemoSettings());
        std::copy(kDefaultIntraQuantizeMatrix, kDefaultIntraQuantizeMatrix + 64,
                  form->FIntra.begin());
        std::copy(kDefaultNonIntraQuantizeMatrix, kDefaultNonIntraQuantizeMatrix + 64,
                  form->FNonIntra.begin());
        form->DoShow();
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("inverse-telecine",
                             [] { return std::unique_ptr<TForm>(TelecineDialog().release()); });
    RegisterScreenshotWindow("inverse-telecine-auto", [] {
        // The owner lives as long as the screenshot: the automatic dialog reads it when shown.
        static std::unique_ptr<TMPEGConfig_24fpsForm> owner;
        // Replacing the owner destroys the one of an earlier call, so that call's dialog must be
        // finished with by then.
        owner = std::make_unique<TMPEGConfig_24fpsForm>(nullptr, DemoSettings());
        auto form = std::make_unique<TMPEGConfig_24fpsAutoForm>(nullptr, DemoSettings());
        form->FOwnerForm = owner.get();
        // The 60 frames of the telecined clip have 2 * 60 - 1 = 119 field positions, which the
        // dialog shows as 60 frames.
        form->FCount = 119;
        form->DoShow();
        return std::unique_ptr<TForm>(form.release());
    });
}
