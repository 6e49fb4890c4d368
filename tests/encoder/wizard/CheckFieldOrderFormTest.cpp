// The field-order window offscreen on a clip woven top field first: a full run, and the Abort
// button and close box answered No (the measurement goes on) or Yes (the window ends mrCancel).
#include "encoder/wizard/CheckFieldOrderForm.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// One woven clip serves the whole suite, because making it runs ffmpeg. The readers are registered
// before the first test, since every case opens the clip through a TVideoReader.
class CheckFieldOrderFormTest : public FormsTest {
  protected:
    static void SetUpTestSuite() {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        dir_ = new TempFolder;
        clip_ = dir_->File("tff.avi");
        // The source runs at 60000/1001 pictures a second and interlace weaves each two into one
        // frame, so the two fields of a frame show different moments. The scroll adds steady
        // motion for the measurement to see.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=s=720x480:r=60000/1001,"
                               "scroll=h=0.004,interlace=scan=tff' -frames:v 30 -c:v ffv1 '" + clip_ + "'")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline TempFolder* dir_ = nullptr;
    static std::string clip_;
};

std::string CheckFieldOrderFormTest::clip_;

TEST_F(CheckFieldOrderFormTest, RunsToTheEndOrEndsOnAConfirmedAbort) {
    enum Trigger { kNone, kAbortButton, kCloseBox };
    struct Case {
        const char* name;
        Trigger trigger;
        bool yes;
        TModalResult result;
    } const cases[] = {
        {"untouched", kNone, false, mrOk},
        {"Abort, then No", kAbortButton, false, mrOk},
        {"Abort, then Yes", kAbortButton, true, mrCancel},
        {"close box, then No", kCloseBox, false, mrOk},
        {"close box, then Yes", kCloseBox, true, mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVideoReader reader(clip_, 1);
        // The flag starts as the opposite of the clip's real order. A true in form.TopFieldFirst
        // must then come from the measurement, and the reader's flag must be false again
        // afterwards.
        reader.TopFieldFirst = false;
        TJobWizard_CheckFieldOrderForm form(nullptr);
        form.Reader = &reader;
        std::string caption, question;
        // The outer callback runs once ShowModal has the form up. It queues the inner one before
        // it clicks or closes, because the question opens during that call and needs its answer
        // waiting.
        Application->AnswerNextModal([&](TForm& shown) {
            if (c.trigger == kNone) return;
            Application->AnswerNextModal([&](TForm& dialog) {
                caption = dialog.Caption();
                if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message")))
                    question = text->Caption();
                EXPECT_TRUE(ClickComponent(dialog, c.yes ? "Yes" : "No"));
            });
            if (c.trigger == kAbortButton) EXPECT_TRUE(ClickComponent(shown, "CancelButton"));
            else shown.Close();
        });
        EXPECT_EQ(form.ShowModal(), c.result);
        EXPECT_EQ(form.Caption(), "Judging field order...");
        EXPECT_FALSE(reader.TopFieldFirst);  // the reader's own flag is back
        if (c.trigger != kNone) {
            EXPECT_EQ(caption, "Abort");
            EXPECT_EQ(question, "Abort now?");
        }
        if (c.result == mrOk) {
            EXPECT_TRUE(form.TopFieldFirst);
            // The order with the smaller sum wins, so a clip woven top first must give the larger
            // sum for bottom first.
            EXPECT_GT(form.Result.SumBottomFirst, form.Result.SumTopFirst);
        } else {
            EXPECT_TRUE(form.Done);
        }
        // Tag tells the two ways out apart: a confirmed Abort button leaves 1, while a confirmed
        // close box leaves 0 although both return mrCancel.
        EXPECT_EQ(form.Tag(), c.trigger == kAbortButton && c.yes ? 1 : 0);
    }
}

}  // namespace
