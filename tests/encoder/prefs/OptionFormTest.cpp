// The preferences window driven offscreen: loading and storing the settings, the processor
// feature boxes with their prerequisites and warning, the dependent enabling, the thread-count
// text, the three-state colour-space box, the outside-program lists and browsers, and the live
// plug-in list that only OK keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Library/source/FsrvPluginList.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/notice/ShellOpen.h"
#include "encoder/prefs/OptionForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/Library/source/FakeReaders.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The registry store (which names plug-in files) in a folder of the test's own.
class PrivateConfigHome {
  public:
    // The old value is copied into old_ before setenv runs, since the pointer from getenv may no
    // longer be valid once the variable changes.
    PrivateConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old, hadOld_ = true;
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    // A variable that was not set before is removed again rather than set to an empty text. The
    // folder member is destroyed only after this body has run.
    ~PrivateConfigHome() {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

  private:
    TempFolder folder_;
    std::string old_;
    // Tells a variable that was unset apart from one that was set but empty; old_ alone would be
    // empty in both cases.
    bool hadOld_ = false;
};

// Prepares a plug-in list with three built-in fake readers and one broken file, and a made-up
// processor whose features, count and feature setter the tests control. Tests change settings_ and
// system_ first and then call Open, which builds the window from them.
class OptionFormTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The fake readers' configurations are reached through a function and not held by the
        // fixture, so they are reset before each test fills them in.
        ResetFakeReaders();
        FakeReaderConfigs()[0].name = "Alpha reader";
        // The part after the bar holds the file masks. RowToolTipNamesMasksAndPath expects exactly
        // that part in the tip.
        FakeReaderConfigs()[0].filter = "Alpha|*.alp;*.alq";
        FakeReaderConfigs()[1].name = "Beta reader";
        FakeReaderConfigs()[1].filter = "Beta|*.bet";
        FakeReaderConfigs()[2].name = "Gamma reader";
        // Makes this reader fail when asked for its information, so its row has to show an error
        // text in place of a name.
        FakeReaderConfigs()[2].infoFails = true;
        // A file that is no plug-in: listed with its error.
        WriteWholeFile(pluginFolder_.File("Broken.fsp"), "not a library");
        list_ = std::make_unique<TFsrvPluginList>(pluginFolder_.Path());
        list_->RegisterPluginClass(alpha_, false);
        list_->RegisterPluginClass(beta_, false);
        list_->RegisterPluginClass(gamma_, false);
        // The boxes use one bit each: MMX 0x01, MMX-2 0x02, SSE 0x04, SSE-2 0x08 and 3DNow! 0x20.
        // Together they make 0x2F, so by default all five are present, recommended and switched
        // on.
        system_.Detected = system_.Defaults = system_.Active = 0x2F;
        system_.ProcessorCount = 4;
        // Accepts each mask unchanged and records it, which lets a test check both what was
        // applied and how often.
        system_.SetFeatures = [this](uint8_t mask) {
            appliedFeatures_.push_back(mask);
            return mask;
        };
    }
    // The form was built on a reference to the plug-in list, so it has to go first. Both are gone
    // before the base class takes down the forms environment.
    void TearDown() override {
        form_.reset();
        list_.reset();
        FormsTest::TearDown();
    }

    // Assigning to form_ builds the new window before the old one is destroyed. Tests that open a
    // second window therefore reset form_ first, so that two never work on the same list and
    // settings.
    TOptionForm& Open() {
        form_ = std::make_unique<TOptionForm>(nullptr, settings_, *list_, system_);
        form_->Show();
        return *form_;
    }
    // The rows as "name|file|priority", checked rows marked with "+".
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        TListItems& items = form_->VideoFilePluginList->Items();
        for (int i = 0; i < items.Count(); ++i) {
            const TListItem* row = items[i];
            rows.push_back(std::string(row->Checked() ? "+" : "") + row->Caption() + "|" +
                           row->SubItems().at(0) + "|" + row->SubItems().at(1));
        }
        return rows;
    }
    // Searches by the caption on screen and gives nullptr when no row has it. Tests look a row up
    // again after a priority change, because that refills the view.
    TListItem* RowNamed(const std::string& name) const {
        TListItems& items = form_->VideoFilePluginList->Items();
        for (int i = 0; i < items.Count(); ++i)
            if (items[i]->Caption() == name) return items[i];
        return nullptr;
    }
    // Searches by the plug-in's own name, such as FAKE0, and not by the caption "Alpha reader"
    // that its row shows. The items belong to list_, so they can be checked after the form has
    // been freed.
    TFsrvPluginListItem* ItemNamed(const std::string& name) const {
        for (int32_t i = 0; i < list_->GetCount(); ++i)
            if (list_->GetItem(i)->Name() == name) return list_->GetItem(i);
        return nullptr;
    }
    // Has to be called before the click that raises the warning, because that click does not
    // return until the warning has been answered.
    void AnswerWarning(const char* button) {
        Application->AnswerNextModal([button](TForm& form) {
            EXPECT_EQ(form.Caption(), "Warning");
            EXPECT_TRUE(ClickComponent(form, button));
        });
    }

    // Declared first so that the variable already points to the private folder when the other
    // members are built, and is restored only after they are destroyed.
    PrivateConfigHome configHome_;
    TempFolder pluginFolder_;
    // The three classes get the priorities 10, 20 and 5, so the expected order is Beta, Alpha,
    // Gamma and differs from the order of registration.
    TFsrv_PluginClass alpha_ = FakeReader<0>::Class(10);
    TFsrv_PluginClass beta_ = FakeReader<1>::Class(20);
    TFsrv_PluginClass gamma_ = FakeReader<2>::Class(5);
    std::unique_ptr<TFsrvPluginList> list_;
    TMainSettings settings_;
    TOptionFormSystem system_;
    // Holds one entry for each call of SetFeatures, so comparing it with a list of one mask also
    // proves that the features were applied only once.
    std::vector<uint8_t> appliedFeatures_;
    std::unique_ptr<TOptionForm> form_;
};

