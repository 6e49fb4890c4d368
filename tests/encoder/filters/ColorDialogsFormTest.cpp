// The colour, ghost and deinterlace dialogs without a picture: what their controls do to the
// edited settings, and what OK and Cancel leave in the job.
#include <gtest/gtest.h>

#include <memory>

#include "encoder/filters/ColorCorrectionForm.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "encoder/filters/DeinterlaceForm.h"
#include "encoder/filters/GhostReductionForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

using S = TVideoFilter_ColorCorrection_ColorSpace;
using M = TVideoFilter_ColorCorrection_Method;

// Each test gets fresh settings and a fresh job source. The forms are handed a pointer to the
// source, so tests can look at the job directly after OK or Cancel.
class ColorDialogsFormTest : public FormsTest {
  protected:
    TMainSettings settings;
    TMPEGEncodeJob_Source source;
};

// The user's pick in a drop-down list of objects.
void Pick(TObjectComboBox& combo, int64_t object) {
    // Selects the entry and then runs the handler itself, so the form responds as it would to a
    // user. A combo without a handler only changes its selection.
    combo.SelectObject(object);
    if (combo.OnChange) combo.OnChange(&combo);
}

TEST_F(ColorDialogsFormTest, BasicValuesShownConvertedWhenAsked) {
    settings.ColorCorrection_ShowOldTypeParam = false;
    source.Video.ColorCorrection.Brightness = 51;
    source.Video.ColorCorrection.Gamma = 0;
    TMPEGConfig_ColorCorrectionForm form(nullptr, settings);
    form.FSource = &source;
    form.Show();
    // Brightness is shown as a fraction of 255: 51 / 255 = 0.20.
    EXPECT_EQ("0.20", form.Edits[0]->Text());
    // Gamma is shown as 1 + value / 255, so a stored 0 is the neutral 1.00.
    EXPECT_EQ("1.00", form.Edits[2]->Text());
    EXPECT_EQ("Gamma:", form.Labels[2]->Caption());
    // Gamma alone is checked for the longer upward range; the other bars looked at here end at 255
    // or -255.
    EXPECT_EQ(511, form.Bars[2]->Max());
    EXPECT_EQ(255, form.Bars[0]->Max());
    EXPECT_EQ(-255, form.Bars[4]->Min());
    // The reverse conversion: (2.00 - 1) * 255 = 255, which reaches the bar at once and the job on
    // OK.
    form.Edits[2]->SetText("2.00");
    EXPECT_EQ(255, form.Bars[2]->Position());
    form.OKButtonClick();
    EXPECT_EQ(255, source.Video.ColorCorrection.Gamma);
    EXPECT_EQ(51, source.Video.ColorCorrection.Brightness);
    // The form stays usable after OK, so the same one is reset and confirmed again. The zeros
    // checked next replace the 51 and 255 written by the first OK.
    form.DefaultButtonClick();
    form.OKButtonClick();
    EXPECT_EQ(0, source.Video.ColorCorrection.Brightness);
    EXPECT_EQ(0, source.Video.ColorCorrection.Gamma);
}

TEST_F(ColorDialogsFormTest, BasicValuesShownRawByDefault) {
    source.Video.ColorCorrection.Contrast = -30;
    TMPEGConfig_ColorCorrectionForm form(nullptr, settings);
    form.FSource = &source;
    form.Show();
    EXPECT_EQ("-30", form.Edits[1]->Text());
    // A bar and the edit with the same index show one value, so moving the bar must update the
    // edit too.
    form.Bars[3]->SetPosition(77);
    EXPECT_EQ(77, form.Edits[3]->Value());
    form.CancelButton->Click();
    EXPECT_EQ(0, source.Video.ColorCorrection.RedContrast);  // Cancel writes nothing
}

