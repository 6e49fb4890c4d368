// The audio effect dialog on sources made by sox: loading, normalisation with its analysis and
// refusals, OK and Cancel, playback state and the missing sound device.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QCursor>
#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/mpegsettings/AudioEffectForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"

namespace {

// The analysis runs under the hourglass, which is gone once the command has ended.
bool HourglassShown() {
    // Qt returns a null pointer when no override cursor is set, so null counts as "no hourglass"
    // and must be tested before the shape is read.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// std::system returns a wait status, not an exit code. The code is unpacked only after a normal
// exit; a command killed by a signal, or one that could not be started, gives -1 and so never
// equals the 0 the callers expect.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Feeds raw little-endian sample bytes straight to PeakOfSamples, with no file or dialog involved.
// The peak is the largest distance from silence over all channels, so each case puts the loudest
// sample where a wrong width, sign or channel step would miss it.
TEST(AudioPeakTest, EverySampleWidthAndChannelCounts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int channels, bits;
        int64_t peak;
    };
    // 8-bit samples are unsigned around 128: 20 lies 108 below and beats 200, which lies 72 above.
    // The wider ones are signed: bytes 00 80 are -32768, whose magnitude is one more than the
    // largest positive value. The 32-bit case reaches 2147483648, which only fits because the peak
    // is an int64_t.
    const Case cases[] = {
        {"8-bit, below the middle", {128, 20, 200, 128}, 2, 8, 108},
        {"16-bit, second channel", {0x10, 0x00, 0x00, 0x80}, 2, 16, 32768},
        {"16-bit mono", {0xff, 0x3f, 0x01, 0xc0}, 1, 16, 16383},
        {"24-bit, negative", {0x00, 0x00, 0x80, 0x01, 0x00, 0x00}, 2, 24, 8388608},
        {"24-bit, third channel of three", {1, 0, 0, 2, 0, 0, 0, 0, 0x40}, 3, 24, 4194304},
        {"32-bit", {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80}, 2, 32, 2147483648},
        {"12-bit is not measured", {0xff, 0xff}, 1, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits are rounded up to whole bytes: nine bytes of 24-bit sound in three channels are 9 /
        // (3 * 3) = 1 frame. The 12-bit case takes two bytes per sample, so it does hand over one
        // frame, and its peak of 0 comes from the width and not from empty input.
        const int64_t frames = static_cast<int64_t>(c.data.size()) / (c.channels * ((c.bits + 7) / 8));
        EXPECT_EQ(PeakOfSamples(c.data.data(), frames, c.channels, c.bits), c.peak);
    }
    struct Scale {
        int bits;
        int64_t fullScale;
    };
    // Full scale is 2 to the power of bits - 1, the magnitude of the most negative sample. A width
    // that is not handled, here 20, gives 0.
    for (const Scale& s : {Scale{8, 128}, Scale{16, 32768}, Scale{24, 8388608},
                           Scale{32, 2147483648}, Scale{20, 0}})
        EXPECT_EQ(FullScaleOf(s.bits), s.fullScale);
}

class AudioEffectFormTest : public MPEGSettingsTest {
  protected:
    // The job is loaded before the form is made because FSource points at its first source. When
    // sox is missing the skip leaves form null; googletest still calls TearDown, where resetting
    // an empty pointer does nothing.
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterWaveReader();
        if (Shell("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is missing";
        LoadJob({});
        form = std::make_unique<TMPEGConfig_AudioEffectForm>(nullptr, settings);
        form->FSource = &job.SourceList[0];
    }
    void TearDown() override {
        // The form goes first, since it points into the job and was built on the settings, both of
        // which come from the base fixture.
        form.reset();
        MPEGSettingsTest::TearDown();
    }
    // A stereo sine of the given peak (as a fraction of full scale) in a WAVE file.
    std::string Tone(const char* name, double scale, int bits = 16, double seconds = 1.0) {
        // With -n sox reads no input and synthesizes the sine itself; vol then scales it, so 0.5
        // at 16 bits peaks near 16384. The path is quoted for the shell. A failed run is reported
        // here, but the test goes on with the returned name.
        const std::string file = folder.File(name);
        EXPECT_EQ(Shell("sox -n -r 48000 -c 2 -b " + std::to_string(bits) + " '" + file +
                        "' synth " + std::to_string(seconds) + " sine 440 vol " +
                        std::to_string(scale)),
                  0);
        return file;
    }
    // Answers the percentage prompt and lets the analysis run.
    void AnswerNormalize(const char* percent) {
        // Only queues the answer, so it has to be called before the click that opens the prompt. A
        // handler queued after it gets the next dialog, which is how the tests reach the analysis
        // window.
        Application->AnswerNextModal([percent](TForm& f) {
            EXPECT_EQ(f.Caption(), "Normalize audio volume");
            dynamic_cast<TEdit*>(f.FindComponent("Edit"))->SetText(percent);
            EXPECT_TRUE(ClickComponent(f, "OK"));
        });
    }
    std::unique_ptr<TMPEGConfig_AudioEffectForm> form;
};

TEST_F(AudioEffectFormTest, NormalizeSetsTheVolumeFromTheMeasuredPeakOnce) {
    job.SourceList[0].Audio.SourceFileName = Tone("half.wav", 0.5);
    form->LoadControls();
    ASSERT_TRUE(form->FAudioAvailable);
    // -1 stands for a peak that has not been measured; loading the controls alone does not start
    // the analysis.
    EXPECT_EQ(form->FPeak, -1);
    AnswerNormalize("75");
    // The handler clicks nothing: the analysis window closes by itself when the measuring is done.
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Analyzing...");
        EXPECT_TRUE(HourglassShown());
    });
    form->NormalizeButtonClick();
    EXPECT_FALSE(HourglassShown());
    // sox dithers its half-scale tone by a step or two.
    ASSERT_NEAR(form->FPeak, 16384, 8);
    // The volume is the wanted fraction of full scale divided by the peak: 0.75 * 32768 / 16384 is
    // about 1.5, shown as 150.0 percent. The measured peak is used here because the dither shifts
    // it slightly.
    EXPECT_DOUBLE_EQ(static_cast<double>(form->Effect().Volume), 0.75 * 32768 / form->FPeak);
    EXPECT_TRUE(form->VolumeCheckBox->Checked());
    EXPECT_TRUE(form->Effect().EnableVolume);
    EXPECT_EQ(form->VolumeEdit->Text(), "150.0");
    EXPECT_EQ(settings.AudioEffect_Normalize, 75);

    // Again with another percentage: no second analysis (none is answered).
    AnswerNormalize("100");
    form->NormalizeButtonClick();
    // The tolerance covers the allowed error of the peak: 32768 / 16392 is about 1.9990, within
    // 0.002 of 2.
    EXPECT_NEAR(static_cast<double>(form->Effect().Volume), 2.0, 0.002);
    EXPECT_EQ(form->VolumeEdit->Text(), "200.0");
}

TEST_F(AudioEffectFormTest, NormalizeRefusalsAndAbort) {
    job.SourceList[0].Audio.SourceFileName = Tone("half.wav", 0.5);
    form->LoadControls();
    const long double before = form->Effect().Volume;
    struct Case {
        const char* typed;
        const char* message;
    };
    // One value just past each end of the range and one that is no number. No answer for an
    // analysis window is queued, as the refusal has to come before any measuring.
    for (const Case& c : {Case{"101", "The volume need to be set between 0 and 100%."},
                          Case{"-1", "The volume need to be set between 0 and 100%."},
                          Case{"lots", "'lots' is not a valid integer value"}}) {
        SCOPED_TRACE(c.typed);
        AnswerNormalize(c.typed);
        try {
            // The prompt's OK is clicked without trouble; the exception leaves
            // NormalizeButtonClick itself, so it is caught here and not in the handler.
            form->NormalizeButtonClick();
            ADD_FAILURE() << "no refusal";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Cancel in the prompt ends silently.
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "Cancel")); });
    form->NormalizeButtonClick();
    // Aborting the analysis keeps the volume and leaves the peak unmeasured.
    AnswerNormalize("50");
    // The question "Abort" opens only from the click on AbortButton, so its answer is queued
    // inside this handler, right before that click.
    Application->AnswerNextModal([](TForm& f) {
        Application->AnswerNextModal([](TForm& q) {
            EXPECT_EQ(q.Caption(), "Abort");
            EXPECT_TRUE(ClickComponent(q, "Yes"));
        });
        EXPECT_TRUE(ClickComponent(f, "AbortButton"));
    });
    form->NormalizeButtonClick();
    EXPECT_FALSE(HourglassShown());
    EXPECT_EQ(form->FPeak, -1);
    // Compared exactly on purpose: the aborted run must not have touched the value at all.
    EXPECT_EQ(form->Effect().Volume, before);
    EXPECT_FALSE(form->VolumeCheckBox->Checked());
}