// Gives nullptr both when no component has the name and when the component is not a check box.
TCheckBox* Box(TOptionForm& form, const char* name) {
    return dynamic_cast<TCheckBox*>(FindComponentDeep(form, name));
}

// The same edits are made twice, first in a window that is freed without OK and then in one closed
// with OK, so the two outcomes can be compared.
TEST_F(OptionFormTest, ShowsTheSettingsAndStoresThemOnlyOnOK) {
    settings_.VideoAudioInputEnableMux = true;
    // The check box stands for a step of 1. Cleared, it stores 1000, as the end of the test shows.
    settings_.MPEGVideoBitRateEditStep = 1;
    settings_.DisableOSFileCacheMode = false;
    settings_.OutputFolderName = "/srv/out";
    settings_.FetchSize = 32 * 1048576;
    // The setting is in bytes and the edit in units of 1048576 bytes, so the extra 123 bytes do
    // not show and the text is "5000". The product is beyond 32 bits, hence the int64_t.
    settings_.MaxMultipassVBRCacheSize = int64_t{5000} * 1048576 + 123;
    settings_.EnableEncodeFinish = false;
    settings_.EncodeFinish = "/usr/share/sounds/done.wav";
    settings_.UseResampler = false;
    settings_.ResamplerInternalHighQualityMode = true;
    settings_.AVIDVCodecColorSpace = 2;
    TOptionForm& form = Open();
    EXPECT_EQ(form.Caption(), "Preferences");
    EXPECT_EQ(form.HelpContext(), 16);
    EXPECT_TRUE(form.EnableMuxMode->Checked());
    EXPECT_TRUE(form.EditBitRateStepUnit->Checked());
    EXPECT_FALSE(form.DisableOSFileCache->Checked());
    EXPECT_EQ(form.OutputFolderEdit->Text(), "/srv/out");
    EXPECT_EQ(form.MultithreadFetchSize_Video->Text(), "32");
    EXPECT_EQ(form.MaxMultipassVBRCacheSize->Text(), "5000");
    EXPECT_FALSE(form.Sound_EncodeFinish->Checked());
    EXPECT_FALSE(form.Sound_EncodeFinishFileName->Enabled());
    EXPECT_TRUE(form.Resampler_UseInternalEngine_High->Checked());
    EXPECT_EQ(form.DVCodecColorSpace->ItemIndex(), 2);
    EXPECT_TRUE(form.EnableDVCodecNetworkFile->Checked());
    EXPECT_FALSE(form.CacheGroup->Visible());

    form.EnableMuxMode->SetChecked(false);
    form.EditBitRateStepUnit->SetChecked(false);
    form.OutputFolderEdit->SetText("/srv/other");
    form.MultithreadFetchSize_Video->SetText("2000");  // clamped to 1024
    form.MaxMultipassVBRCacheSize->SetText("7");
    form.Sound_EncodeFinish->SetChecked(true);
    form.Resampler_UseExtProgram->SetChecked(true);
    // Copied after the edits, so the folder comparison covers the freeing of the form. That the
    // edits themselves wrote nothing shows in the mux setting, which is still true although its
    // box was cleared.
    const TMainSettings before = settings_;
    form_.reset();  // freed without OK: nothing stored
    EXPECT_EQ(settings_.OutputFolderName, before.OutputFolderName);
    EXPECT_TRUE(settings_.VideoAudioInputEnableMux);

    TOptionForm& again = Open();
    again.EnableMuxMode->SetChecked(false);
    again.EditBitRateStepUnit->SetChecked(false);
    again.OutputFolderEdit->SetText("/srv/other");
    again.MultithreadFetchSize_Video->SetText("2000");
    again.MaxMultipassVBRCacheSize->SetText("7");
    again.Sound_EncodeFinish->SetChecked(true);
    again.Resampler_UseExtProgram->SetChecked(true);
    ASSERT_TRUE(ClickComponent(again, "OKButton"));
    EXPECT_EQ(again.ModalResult(), mrOk);
    EXPECT_FALSE(settings_.VideoAudioInputEnableMux);
    EXPECT_EQ(settings_.MPEGVideoBitRateEditStep, 1000);
    EXPECT_EQ(settings_.OutputFolderName, "/srv/other");
    // 2000 was typed and the limit is 1024, which gives 1073741824 bytes and still fits in 32
    // bits.
    EXPECT_EQ(settings_.FetchSize, 1024 * 1048576);
    EXPECT_EQ(settings_.MaxMultipassVBRCacheSize, int64_t{7} * 1048576);
    EXPECT_TRUE(settings_.EnableEncodeFinish);
    EXPECT_TRUE(settings_.UseResampler);
    // The resampler choices are radio buttons, so picking the outside program also takes the mark
    // off the high-quality internal engine that was stored before.
    EXPECT_FALSE(settings_.ResamplerInternalHighQualityMode);
    // A single entry: OK applied the mask once, and the window freed without OK applied nothing.
    EXPECT_EQ(appliedFeatures_, std::vector<uint8_t>{0x2F});
}

