/*
 * Builds sample windows for the screenshot program. Each builder creates a form or dialog, fills
 * it with fixed data so the picture comes out the same on each run, and returns it as an owned
 * TForm without running it modally. Because Execute is skipped, values it would normally carry
 * into a dialog's panel are set on the panel directly. RegisterSaveDialogScreenshots ties each
 * builder to the name its picture is requested by.
 */
#include "encoder/dialogs/DialogScreenshots.h"

#include <filesystem>
#include <stdexcept>

#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/ACMFormatChooseForm.h"
#include "encoder/dialogs/AVISaveDialog.h"
#include "encoder/dialogs/AVIVideoCodecChoose.h"
#include "encoder/dialogs/CodecWindows.h"
#include "encoder/dialogs/GraphicSaveDialog.h"
#include "encoder/dialogs/LogForms.h"
#include "encoder/dialogs/ShutdownWarning.h"
#include "platform/forms/Screenshots.h"
#include "platform/vfw/Vcm.h"
#include "platform/vfw/Vfw.h"

namespace {

// An empty folder, so the pictures never show whatever the machine keeps in its own.
std::string ScreenshotFolder() {
    // A fixed name under the system's temporary folder, so repeated runs reuse one folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vidrune-screenshots-empty";
    // An existing folder is no error here, and its contents are left as they are; a folder that
    // cannot be created throws.
    std::filesystem::create_directories(folder);
    return folder.string();
}

// 24-bit RGB pictures of 720x480.
BITMAPINFOHEADER RGBPicture() {
    // Zeroing first leaves the compression field at 0, which is BI_RGB, so only the fields that
    // differ from zero are set.
    BITMAPINFOHEADER picture{};
    picture.biSize = 40;
    picture.biWidth = 720;
    picture.biHeight = 480;
    picture.biPlanes = 1;
    picture.biBitCount = 24;
    return picture;
}

// 16-bit stereo PCM.
WAVEFORMATEX StereoPCM(uint32_t rate) {
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 2;
    pcm.nSamplesPerSec = rate;
    pcm.wBitsPerSample = 16;
    // Bytes per sample frame: 2 channels * 16 bits / 8 = 4. The byte rate below follows from it,
    // for example 48000 * 4 = 192000. Changing the channels or the sample size means changing
    // both.
    pcm.nBlockAlign = 4;
    pcm.nAvgBytesPerSec = rate * 4;
    return pcm;
}

// The dialog goes with its window: the window owns it from here on.
std::unique_ptr<TForm> WindowOf(TOpenCustomExtDialog* dialog) {
    // The builders create their dialog without an owner, so until InsertComponent nothing would
    // free it. Afterwards deleting the returned window deletes the dialog too.
    std::unique_ptr<TCustomExtDialogWindow> window = dialog->CreateDialogWindow();
    window->InsertComponent(dialog);
    return window;
}

std::unique_ptr<TForm> AVISaveDialogShot() {
    // The blocks must outlive the window; one picture at a time uses them.
    static BITMAPINFOHEADER video;
    // Assigned on each call, not in the static's initialiser, which would run only once; a second
    // picture therefore starts from fresh values.
    video = RGBPicture();
    static WAVEFORMATEX audio;
    audio = StereoPCM(48000);
    auto* dialog = new TAVISaveDialog(nullptr);
    dialog->InitialDir = ScreenshotFolder();
    dialog->Filter = "AVI file(*.avi)|*.avi|All files(*.*)|*.*";
    dialog->DefaultExt = "avi";
    dialog->FileName = "clip.avi";
    dialog->VideoFormat = &video;
    dialog->VideoFormatSize = 44;
    dialog->VideoEnabled = true;
    dialog->VideoCodec.Handler = MakeFourCC('M', 'J', 'P', 'G');
    dialog->AudioFormat = &audio;
    dialog->AudioFormatSize = 18;
    dialog->AudioEnabled = true;
    dialog->InterleaveFrames = 10;
    dialog->ForceKeyFrame = true;
    // The panel has its own codec field, so the dialog's choice is copied across by hand.
    dialog->Panel()->VideoCodec = dialog->VideoCodec;
    return WindowOf(dialog);
}

std::unique_ptr<TForm> ImageSaveDialogShot() {
    auto* dialog = new TGraphicSaveDialog(nullptr);
    dialog->InitialDir = ScreenshotFolder();
    dialog->Filter =
        "Sequence BMP file(*.bmp)|*.bmp|Sequence PPM file(*.ppm)|*.ppm|Sequence TGA "
        "file(*.tga)|*.tga|Sequence JPEG file(*.jpg)|*.jpg";
    // The fourth entry of the filter above is JPEG, and that is the entry that enables the quality
    // field.
    dialog->FilterIndex = TGraphicSaveDialog::kJPEGFilterIndex;
    dialog->FileName = "clip";
    // Execute would load this field from JPEGQuality; the dialog is not executed, so the field
    // gets its value directly.
    dialog->Panel()->JPEGCompressionQuality->SetValue(85);
    return WindowOf(dialog);
}

std::unique_ptr<TForm> EncodeLogShot() {
    // Created directly and not through ShowMPEGEncodeLog, so the global MPEGEncodeLogForm is not
    // touched and a real log window is unaffected.
    auto form = std::make_unique<TMPEGEncodeLogForm>(nullptr);
    for (const char* line :
         {"---- 1 pass (number of pass attempted)", "", "Number of encode frame = 1800",
          "Length of GOP = Average 30.00 field(s), MAX 30 field(s)",
          "Average bitrate of video = 5987.42 kbps", "VBV buffer size = 224 KB", "",
          "Finished encoding video", "",
          "-------------------------------------------------------------"})
        form->AddLine(line);
    return form;
}

std::unique_ptr<TForm> ShutdownWarningShot() {
    auto form = std::make_unique<TShutdownWarningForm>(nullptr);
    // A few seconds into the countdown; the timer stays still while the picture is taken.
    form->Timer->SetEnabled(false);
    // Nine ticks bring the gauge to 9 of 60. The text then reads (60 - 9) * 500 / 1000 = 25
    // seconds, and its colour has not yet switched to white.
    for (int tick = 0; tick < 9; ++tick) form->TimerTimer();
    return form;
}

std::unique_ptr<TForm> CodecChooseShot() {
    const BITMAPINFOHEADER picture = RGBPicture();
    auto form = std::make_unique<TAVIVideoCodecChooseForm>(nullptr);
    form->SetInputFormat(&picture, sizeof picture);
    form->CodecInfo.Handler = MakeFourCC('M', 'J', 'P', 'G');
    form->CodecInfo.Quality = 7500;
    form->CodecInfo.KeyFrameRate = 15;
    // Called by hand after the input format and CodecInfo are in place, so the form's show code
    // finds them set.
    form->DoShow();
    return form;
}

// A codec box over a compressor it keeps open for as long as the picture needs it.
template <typename Form>
class CodecBoxShot : public Form {
  public:
    // Takes over the handle: Form receives it for display, and the copy in codec_ is the one the
    // destructor closes. The caller must not close it as well.
    explicit CodecBoxShot(HIC codec) : Form(nullptr, codec), codec_(codec) {}
    ~CodecBoxShot() override { ICClose(codec_); }

