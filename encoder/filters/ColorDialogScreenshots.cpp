/*
 * Registers six windows for the screenshot tool, each with a callback that builds a dialog in a
 * state worth showing and hands over its ownership. Dialogs that work on a video get a short test
 * clip, generated by ffmpeg into a temporary folder, and a job source of their own with sample
 * settings. Those settings must be in place before the dialog is shown, because showing loads
 * them. The histogram window gets a computed picture instead, and the frame count window needs no
 * input.
 */
#include "encoder/filters/ColorDialogScreenshots.h"

#include <stdlib.h>

#include <filesystem>

#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/filters/ColorCorrectionForm.h"
#include "encoder/filters/ColorHistogramForm.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "encoder/filters/DeinterlaceForm.h"
#include "encoder/filters/GhostReductionForm.h"
#include "platform/forms/Screenshots.h"
#include "platform/win32/Process.h"

namespace {

// One object shared by the windows that take settings, so a value changed for one is also seen by
// those opened later. Being static, it outlives the callbacks that pass it to the forms.
TMainSettings& DemoSettings() {
    static TMainSettings settings;
    return settings;
}

// The folder of the demo clips, made on first use and removed at exit (empty when it cannot be
// made). Kept on the heap so that it outlives every static destructor before the removal runs.
const std::string& DemoFolder() {
    static const std::string* const folder = [] {
        // mkdtemp replaces the X characters in place, so after success the pattern itself holds
        // the real folder name. On failure it returns null and an empty string is stored.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vr-colordlg-XXXXXX").string();
        auto* path = new std::string(mkdtemp(pattern.data()) ? pattern : std::string());
        if (!path->empty())
            std::atexit([] {
                // The overload with an error code is used because an exception leaving an exit
                // handler would end the program through std::terminate.
                std::error_code ignored;
                std::filesystem::remove_all(DemoFolder(), ignored);
            });
        return path;
    }();
    return *folder;
}

// A lossless clip of the lavfi graph; empty when ffmpeg is missing, and the dialog then shows
// no picture.
std::string DemoClip(const std::string& name, const std::string& graph) {
    if (DemoFolder().empty()) return std::string();
    const std::string path = DemoFolder() + "/" + name;
    // An existing file is reused by name alone, without looking at the graph. Two windows that
    // need different pictures must therefore use different names.
    if (!std::filesystem::exists(path) &&
        RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", graph,
                              "-frames:v", "4", "-c:v", "ffv1", "-pix_fmt", "bgr0", path}) != 0)
        return std::string();
    return path;
}

// The dialogs keep the source while they live; each screenshot has its own.
TMPEGEncodeJob_Source& DemoSource(const std::string& clip) {
    // The sources are held by pointer so that references given out earlier stay valid when the
    // vector grows. Entries are never removed, which lets a dialog keep its source for as long as
    // it lives.
    static std::vector<std::unique_ptr<TMPEGEncodeJob_Source>> sources;
    sources.push_back(std::make_unique<TMPEGEncodeJob_Source>());
    sources.back()->Video.SourceFileName = clip;
    return *sources.back();
}

// Takes over the raw form pointer and returns it as the owner. The readers are registered and
// FSource is set before FormShow, which needs both to open the clip.
template <typename Form>
std::unique_ptr<TForm> Open(Form* form, TMPEGEncodeJob_Source& source) {
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    form->FSource = &source;
    form->FormShow(form);
    return std::unique_ptr<TForm>(form);
}

}  // namespace