// Checking a box also checks the features it needs, and unchecking one drops those that need it. A
// feature that is detected but outside the defaults is switched on only after a warning is
// answered with Yes.
TEST_F(OptionFormTest, FeatureBoxesFollowTheProcessorAndTheirPrerequisites) {
    struct Case {
        const char* what;
        // The three masks say which features the processor has, which can be checked without a
        // warning, and which are checked when the window opens.
        uint8_t detected, defaults, active;
        const char* click;
        const char* answer;  // the warning's button, or nullptr when none is expected
        uint8_t shown;
    };
    // In the "Yes" row SSE adds 0x04 to the active 0x03, and since 0x04 is outside the defaults
    // 0x03 the warning appears: Yes gives 0x07, No leaves 0x03. In the last row SSE-2 would bring
    // in 0x0F, but No returns to the 0x01 from before the click, not to the defaults.
    const Case cases[] = {
        {"SSE-2 brings MMX, MMX-2 and SSE", 0x2F, 0x2F, 0x00, "CPU_UseSSE2", nullptr, 0x0F},
        {"MMX-2 brings MMX", 0x2F, 0x2F, 0x00, "CPU_UseMMX2", nullptr, 0x03},
        {"3DNow! brings MMX only", 0x2F, 0x2F, 0x00, "CPU_Use3DNow", nullptr, 0x21},
        {"unchecking MMX drops what needs it", 0x2F, 0x2F, 0x2F, "CPU_UseMMX", nullptr, 0x00},
        {"unchecking SSE keeps MMX and MMX-2", 0x2F, 0x2F, 0x0F, "CPU_UseSSE", nullptr, 0x03},
        {"outside the defaults, No", 0x0F, 0x03, 0x03, "CPU_UseSSE", "No", 0x03},
        {"outside the defaults, Yes", 0x0F, 0x03, 0x03, "CPU_UseSSE", "Yes", 0x07},
        {"No keeps the boxes checked before", 0x0F, 0x03, 0x01, "CPU_UseSSE2", "No", 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system_.Detected = c.detected;
        system_.Defaults = c.defaults;
        system_.Active = c.active;
        TOptionForm& form = Open();
        if (c.answer) AnswerWarning(c.answer);
        ASSERT_TRUE(ClickComponent(form, c.click));
        EXPECT_EQ(form.CheckedFeatures(), c.shown);
        // An answer still waiting here would mean that the expected warning never opened.
        EXPECT_EQ(Application->PendingModalAnswers(), 0u);
        form_.reset();
    }
}

TEST_F(OptionFormTest, FeatureBoxesOfMissingFeaturesAreDisabled) {
    system_.Detected = system_.Defaults = system_.Active = 0x03;  // no SSE
    TOptionForm& form = Open();
    const struct {
        const char* name;
        bool enabled;
    } boxes[] = {{"CPU_UseMMX", true},   {"CPU_UseMMX2", true},   {"CPU_UseSSE", false},
                 {"CPU_UseSSE2", false}, {"CPU_Use3DNow", false}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(Box(form, b.name)->Enabled(), b.enabled);
    }
    // A disabled box cannot be clicked, and ClickComponent reports that by returning false.
    EXPECT_FALSE(ClickComponent(form, "CPU_UseSSE"));
    EXPECT_FALSE(Box(form, "CPU_UseSSE3")->Visible());
    ASSERT_TRUE(ClickComponent(form, "OKButton"));
    // Only the two features that are present reach the processor, and the same mask is kept in the
    // settings.
    EXPECT_EQ(appliedFeatures_, std::vector<uint8_t>{0x03});
    EXPECT_EQ(settings_.CPUFeatureMask, 0x03);
}

// The text is a number of threads to use, not the number of processors: it shows 2 with four or
// eight processors and drops to 1 when there is only one.
TEST_F(OptionFormTest, ProcessorCountAndMultiThreadCaption) {
    struct Case {
        int32_t count;
        bool hyperThreading;
        const char* shown;
        const char* caption;
        const char* label;
    };
    const Case cases[] = {
        {4, false, "2", "Use multi-thread", "processors"},
        {1, false, "1", "Use multi-thread", "processors"},
        {8, true, "2", "Use Hyper-Threading Technology (multi-thread)", "logical processors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        system_.ProcessorCount = c.count;
        system_.HyperThreading = c.hyperThreading;
        TOptionForm& form = Open();
        EXPECT_EQ(form.CPU_UseMultiprocessorCount->Text(), c.shown);
        EXPECT_EQ(form.CPU_UseMultiprocessor->Caption(), c.caption);
        EXPECT_EQ(form.CPU_UseMultiprocessorCountLabel->Caption(), c.label);
        // The label has to start 8 pixels after the edit in every row, including the one with the
        // longer captions.
        EXPECT_EQ(form.CPU_UseMultiprocessorCount->Left() + form.CPU_UseMultiprocessorCount->Width() + 8,
                  form.CPU_UseMultiprocessorCountLabel->Left());
        form_.reset();
    }
}

// One window serves all rows, so each row also checks the change from the state that the row
// before left behind.
TEST_F(OptionFormTest, DependentControlsFollowTheirBoxes) {
    struct Case {
        bool multi, analyze, fetch, cache, sound;
    };
    const Case cases[] = {
        {true, true, true, true, true},   {false, true, true, false, false},
        {true, false, true, true, false}, {true, true, false, false, true},
        {false, false, false, true, true},
    };
    TOptionForm& form = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.multi << c.analyze << c.fetch << c.cache << c.sound);
        form.EnableVideoAnalyzePipeline->SetChecked(c.analyze);
        form.EnableFetchVideo->SetChecked(c.fetch);
        // Setting the box to the opposite value first guarantees a real change in the next line,
        // even when the row before left the same value. The dependent controls are then worked out
        // after the analyze and fetch boxes have been set.
        form.CPU_UseMultiprocessor->SetChecked(!c.multi);
        form.CPU_UseMultiprocessor->SetChecked(c.multi);
        form.EnableMultipassVBRCache->SetChecked(c.cache);
        form.Sound_EncodeFinish->SetChecked(c.sound);
        EXPECT_EQ(form.EnableVideoPipeline->Enabled(), c.multi);
        EXPECT_EQ(form.EnableVideoAnalyzePipeline->Enabled(), c.multi);
        EXPECT_EQ(form.EnableFetchVideo->Enabled(), c.multi);
        // Two conditions apply: the thread count needs both multi-threading and its own box. In
        // the second row analyze is on but multi is off, so it stays disabled.
        EXPECT_EQ(form.VideoAnalyzePipelineThreadCount->Enabled(), c.multi && c.analyze);
        EXPECT_EQ(form.MultithreadFetchSize_Video->Enabled(), c.multi && c.fetch);
        EXPECT_EQ(form.MultithreadFetchSize_VideoCheck->Enabled(), c.multi && c.fetch);
        EXPECT_EQ(form.MultithreadFetchSize_VideoLabel->Enabled(), c.multi && c.fetch);
        EXPECT_EQ(form.MaxMultipassVBRCacheSize->Enabled(), c.cache);
        EXPECT_EQ(form.MaxMultipassVBRCacheSizeLabel2->Enabled(), c.cache);
        EXPECT_EQ(form.Sound_EncodeFinishFileName->Enabled(), c.sound);
        EXPECT_EQ(form.Sound_EncodeFinishBrowseButton->Enabled(), c.sound);
    }
    const struct {
        TRadioButton* button;
        // The expected values add up over the rows, because a click changes only its own group.
        // After the third row all three outside programs are chosen; the fourth gives up Layer 2
        // and the fifth the resampler, while Layer 3 stays on.
        bool layer2, layer3, resampler;
    } radios[] = {{form.MPEGAudioEncoder2_UseExtProgram, true, false, false},
                  {form.MPEGAudioEncoder3_UseExtProgram, true, true, false},
                  {form.Resampler_UseExtProgram, true, true, true},
                  {form.MPEGAudioEncoder2_UseInternalEngine, false, true, true},
                  {form.Resampler_UseInternalEngine_Low, false, true, false}};
    for (const auto& r : radios) {
        SCOPED_TRACE(r.button->Name());
        ASSERT_TRUE(ClickComponent(form, r.button->Name()));
        EXPECT_EQ(form.MPEGAudioEncoderFileNameEdit2->Enabled(), r.layer2);
        EXPECT_EQ(form.MPEGAudioEncoder2BrowseButton->Enabled(), r.layer2);
        EXPECT_EQ(form.MPEGAudioEncoderFileNameEdit3->Enabled(), r.layer3);
        EXPECT_EQ(form.ResamplerFileNameEdit->Enabled(), r.resampler);
        EXPECT_EQ(form.ResamplerBrowseButton->Enabled(), r.resampler);
    }
}

