// The colour, ghost and deinterlace dialogs opened from their filter-list entries: Cancel and an
// unchanged OK leave the project byte-identical; one edit changes exactly its own properties.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "encoder/filters/ColorCorrectionForm.h"
#include "encoder/filters/ColorFilterDialogs.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "encoder/filters/DeinterlaceForm.h"
#include "encoder/filters/GhostReductionForm.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"

namespace {

// Lines of After that Before does not have.
std::vector<std::string> NewLines(const std::string& before, const std::string& after) {
    // A multiset keeps count of repeated lines. With a line twice in Before and three times in
    // After, two are matched and one is reported as new; a plain set would miss it. Lines that
    // have disappeared are not reported.
    std::multiset<std::string> old;
    std::istringstream a(before), b(after);
    for (std::string line; std::getline(a, line);) old.insert(line);
    std::vector<std::string> added;
    for (std::string line; std::getline(b, line);) {
        const auto it = old.find(line);
        if (it == old.end())
            added.push_back(line);
        else
            old.erase(it);
    }
    return added;
}

class FilterDialogsRoundTripTest : public MPEGSettingsTest {
  protected:
    // The job is filled with values for each of the four dialogs before the configuration form is
    // built. They are largely unusual ones, such as the fraction 33.5 and a negative scale, so a
    // value lost or rounded on its way through a dialog shows in the project text.
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        RegisterColorFilterDialogs(settings);
        LoadJob([](TMPEGEncodeJob& j) {
            auto& v = j.SourceList[0].Video;
            v.ColorCorrection.Enabled = true;
            v.ColorCorrection.Brightness = 12;
            v.ColorCorrection.Gamma = -7;
            v.ColorCorrection.EnableCustom = true;
            TMPEGEncodeJob_Source_Video_ColorCorrection_Custom step;
            step.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_HSV;
            step.Method = VideoFilter_ColorCorrection_Method_Contrast;
            step.Params[1] = 33.5;
            step.SynchronizeValue = true;
            v.ColorCorrection.Customs.Items = {step, {}};
            v.EnableGhostReduction = true;
            auto& edge = v.GhostReduction.Add();
            edge.SetOffset(14);
            edge.SetScale(-20);
            auto& vertical = v.GhostReduction.Add();
            vertical.UniqueID = 3;
            vertical.SetMethod(VideoFilter_GhostReduction_VerticalLine);
            // These gains are exact in binary, so the later comparison of floats can demand
            // equality.
            vertical.SetVerticalLineMap({0.75f, 1.5f, 1.0f});
            v.EnableDeinterlace = true;
            v.Deinterlace = VideoFilter_Deinterlace_BottomFieldEx;
        });
        configForm = std::make_unique<TMPEGConfigForm>(nullptr, settings);
    }
    void TearDown() override {
        // The form goes first, while the settings it was built with still exist. The dialog
        // registrations are not part of this object, so they are emptied for the tests that
        // follow.
        configForm.reset();
        for (const auto kind : {TFilterKind::ColorCorrection, TFilterKind::CustomColorCorrection,
                                TFilterKind::GhostReduction, TFilterKind::Deinterlace})
            SetFilterDialog(kind, {});
        MPEGSettingsTest::TearDown();
    }
    // Opens the entry's dialog; Change runs on the shown dialog before the button is clicked.
    bool Edit(TFilterKind kind, const char* button, std::function<void(TForm&)> change = {}) {
        // The answer is queued first, since Edit opens a modal dialog and returns when it has
        // closed. In these tests the result is true after OK and false after Cancel.
        Application->AnswerNextModal([button, change](TForm& f) {
            if (change) change(f);
            EXPECT_TRUE(ClickComponent(f, button));
        });
        return FilterInfoOf(kind).Edit(*configForm, job, job.SourceList[0]);
    }
    std::unique_ptr<TMPEGConfigForm> configForm;
};

TEST_F(FilterDialogsRoundTripTest, CancelAndUnchangedOKKeepTheProject) {
    for (const auto kind : {TFilterKind::ColorCorrection, TFilterKind::CustomColorCorrection,
                            TFilterKind::GhostReduction, TFilterKind::Deinterlace}) {
        SCOPED_TRACE(FilterInfoOf(kind).ClassName);
        // The same text serves both checks, so OK is also compared with the state before the
        // cancelled run.
        const std::string before = ProjectText(job);
        EXPECT_FALSE(Edit(kind, "CancelButton"));
        EXPECT_EQ(before, ProjectText(job));
        EXPECT_TRUE(Edit(kind, "OKButton"));
        EXPECT_EQ(before, ProjectText(job));
    }
}