// Step looks at the list being edited in the form, while the tests read the job through source.
// Since form belongs to this derived class, it is destroyed before the settings and source it was
// given.
class CustomColorTest : public ColorDialogsFormTest {
  protected:
    // Can be called repeatedly in one test: each call replaces the form with a new one that loads
    // whatever source holds then. FSource has to be set before Show for the controls to display
    // its values.
    void Open() {
        form = std::make_unique<TMPEGConfig_CustomColorCorrectionForm>(nullptr, settings);
        form->FSource = &source;
        // Stands in for the real Shift key. The flag is read on each call, so a test may change it
        // after Open.
        form->ShiftHeld = [this] { return shift; };
        form->Show();
    }
    // at() throws on an index past the end, so a missing step fails the test rather than reading
    // beyond the list.
    TColorCorrectionStep& Step(int i) { return form->Customs().Items.at(size_t(i)); }
    std::unique_ptr<TMPEGConfig_CustomColorCorrectionForm> form;
    bool shift = false;
};

TEST_F(CustomColorTest, ChoicesMoveInvalidSteps) {
    Open();
    EXPECT_FALSE(form->ColorSpace->Enabled());  // no step yet
    form->AddButtonClick();
    EXPECT_EQ("RGB Brightness", form->CustomList->Items(0));
    EXPECT_TRUE(form->CustomList->Checked(0));
    // Hue is offered but grey in RGB; choosing it moves the step to YUV.
    const int hue =
        form->ColorCorrectionMethod->IndexOfObject(VideoFilter_ColorCorrection_Method_Hue);
    EXPECT_TRUE(form->ColorCorrectionMethod->ItemGrey(hue));
    EXPECT_FALSE(form->ColorCorrectionMethod->ItemGrey(0));
    Pick(*form->ColorCorrectionMethod, VideoFilter_ColorCorrection_Method_Hue);
    EXPECT_EQ(VideoFilter_ColorCorrection_ColorSpace_YUV, Step(0).ColorSpace);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Hue, Step(0).Method);
    EXPECT_EQ("YUV Hue", form->CustomList->Items(0));
    EXPECT_EQ(VideoFilter_ColorCorrection_ColorSpace_YUV, form->ColorSpace->SelectedObject());
    // The index found under RGB is used again under YUV, so this also relies on the method keeping
    // its place in the list.
    EXPECT_FALSE(form->ColorCorrectionMethod->ItemGrey(hue));
    EXPECT_EQ("Hue:", form->ParamLabels[0]->Caption());
    // Hue needs a single value, so the second bar is hidden.
    EXPECT_FALSE(form->Params[1]->Visible());
    // A brightness step moved to "Basic setting" takes the basic method and its five values.
    form->AddButtonClick();
    // Adding a step also selects it, so this pick changes step 1 and leaves the hue step alone.
    Pick(*form->ColorSpace, VideoFilter_ColorCorrection_ColorSpace_Easy);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Easy, Step(1).Method);
    EXPECT_EQ("Basic setting", form->CustomList->Items(1));
    EXPECT_TRUE(form->Params[4]->Visible());
    // The third value is gamma here as well, with the same upper end as in the basic dialog.
    EXPECT_EQ(511, form->Params[2]->Max());
}

TEST_F(CustomColorTest, ShiftAndSynchronizeMoveTheValues) {
    struct Case {
        bool synchronize;
        bool shift;
        double g;
    };
    // Shift inverts the check box, so the other two values follow the first only when exactly one
    // of them is on. For {true, true} they stay at 0 while the first still becomes 30.
    const Case cases[] = {{false, false, 0}, {false, true, 30}, {true, false, 30}, {true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "synchronize " << c.synchronize << " shift " << c.shift);
        // The list is refilled with one default step for each case, so nothing carries over from
        // the case before.
        source.Video.ColorCorrection.Customs.Items.assign(1, TColorCorrectionStep{});
        source.Video.ColorCorrection.Customs.Items[0].SynchronizeValue = c.synchronize;
        Open();
        EXPECT_EQ(c.synchronize, form->SynchronizeCheckBox->Checked());
        shift = c.shift;
        form->Params[0]->SetPosition(30);
        EXPECT_EQ(30, Step(0).Params[0]);
        EXPECT_EQ(c.g, Step(0).Params[1]);
        EXPECT_EQ(c.g, Step(0).Params[2]);
        EXPECT_EQ(int(c.g), form->Params[1]->Position());
        EXPECT_EQ(int(c.g), form->ParamEdits[2]->Value());
    }
}