TEST_F(AudioEffectFormTest, WithoutAudioThePercentageAppliesAndPlaybackIsOff) {
    form->LoadControls();
    EXPECT_FALSE(form->FAudioAvailable);
    EXPECT_FALSE(form->PlayButton->Enabled());
    EXPECT_FALSE(form->ProgressTrackBar->Enabled());
    AnswerNormalize("60");
    form->NormalizeButtonClick();
    // With no sound there is no peak to divide by, and 60 percent becomes the factor 0.6 directly.
    EXPECT_DOUBLE_EQ(static_cast<double>(form->Effect().Volume), 0.6);
    // A volume above the edit's limit is stored as computed.
    job.SourceList[0].Audio.SourceFileName = Tone("quiet.wav", 0.1);
    form->LoadControls();
    AnswerNormalize("100");
    Application->AnswerNextModal([](TForm&) {});
    form->NormalizeButtonClick();
    // A peak of about 3277 needs a factor of about 32768 / 3277 = 10. The edit stops at 400.0, yet
    // the effect keeps the full factor, so the volume must not be read back from the edit.
    EXPECT_GT(form->Effect().Volume, 9.9L);
    EXPECT_EQ(form->VolumeEdit->Text(), "400.0");
}

TEST_F(AudioEffectFormTest, OKWritesTheEffectButKeepsEnabledAndCancelWritesNothing) {
    job.SourceList[0].Audio.Effect.Enabled = false;
    // Cancel runs first: it expects the untouched 500 ms and factor 1.0, which the OK round
    // overwrites in the job.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Application->AnswerNextModal([&](TForm&) {
            form->FadeInCheckBox->SetChecked(true);
            form->FadeInTimeEdit->SetValue(1200);
            form->VolumeCheckBox->SetChecked(true);
            form->VolumeEdit->SetText("80");
            EXPECT_TRUE(ClickComponent(*form, ok ? "OKButton" : "CancelButton"));
        });
        EXPECT_EQ(form->ShowModal(), ok ? mrOk : mrCancel);
        const auto& e = job.SourceList[0].Audio.Effect;
        EXPECT_EQ(e.EnableFadeIn, ok);
        EXPECT_EQ(e.FadeInTime, ok ? 1200 : 500);
        EXPECT_EQ(e.EnableVolume, ok);
        EXPECT_NEAR(static_cast<double>(e.Volume), ok ? 0.8 : 1.0, 1e-9);
        EXPECT_FALSE(e.Enabled);
    }
    // The settings dialog's button checks "Use Audio Edit" after OK.
    TMPEGConfigForm settingsForm(nullptr, settings);
    settingsForm.FJob = &job;
    settingsForm.LoadControls();
    EXPECT_FALSE(settingsForm.Audio_EnableAudioEffect->Checked());
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OKButton")); });
    // The same effect dialog opened from the settings dialog: there OK also turns the effect on,
    // which the effect dialog alone left off above.
    settingsForm.AudioEffectButtonClick();
    EXPECT_TRUE(settingsForm.Audio_EnableAudioEffect->Checked());
    EXPECT_TRUE(settingsForm.Source().Audio.Effect.Enabled);
}