TEST_F(FilterDialogsRoundTripTest, OneEditChangesItsOwnProperties) {
    // The cases run one after the other on the same job, and each edit stays in place for the
    // next. A case's downcast must match its kind, because static_cast does not check it.
    struct Case {
        TFilterKind kind;
        std::function<void(TForm&)> change;
        std::vector<std::string> keys;  // every new line names one of these
    };
    const Case cases[] = {
        {TFilterKind::ColorCorrection,
         [](TForm& f) {
             static_cast<TMPEGConfig_ColorCorrectionForm&>(f).Bars[4]->SetPosition(-90);
         },
         {"BlueContrast = -90"}},
        {TFilterKind::CustomColorCorrection,
         [](TForm& f) {
             auto& form = static_cast<TMPEGConfig_CustomColorCorrectionForm&>(f);
             // Selects the second, default step; the click handler is then called so that the
             // parameter boxes show that step. ParamEdits counts from 0 and the project's names
             // from 1, so index 2 is saved as Param3.
             form.CustomList->SetItemIndex(1);
             form.CustomListClick();
             form.ParamEdits[2]->SetText("-4.25");
         },
         {"Param3 = -4.25"}},
        {TFilterKind::GhostReduction,
         [](TForm& f) {
             auto& form = static_cast<TMPEGConfig_GhostReductionForm&>(f);
             form.Param3->SetPosition(2);  // the first layer's blur
         },
         {"Blur = 2", "DataID = "}},
        {TFilterKind::Deinterlace,
         [](TForm& f) {
             auto& form = static_cast<TMPEGConfig_DeinterlaceForm&>(f);
             // The handler is called by hand after the selection, so that the form takes over the
             // new type before OK.
             form.DeinterlaceFilter->SelectObject(VideoFilter_Deinterlace_DoubleEx);
             form.DeinterlaceFilter->OnChange(form.DeinterlaceFilter);
         },
         {"Deinterlace = "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FilterInfoOf(c.kind).ClassName);
        const std::string before = ProjectText(job);
        EXPECT_TRUE(Edit(c.kind, "OKButton", c.change));
        const auto added = NewLines(before, ProjectText(job));
        // An edit that left the project unchanged would give no lines, and the loop below would
        // then pass without checking anything.
        ASSERT_FALSE(added.empty());
        for (const std::string& line : added) {
            bool named = false;
            for (const std::string& key : c.keys)
                named = named || line.find(key) != std::string::npos;
            EXPECT_TRUE(named) << line;
        }
    }
    // Read after the last case, these values show that an edit survives the dialogs opened after
    // it. The gain map belongs to the layer that was not edited and must be exactly as loaded.
    EXPECT_EQ(-90, job.SourceList[0].Video.ColorCorrection.BlueContrast);
    EXPECT_DOUBLE_EQ(-4.25, job.SourceList[0].Video.ColorCorrection.Customs.Items[1].Params[2]);
    EXPECT_EQ(2, job.SourceList[0].Video.GhostReduction.Items(0).Blur());
    EXPECT_EQ((std::vector<float>{0.75f, 1.5f, 1.0f}),
              job.SourceList[0].Video.GhostReduction.Items(1).VerticalLineMap());
    EXPECT_EQ(VideoFilter_Deinterlace_DoubleEx, job.SourceList[0].Video.Deinterlace);
    EXPECT_TRUE(job.SourceList[0].Video.EnableDeinterlace);
}

TEST_F(FilterDialogsRoundTripTest, DefaultDeinterlaceSwitchesDeinterlacingOff) {
    // The default button is clicked inside the open dialog and OK follows. SetUp had deinterlacing
    // enabled, so the cleared flag below is the result of this edit.
    EXPECT_TRUE(Edit(TFilterKind::Deinterlace, "OKButton",
                     [](TForm& f) { EXPECT_TRUE(ClickComponent(f, "DefaultButton")); }));
    EXPECT_EQ(VideoFilter_Deinterlace_None, job.SourceList[0].Video.Deinterlace);
    EXPECT_FALSE(job.SourceList[0].Video.EnableDeinterlace);
}

}  // namespace