TEST_F(OptionFormTest, ThreadCountShowsAutomaticForZero) {
    struct Case {
        int32_t stored;
        const char* text;
        TColor color;
    };
    // Stored values are brought into the range 0 to 15 on loading: -4 becomes 0 and shows as
    // automatic, and 40 becomes 15. Gray text marks the automatic setting.
    const Case cases[] = {{0, "0 (automatic)", clGrayText}, {3, "3", clWindowText},
                          {-4, "0 (automatic)", clGrayText}, {40, "15", clWindowText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings_.VideoAnalyzePipelineThreadCount = c.stored;
        TOptionForm& form = Open();
        EXPECT_EQ(form.VideoAnalyzePipelineThreadCount->Text(), c.text);
        EXPECT_EQ(form.VideoAnalyzePipelineThreadCount->Font().Color(), c.color);
        form_.reset();
    }
    const struct {
        const char* text;
        int32_t value;
    } reads[] = {{"3 (automatic)", 3}, {"  7 ", 7}, {"(automatic)", 0}, {"x (automatic)", 0}};
    TOptionForm& form = Open();
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        form.VideoAnalyzePipelineThreadCount->SetText(r.text);
        EXPECT_EQ(form.VideoAnalyzePipelineThreadCount->Value(), r.value);
    }
}