TEST_F(CustomColorTest, SynchronizedMoveBeyondTheRangeKeepsTheSum) {
    TColorCorrectionStep step;
    step.Params[1] = 250;
    source.Video.ColorCorrection.Customs.Items.assign(1, step);
    Open();
    shift = true;
    // The linked values move by the same difference and are not made equal: the first goes from 0
    // to 20.5, so the second goes from 250 to 270.5. The step and its edit keep the full sum,
    // beyond what the bar can show.
    form->ParamEdits[0]->SetText("20.5");
    EXPECT_DOUBLE_EQ(270.5, Step(0).Params[1]);
    EXPECT_EQ(255, form->Params[1]->Position());  // the bar stops at its end
    EXPECT_EQ("270.5", form->ParamEdits[1]->Text());
}

// A reset touches only the parameters. The second step is given a different method and is switched
// off so that the checks can show both surviving, with confirmation and without.
TEST_F(CustomColorTest, ShiftDefaultResetsAllAfterConfirmation) {
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        TColorCorrectionStep a, b;
        a.Params[0] = 10;
        b.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_HSV;
        b.Method = VideoFilter_ColorCorrection_Method_Gamma;
        b.Enabled = false;
        b.Params[2] = -40;
        source.Video.ColorCorrection.Customs.Items = {a, b};
        Open();
        shift = true;
        std::string caption, message;
        // The answer must be queued before the click that opens the box. It fills caption and
        // message by reference, so both can be checked once the click returns.
        Application->AnswerNextModal([&](TForm& box) {
            caption = box.Caption();
            // If the label is not found, message stays empty and the comparison below fails.
            if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(box, "Message")))
                message = text->Caption();
            EXPECT_TRUE(ClickComponent(box, confirm ? "OK" : "Cancel"));
        });
        form->DefaultButtonClick();
        EXPECT_EQ("All reset", caption);
        EXPECT_EQ("Reset all item setting to default?", message);
        EXPECT_EQ(confirm ? 0 : 10, Step(0).Params[0]);
        EXPECT_EQ(confirm ? 0 : -40, Step(1).Params[2]);
        EXPECT_EQ(VideoFilter_ColorCorrection_Method_Gamma, Step(1).Method);
        EXPECT_FALSE(Step(1).Enabled);
        EXPECT_EQ(2u, form->Customs().Items.size());
    }
}

TEST_F(CustomColorTest, OrderChecksAndOK) {
    Open();
    for (int i = 0; i < 3; ++i) form->AddButtonClick();
    Pick(*form->ColorCorrectionMethod, VideoFilter_ColorCorrection_Method_Gamma);  // third
    form->CustomList->SetItemIndex(2);
    // The selected third step moves to the top, the other two slide down one place, and the
    // selection moves with the step.
    form->MoveSelectedStep(0);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Gamma, Step(0).Method);
    EXPECT_EQ("RGB Gamma correction", form->CustomList->Items(0));
    EXPECT_EQ(0, form->CustomList->ItemIndex());
    // Step 1 is one of the brightness steps that slid down; unticking its line switches the step
    // off without removing it.
    form->CustomList->ToggleByUser(1);
    EXPECT_FALSE(Step(1).Enabled);
    form->CustomList->SetItemIndex(2);
    form->DeleteButtonClick();
    EXPECT_EQ(1, form->CustomList->ItemIndex());  // the last line when the index is past the end
    form->OKButtonClick();
    // Both the new order and the unticked state must reach the job, with the deleted step gone.
    ASSERT_EQ(2u, source.Video.ColorCorrection.Customs.Items.size());
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Gamma,
              source.Video.ColorCorrection.Customs.Items[0].Method);
    EXPECT_FALSE(source.Video.ColorCorrection.Customs.Items[1].Enabled);
    // The selection is set again before each deletion, so the two steps left are removed one by
    // one from the top. With the list empty there is nothing to reset or adjust.
    form->CustomList->SetItemIndex(0);
    form->DeleteButtonClick();
    form->CustomList->SetItemIndex(0);
    form->DeleteButtonClick();
    EXPECT_FALSE(form->DefaultButton->Enabled());
    EXPECT_FALSE(form->Params[0]->Visible());
}

