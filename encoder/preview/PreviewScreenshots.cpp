// The job preview window over a short picture sequence drawn here (colour bars over a
// gradient), stepped to its second frame.
#include "encoder/preview/PreviewScreenshots.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Library/source/SequenceFileReader.h"
#include "encoder/preview/JobPreviewForm.h"
#include "platform/forms/Screenshots.h"

namespace {

// Seven bars over a grey ramp that dims a little with each frame.
void DrawPattern(TDIB& picture, int frame) {
    static constexpr uint8_t kBars[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0},
                                            {0, 192, 0},     {192, 0, 192}, {0, 0, 192},
                                            {192, 0, 0}};  // blue, green, red
    const int w = 352, h = 240;
    picture.SetSize(w, h, 24);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            // The bars fill rows 0 to 179, the ramp rows 180 to 239.
            if (y < h * 3 / 4) {
                // Integer division keeps the index within 0 to 6: the last column gives 351 * 7 /
                // 352 = 6.
                const uint8_t* bar = kBars[x * 7 / w];
                p[0] = bar[0], p[1] = bar[1], p[2] = bar[2];
            } else {
                // The right edge is 255 in frame 0, 255 * 7 / 8 = 223 in frame 1 and 191 in frame
                // 2.
                const uint8_t v = static_cast<uint8_t>(x * 255 / (w - 1) * (8 - frame) / 8);
                p[0] = p[1] = p[2] = v;
            }
        }
    }
}

}  // namespace

void RegisterPreviewScreenshots() {
    RegisterScreenshotWindow("job-preview", []() -> std::unique_ptr<TForm> {
        // Static because the form does not own its job and is returned from here, so the job has
        // to outlive this call.
        static TMPEGEncodeJob job;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "vidrune-preview-shot";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 3; ++i) {
            TDIB picture;
            DrawPattern(picture, i);
            picture.SaveToFile((folder / ("bars-000" + std::to_string(i) + ".bmp")).string());
        }
        RegisterSourceReaders();
        job.Reset();
        job.SourceList.at(0).Video.SourceFileName = (folder / "bars-0000.bmp").string();
        auto form = std::make_unique<TJobPreviewForm>(nullptr);
        // Set before the job opens, so that no timer thread is made and the picture stays still.
        form->JogCommandProcessor->UseTimerThread = false;
        form->OpenJob(job);
        // Run at once, since a queued step would wait for a Tick that nothing here calls; it moves
        // from frame 0 to frame 1.
        form->JogCommandProcessor->PostCommand({jcStep, 1, 0}, false);
        return form;
    });
}