// Grayed means that the colour-space conversion is on only because 4:1:1 needs it, while checked
// means the user chose it. A click never leads to grayed unless 4:1:1 is on.
TEST_F(OptionFormTest, ColourSpaceBoxHasThreeStates) {
    struct Case {
        const char* what;
        bool stored411, storedColour;
        const char* click;
        TCheckBoxState colour;
        bool listEnabled;
    };
    // As an example, "4:1:1 off turns a grayed box unchecked" starts with 4:1:1 stored and colour
    // not stored, so the box opens grayed. The click removes the only reason for it, and the
    // colour list is disabled along with it.
    const Case cases[] = {
        {"shown grayed when 4:1:1 implies it", true, false, nullptr, cbGrayed, true},
        {"shown unchecked", false, false, nullptr, cbUnchecked, false},
        {"unchecked box clicked becomes checked", false, false, "EnableDVCodecColorSpace",
         cbChecked, true},
        {"checked box clicked with 4:1:1 falls back to grayed", true, true,
         "EnableDVCodecColorSpace", cbGrayed, true},
        {"checked box clicked without 4:1:1 becomes unchecked", false, true,
         "EnableDVCodecColorSpace", cbUnchecked, false},
        {"grayed box clicked becomes checked", true, false, "EnableDVCodecColorSpace", cbChecked,
         true},
        {"4:1:1 on turns an unchecked box grayed", false, false, "EnableDVCodec411", cbGrayed,
         true},
        {"4:1:1 off turns a grayed box unchecked", true, false, "EnableDVCodec411", cbUnchecked,
         false},
        {"4:1:1 off keeps a checked box", true, true, "EnableDVCodec411", cbChecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_.AVIEnableDVCodec411to444 = c.stored411;
        settings_.AVIEnableDVCodecColorSpace = c.storedColour;
        TOptionForm& form = Open();
        // The first two rows have no click and check the state straight after loading.
        if (c.click) {
            ASSERT_TRUE(ClickComponent(form, c.click));
        }
        EXPECT_EQ(form.EnableDVCodecColorSpace->State(), c.colour);
        EXPECT_EQ(form.DVCodecColorSpace->Enabled(), c.listEnabled);
        ASSERT_TRUE(ClickComponent(form, "OKButton"));
        // Grayed is stored as false, the same as unchecked. The next window can work the gray
        // state out again from the stored 4:1:1 setting.
        EXPECT_EQ(settings_.AVIEnableDVCodecColorSpace, c.colour == cbChecked);
        form_.reset();
    }
}

TEST_F(OptionFormTest, OutsideProgramListsKeepTheirHistories) {
    settings_.MPEGAudioEncoderFileName2 = "/opt/enc/two";
    // The program in use stands second in the history on purpose: the list must move it to the top
    // without adding it twice, so the count stays at 2.
    settings_.MPEGAudioEncoderFileName2History = {"/opt/enc/old", "/opt/enc/two"};
    // Chooses the outside program. Otherwise the browse button would be disabled and the click
    // further down would fail.
    settings_.UseMPEGAudioEncoder2 = true;
    TOptionForm& form = Open();
    TComboBox* combo = form.MPEGAudioEncoderFileNameEdit2;
    ASSERT_EQ(combo->ItemCount(), 2);
    EXPECT_EQ(combo->Items(0), "/opt/enc/two");
    EXPECT_EQ(combo->ItemIndex(), 0);
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the hint and leaves the rest open.
    EXPECT_TRUE(form.MPEGAudioEncoder2_UseExtProgram->Hint().rfind(
                    "Uses external encoder to encode MPEG-Audio Layer 2.", 0) == 0);

    AnswerNextFileDialog([](TOpenDialog& dialog) {
        EXPECT_EQ(dialog.Title, "Select file to execute");
        // The dialog must open on the program currently in the list.
        EXPECT_EQ(dialog.FileName, "/opt/enc/two");
        dialog.FileName = "/opt/enc/new";
        return true;
    });
    ASSERT_TRUE(ClickComponent(form, "MPEGAudioEncoder2BrowseButton"));
    EXPECT_EQ(combo->Text(), "/opt/enc/new");
    EXPECT_EQ(combo->Items(0), "/opt/enc/new");
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(settings_.MPEGAudioEncoderFileName2, "/opt/enc/two");  // not before OK
    ASSERT_TRUE(ClickComponent(form, "OKButton"));
    EXPECT_EQ(settings_.MPEGAudioEncoderFileName2, "/opt/enc/new");
    // The chosen program goes to the front and the others keep the order in which the list showed
    // them, with no entry twice.
    EXPECT_EQ(settings_.MPEGAudioEncoderFileName2History,
              (THistoryList{"/opt/enc/new", "/opt/enc/two", "/opt/enc/old"}));
}

TEST_F(OptionFormTest, FolderAndSoundBrowsersFillTheirEdits) {
    TOptionForm& form = Open();
    TempFolder chosen;
    // The path is passed by reference and carries the answer back; returning true stands for OK in
    // the dialog.
    AnswerNextFolderDialog([&](const std::string& title, std::string& path) {
        EXPECT_EQ(title, "Select folder for temporal file.");
        path = chosen.Path();
        return true;
    });
    ASSERT_TRUE(ClickComponent(form, "TempFolderBrowseButton"));
    EXPECT_EQ(form.TempFolderEdit->Text(), chosen.Path());
    // Returning false stands for Cancel, after which the edit must keep the text loaded from the
    // settings.
    AnswerNextFolderDialog([](const std::string&, std::string&) { return false; });
    ASSERT_TRUE(ClickComponent(form, "OutputFolderBrowseButton"));
    EXPECT_EQ(form.OutputFolderEdit->Text(), settings_.OutputFolderName);

    // The sound's browse button works only while its box is checked, so the box is set before the
    // click.
    form.Sound_EncodeFinish->SetChecked(true);
    AnswerNextFileDialog([](TOpenDialog& dialog) {
        EXPECT_EQ(dialog.Filter, "Wave file(*.wav)|*.wav|All files(*.*)|*.*");
        dialog.FileName = "/home/u/ding.wav";
        return true;
    });
    ASSERT_TRUE(ClickComponent(form, "Sound_EncodeFinishBrowseButton"));
    EXPECT_EQ(form.Sound_EncodeFinishFileName->Text(), "/home/u/ding.wav");
}

TEST_F(OptionFormTest, EnterAndEscapeCloseAndPagesCarryTheirHelp) {
    TOptionForm& form = Open();
    // The key goes to a control inside the form, not to the form itself, so this also checks that
    // the form sees keys while a child has them.
    SendKey(*form.OutputFolderEdit, VK_ESCAPE);
    EXPECT_EQ(form.ModalResult(), mrCancel);
    // Clears the first result, so that the mrOk below can only come from the Enter key.
    form.SetModalResult(mrNone);
    SendKey(*form.EnableMuxMode, VK_RETURN);
    EXPECT_EQ(form.ModalResult(), mrOk);
    for (int i = 0; i < form.PageControl1->PageCount(); ++i) {
        SCOPED_TRACE(i);
        form.PageControl1->SetActivePageIndex(i);
        // Calls the handler directly, so the check does not depend on whether setting the page
        // from code raises the change event.
        form.PageControl1Change(form.PageControl1);
        // The first page has help number 17, the second 18 and so on; 16 is the number the window
        // has when it opens.
        EXPECT_EQ(form.HelpContext(), 17 + i);
    }
}

TEST_F(OptionFormTest, PluginListShowsThePluginsInPriorityOrder) {
    Open();
    const std::vector<std::string> rows = Rows();
    // Three built-in readers and the broken file, ordered by falling priority: 20, 10, 5 and 0.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "+Beta reader|Vidrune built-in|20");
    EXPECT_EQ(rows[1], "+Alpha reader|Vidrune built-in|10");
    // A plug-in whose information cannot be read shows the error instead of its name.
    EXPECT_EQ(rows[2].substr(rows[2].find('|')), "|Vidrune built-in|5");
    EXPECT_EQ(rows[2].substr(0, rows[2].find('|')), "+" + ItemNamed("FAKE2")->ErrorText());
    EXPECT_EQ(rows[3].substr(rows[3].find('|')), "|Broken.fsp|0");
    EXPECT_FALSE(ItemNamed("Broken")->ErrorText().empty());
}

// Changes in the plug-in page act on the live list at once. Freeing the form without OK has to put
// back the old priorities, marks and order, while OK keeps the new ones.
TEST_F(OptionFormTest, PriorityAndChecksChangeLiveAndCancelRestoresThem) {
    TOptionForm& form = Open();
    RowNamed("Beta reader")->SetSelected(true);
    form.ChangeSelectedPriority(-1);
    form.ChangeSelectedPriority(-1);
    // Stops the test if the menu item is missing, before the loop uses the pointer.
    ASSERT_TRUE(form.PluginPopupMenu->Find("Lower priority"));
    // Beta starts at 20, the two direct calls bring it to 18, and nine menu clicks bring it to 9,
    // just below Alpha's 10, so the two rows change places.
    for (int i = 0; i < 9; ++i) form.PluginPopupMenu->Find("Lower priority")->Click();
    EXPECT_EQ(ItemNamed("FAKE1")->Priority(), 9);
    EXPECT_EQ(Rows()[0], "+Alpha reader|Vidrune built-in|10");
    EXPECT_EQ(Rows()[1], "+Beta reader|Vidrune built-in|9");
    // The refill must select the moved plug-in again; otherwise the next menu click would have no
    // row to work on.
    EXPECT_TRUE(RowNamed("Beta reader")->Selected());
    EXPECT_EQ(list_->GetPriorityItem(0)->Name(), "FAKE0");  // the live list moved too
    RowNamed("Alpha reader")->SetChecked(false);
    form.PluginPopupMenu->Find("Higher priority")->Click();  // refilling stores the marks
    EXPECT_FALSE(ItemNamed("FAKE0")->Enabled());
    form_.reset();  // Cancel
    EXPECT_EQ(ItemNamed("FAKE1")->Priority(), 20);
    EXPECT_TRUE(ItemNamed("FAKE0")->Enabled());
    EXPECT_EQ(list_->GetPriorityItem(0)->Name(), "FAKE1");

    TOptionForm& again = Open();
    RowNamed("Beta reader")->SetSelected(true);
    // One step of -15 takes Beta from the restored 20 to 5. Had the first window's changes
    // survived, the result would be different.
    again.ChangeSelectedPriority(-15);
    RowNamed("Alpha reader")->SetChecked(false);
    ASSERT_TRUE(ClickComponent(again, "OKButton"));
    // Freeing the form after OK must not bring the old values back.
    form_.reset();
    EXPECT_EQ(ItemNamed("FAKE1")->Priority(), 5);
    EXPECT_FALSE(ItemNamed("FAKE0")->Enabled());
}

TEST_F(OptionFormTest, CheckAllAndResetToRecommended) {
    TOptionForm& form = Open();
    form.PluginPopupMenu->Find("Uncheck all")->Click();
    for (const std::string& row : Rows()) EXPECT_NE(row[0], '+') << row;
    form.PluginPopupMenu->Find("Check all")->Click();
    for (const std::string& row : Rows()) EXPECT_EQ(row[0], '+') << row;
    RowNamed("Alpha reader")->SetSelected(true);
    // Alpha rises from 10 to 40 and passes Beta, so the reset has to restore both the order and
    // the priorities given at registration, as well as Beta's mark.
    form.ChangeSelectedPriority(30);
    RowNamed("Beta reader")->SetChecked(false);
    form.PluginPopupMenu->Find("Reset to recommended setting")->Click();
    EXPECT_EQ(Rows()[0], "+Beta reader|Vidrune built-in|20");
    EXPECT_EQ(Rows()[1], "+Alpha reader|Vidrune built-in|10");
    // Looks at the list item and not the row: the reset reaches the live list without waiting for
    // OK.
    EXPECT_TRUE(ItemNamed("FAKE1")->Enabled());
}

TEST_F(OptionFormTest, RowToolTipNamesMasksAndPath) {
    TOptionForm& form = Open();
    // The tip contains a line of exactly 54 spaces, and its lines are separated by a carriage
    // return alone.
    const std::string pad(54, ' ');
    EXPECT_EQ(form.PluginTipText(*RowNamed("Alpha reader")),
              "Alpha reader\r" + pad + "\rsupported file extention: *.alp;*.alq\rpath: Vidrune built-in");
    // The broken file has priority 0 and so stands in the last of the four rows.
    TListItem& broken = *form.VideoFilePluginList->Items()[3];
    const TFsrvPluginListItem& item = *ItemNamed("Broken");
    // A broken plug-in has its error text between the caption and the padding, a fixed message in
    // place of the masks, and its file's path where built-in readers show "Vidrune built-in".
    EXPECT_EQ(form.PluginTipText(broken),
              broken.Caption() + "\r\r" + item.ErrorText() + "\r" + pad +
                  "\rsupported file extention: An error occurred\rpath: " + item.Path());

    // Moving over a row sets the tip; off the rows it is cleared.
    form.PageControl1->SetActivePage(form.PluginSheet);
    TListView& view = *form.VideoFilePluginList;
    const TRect r = view.ItemRect(RowNamed("Alpha reader"));
    // Five pixels in from the left edge and halfway down lies well inside the row, whatever the
    // row height.
    form.PluginListMouseMove(&view, 0, r.Left + 5, r.Top + r.Height() / 2);
    EXPECT_EQ(form.PluginTip(), form.PluginTipText(*RowNamed("Alpha reader")));
    EXPECT_EQ(view.Hint(), form.PluginTip());
    // A point 40 pixels below the bottom edge of the view cannot hit a row.
    form.PluginListMouseMove(&view, 0, 5, view.Height() + 40);
    EXPECT_EQ(form.PluginTip(), "");
}

// The hook catches the target, so no browser is started. The button's caption is itself the
// address, and the test compares the two instead of repeating the address here.
TEST_F(OptionFormTest, LinkButtonOpensThePluginPage) {
    std::vector<std::string> opened;
    SetShellOpenHook([&](const std::string& target) { opened.push_back(target); });
    TOptionForm& form = Open();
    form.PageControl1->SetActivePage(form.PluginSheet);
    ASSERT_TRUE(ClickComponent(form, "FramesrvPageButton"));
    SetShellOpenHook(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], form.FramesrvPageButton->Caption());
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
}

}  // namespace