TEST_F(CustomColorTest, ConvertedValuesFollowTheStepsMethod) {
    settings.ColorCorrection_ShowOldTypeParam = false;
    TColorCorrectionStep gamma;
    gamma.Method = VideoFilter_ColorCorrection_Method_Gamma;
    gamma.Params[0] = 0;
    gamma.Params[1] = 51;
    TColorCorrectionStep edge;
    edge.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_Filter;
    edge.Method = VideoFilter_ColorCorrection_Method_Filter_EdgePower;
    edge.Params[0] = 12;
    source.Video.ColorCorrection.Customs.Items = {gamma, edge};
    Open();
    // Both values use the gamma conversion: 1 + 0 / 255 = 1.00 and 1 + 51 / 255 = 1.20.
    EXPECT_EQ("1.00", form->ParamEdits[0]->Text());
    EXPECT_EQ("1.20", form->ParamEdits[1]->Text());
    form->CustomList->SetItemIndex(1);
    // The click handler is called explicitly after the index is set, so that the controls load the
    // second step.
    form->CustomListClick();
    EXPECT_EQ("12.00", form->ParamEdits[0]->Text());  // filter methods pass unchanged
}

TEST_F(ColorDialogsFormTest, GhostLayersListAndIdentity) {
    TMPEGConfig_GhostReductionForm form(nullptr, settings);
    form.FSource = &source;
    form.Show();
    // The three layers take UniqueID 0, 1 and 2, and the caption shows the ID plus one. Deleting
    // the first frees 0, which the next layer takes although it goes to the end of the list.
    for (int i = 0; i < 3; ++i) form.AddButtonClick();
    EXPECT_EQ("Layer 3", form.CustomList->Items(2));
    form.CustomList->SetItemIndex(0);
    form.DeleteButtonClick();
    form.AddButtonClick();
    EXPECT_EQ("Layer 1", form.CustomList->Items(2));  // UniqueID 0 is free again
    EXPECT_EQ(0, form.Layers().Items(2).UniqueID);
    // Strength with "Enable filter" off still changes the layer, and takes a new DataID.
    form.EnableFilter->SetChecked(false);
    // Read before the change, so the checks below can show that one move of the bar uses up
    // exactly one DataID.
    const int32_t next = form.Layers().NextDataID();
    form.Param2->SetPosition(-20);
    EXPECT_EQ(-20, form.Layers().Items(2).Scale());
    EXPECT_EQ(-20, form.Param2Edit->Value());
    EXPECT_EQ(next, form.Layers().Items(2).DataID());
    EXPECT_EQ(next + 1, form.Layers().NextDataID());
    // A vertical ghost layer shows its own page; its strength goes to Scale only there.
    Pick(*form.GhostReductionMethod, VideoFilter_GhostReduction_VerticalLine);
    EXPECT_EQ("VerticalLine", form.Notebook->ActivePage());
    EXPECT_FALSE(form.CreatePatternButton->Enabled());  // no source
    // The layer still has -20 from the other page, so reading 15 proves that this edit is the one
    // that wrote it.
    form.VertScaleEdit->SetText("15");
    EXPECT_EQ(15, form.Layers().Items(2).Scale());
    form.OKButtonClick();
    ASSERT_EQ(3, source.Video.GhostReduction.Count());
    EXPECT_EQ(VideoFilter_GhostReduction_VerticalLine,
              source.Video.GhostReduction.Items(2).Method());
    // Deleting down to nothing hides the pages and empties the method list.
    for (int i = 0; i < 3; ++i) {
        // The remaining layers move up after each deletion, so index 0 is valid every time.
        form.CustomList->SetItemIndex(0);
        form.DeleteButtonClick();
    }
    EXPECT_FALSE(form.Notebook->Visible());
    EXPECT_EQ(0, form.GhostReductionMethod->Count());
    EXPECT_FALSE(form.GhostReductionMethod->Enabled());
}