  private:
    HIC codec_;
};

template <typename Form>
std::unique_ptr<TForm> CodecBox() {
    // ICOpen returns zero when no matching compressor can be opened. That ends in an exception, so
    // a box is not built over a null handle. On success the handle passes to CodecBoxShot.
    HIC codec = ICOpen(ICTYPE_VIDEO, MakeFourCC('M', 'J', 'P', 'G'), ICMODE_COMPRESS);
    if (!codec) throw std::runtime_error("no MJPG compressor for the codec boxes");
    return std::make_unique<CodecBoxShot<Form>>(codec);
}

std::unique_ptr<TForm> AudioFormatShot() {
    auto form = std::make_unique<TACMFormatChooseForm>(nullptr);
    // Selects 44100 Hz, 16-bit stereo, which is 176400 bytes per second.
    form->SelectFormat(StereoPCM(44100));
    return form;
}

std::unique_ptr<TForm> LogViewShot() {
    auto form = std::make_unique<TLogViewForm>(nullptr);
    form->SetCaption("Batch encode log");
    form->SetLines({"[1] clip1.avi -> clip1.mpg : Finished (00:01:12)",
                    "[2] clip2.avi -> clip2.mpg : Finished (00:02:48)",
                    "[3] clip3.avi -> clip3.mpg : Error - Invalid video source", "",
                    "2 job(s) finished, 1 job(s) failed."});
    return form;
}

}  // namespace

// Only functions are handed over here; the windows are made by calling them. CodecBox is
// instantiated once for each of the two box forms, so both share the same opening and closing of
// the compressor.
void RegisterSaveDialogScreenshots() {
    RegisterScreenshotWindow("avi-save-dialog", AVISaveDialogShot);
    RegisterScreenshotWindow("image-save-dialog", ImageSaveDialogShot);
    RegisterScreenshotWindow("encode-log", EncodeLogShot);
    RegisterScreenshotWindow("shutdown-warning", ShutdownWarningShot);
    RegisterScreenshotWindow("video-compression", CodecChooseShot);
    RegisterScreenshotWindow("codec-configure", CodecBox<TCodecConfigureForm>);
    RegisterScreenshotWindow("codec-about", CodecBox<TCodecAboutForm>);
    RegisterScreenshotWindow("audio-format", AudioFormatShot);
    RegisterScreenshotWindow("log-view", LogViewShot);
}