void RegisterColorDialogScreenshots() {
    RegisterScreenshotWindow("color-correction", [] {
        auto& source = DemoSource(DemoClip("colour.avi", "testsrc2=size=320x240:rate=25"));
        auto& cc = source.Video.ColorCorrection;
        cc.Brightness = 20;
        cc.Contrast = 30;
        cc.Gamma = -40;
        cc.BlueContrast = 25;
        return Open(new TMPEGConfig_ColorCorrectionForm(nullptr, DemoSettings()), source);
    });
    RegisterScreenshotWindow("custom-color-correction", [] {
        auto& source = DemoSource(DemoClip("custom.avi", "smptebars=size=320x240:rate=25"));
        TColorCorrectionStep hue;
        hue.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_YUV;
        hue.Method = VideoFilter_ColorCorrection_Method_Hue;
        hue.Params[0] = 60;
        TColorCorrectionStep gamma;
        gamma.Method = VideoFilter_ColorCorrection_Method_Gamma;
        // All three parameters are equal, to agree with SynchronizeValue being set.
        gamma.Params[0] = gamma.Params[1] = gamma.Params[2] = 40;
        gamma.SynchronizeValue = true;
        source.Video.ColorCorrection.Customs.Items = {hue, gamma};
        auto form =
            Open(new TMPEGConfig_CustomColorCorrectionForm(nullptr, DemoSettings()), source);
        // Open returns a plain TForm; the cast holds because the object was created as this type
        // in the statement above.
        static_cast<TMPEGConfig_CustomColorCorrectionForm&>(*form).CustomListClick();
        return form;
    });
    RegisterScreenshotWindow("ghost-reduction", [] {
        auto& source =
            DemoSource(DemoClip("ghost.avi",
                                "testsrc2=size=320x240:rate=25,split[a][b];[b]pad=iw+24:ih:24:0,"
                                "crop=320:240:0:0[s];[a][s]blend=all_expr=A*0.75+B*0.25"));
        auto& layer = source.Video.GhostReduction.Add();
        layer.SetMethod(VideoFilter_GhostReduction_Lum);
        layer.SetOffset(24);
        layer.SetScale(40);
        // The first layer is fully set up before this call, so its reference is not needed again
        // should adding an entry move the list.
        source.Video.GhostReduction.Add().UniqueID = 1;
        auto form = Open(new TMPEGConfig_GhostReductionForm(nullptr, DemoSettings()), source);
        static_cast<TMPEGConfig_GhostReductionForm&>(*form).CustomListClick();
        return form;
    });
    RegisterScreenshotWindow("color-histogram", [] {
        // A warm gradient with a cool band: three charts of clearly different shape.
        static TDIB picture;
        // The picture is static because the form receives only a pointer to it and lives on after
        // this callback returns.
        picture.SetSize(320, 240, 24);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                uint8_t* p = picture.ScanLine(y) + x * 3;
                // The band is the lowest 80 rows. There blue runs from 160 down to 141 and red
                // stays at 40; above it blue runs from 0 to 63 and red from 100 to 206. Green lies
                // between 60 and 179 throughout.
                const bool band = y >= 160;
                p[0] = static_cast<uint8_t>(band ? 200 - y / 4 : x / 5);
                p[1] = static_cast<uint8_t>(60 + (x * 3 + y) % 120);
                p[2] = static_cast<uint8_t>(band ? 40 : 100 + x / 3);
            }
        DemoSettings().ColorCorrection_HistgramAuto = true;
        auto form = std::make_unique<TMPEGConfig_ColorCorrection_HistForm>(nullptr, DemoSettings());
        // Set before the histogram is computed, since this picture is its input.
        form->SourcePicture = &picture;
        form->Show();
        form->ComputeHistogram();
        return std::unique_ptr<TForm>(std::move(form));
    });
    RegisterScreenshotWindow("ghost-frame-count", [] {
        auto form = std::make_unique<TMPEGConfig_GhostReduction_EditMapForm>(nullptr);
        form->Show();
        return std::unique_ptr<TForm>(std::move(form));
    });
    RegisterScreenshotWindow("deinterlace", [] {
        // The interlace filter joins two frames into one, so 50 frames a second become 25 with
        // motion between the fields. The scan order, top field first, has to agree with
        // TopFieldFirst below.
        auto& source = DemoSource(
            DemoClip("interlaced.avi", "testsrc2=size=320x240:rate=50,interlace=scan=tff"));
        source.Video.InterlaceImage = true;
        source.Video.TopFieldFirst = true;
        source.Video.Deinterlace = VideoFilter_Deinterlace_DoubleEx;
        return Open(new TMPEGConfig_DeinterlaceForm(nullptr, DemoSettings()), source);
    });
}