TEST_F(AudioEffectFormTest, PlaybackStartsOverAtTheEndAndNeedsASoundDevice) {
    job.SourceList[0].Audio.SourceFileName = Tone("half.wav", 0.5, 16, 2.0);
    form->LoadControls();
    // Two seconds give 20 steps, so one step of the track bar is a tenth of a second and position
    // 20 reads 00:00:02.
    EXPECT_EQ(form->ProgressTrackBar->Max(), 20);
    EXPECT_EQ(form->TimeLabel->Caption(), "00:00:00");
    form->ProgressTrackBar->SetPosition(20);
    EXPECT_EQ(form->TimeLabel->Caption(), "00:00:02");

    // SDL takes its audio driver from this variable. An unknown name makes opening the device fail
    // on every machine, while "dummy" below opens one without sound hardware.
    setenv("SDL_AUDIODRIVER", "none-such", 1);
    try {
        form->PlayButtonClick();
        ADD_FAILURE() << "played without a device";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "You need DirectX.");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    form->PlayButtonClick();
    // The bar stood at its end, so Play went back to the start.
    EXPECT_EQ(form->ProgressTrackBar->Position(), 0);
    EXPECT_FALSE(form->PlayButton->Enabled());
    EXPECT_TRUE(form->PauseButton->Enabled());
    EXPECT_TRUE(form->Timer->Enabled());
    // An effect change pauses, so the next Play hears it.
    form->FadeOutCheckBox->SetChecked(true);
    EXPECT_FALSE(form->Timer->Enabled());
    EXPECT_EQ(form->FSoundStream, nullptr);
    EXPECT_TRUE(form->PlayButton->Enabled());
    // Playback is already paused here; Stop must still take the bar back to 0.
    form->ProgressTrackBar->SetPosition(7);
    form->StopButtonClick();
    EXPECT_EQ(form->ProgressTrackBar->Position(), 0);
    // The environment belongs to the whole process, so the driver would otherwise carry over to
    // later tests.
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