TEST_F(ColorDialogsFormTest, PatternDialogStoresTheCount) {
    TMPEGConfig_GhostReduction_EditMapForm form(nullptr);
    EXPECT_EQ(1, form.AnalyzeFrameCountEdit->Value());
    // The edit is placed from the label's actual width plus a gap of 8, so the check holds for
    // whichever font is in use.
    EXPECT_EQ(form.StartLabel->Left() + form.StartLabel->Width() + 8,
              form.AnalyzeFrameCountEdit->Left());
    // The row fits whatever the font's widths, and the buttons keep to the right edge.
    EXPECT_LE(form.FramesLabel->Left() + form.FramesLabel->Width(), form.ClientWidth());
    EXPECT_EQ(form.ClientWidth() - 9, form.CancelButton->Left() + form.CancelButton->Width());
    // 250 is over the limit: it is brought down to 100 on the way from the typed text to
    // FrameCount.
    form.AnalyzeFrameCountEdit->SetText("250");
    form.AnalyzeFrameCountEdit->SetValue(form.AnalyzeFrameCountEdit->Value());
    form.OKButton->Click();
    EXPECT_EQ(100, form.FrameCount);
}

TEST_F(ColorDialogsFormTest, DeinterlaceListAndDefault) {
    struct Case {
        const char* name;
        bool userPattern;
        TVideoFilter_DeinterlaceType stored;
        int items;
        const char* shown;
    };
    // An active user pattern shortens the list from 17 types to 11. A stored field type is then no
    // longer offered and "None" is shown in its place, while the adaptation type is still there
    // and stays selected.
    const Case cases[] = {
        {"all types", false, VideoFilter_Deinterlace_Field_Double, 17, "Double (field)"},
        {"user pattern", true, VideoFilter_Deinterlace_Field_Double, 11, "None"},
        {"user pattern, frame type", true, VideoFilter_Deinterlace_DoubleEx, 11,
         "Double (adaptation)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob_Source s;
        s.Video.Deinterlace = c.stored;
        if (c.userPattern) {
            // The pattern counts as active here with automatic processing off, the filter enabled
            // and one entry in the list. The assertion that follows stops the test if that setup
            // does not hold, before the list is judged.
            s.Video.DeinterlaceEx.AutoProcess = false;
            s.Video.DeinterlaceEx.Enabled = true;
            s.Video.DeinterlaceEx.Add({});
        }
        ASSERT_EQ(c.userPattern, s.Video.DeinterlaceEx.IsActive());
        TMPEGConfig_DeinterlaceForm form(nullptr, settings);
        form.FSource = &s;
        form.Show();
        EXPECT_EQ(c.items, form.DeinterlaceFilter->Count());
        EXPECT_EQ(c.shown, form.DeinterlaceFilter->Items(form.DeinterlaceFilter->ItemIndex()));
        if (c.userPattern) {
            EXPECT_EQ("Double (adaptation)",
                      form.DeinterlaceFilter->Items(form.DeinterlaceFilter->Count() - 1));
        }
        // Default followed by OK must store None from every starting point, including the case
        // where "None" was already shown over a stored field type.
        form.DefaultButtonClick();
        form.OKButtonClick();
        EXPECT_EQ(VideoFilter_Deinterlace_None, s.Video.Deinterlace);
    }
}

}  // namespace
