// The information notices driven offscreen: what the check box stores under [FAQHelp], when a
// notice is due (stored choice, groups, once-per-run topics, topic 0, always-show), the buttons
// each flag leaves, Cancel aborting the caller, the automatic Continue, the text layout with its
// links, and the notices before an MPEG encode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Library/config/MPEGConfig.h"
#include "encoder/notice/FAQHelpForm.h"
#include "encoder/notice/InformationNotice.h"
#include "encoder/notice/ShellOpen.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The first line ends up as the notice's title and the rest as its body.
// UnattendedRunsTakeContinue expects "A title" word for word, so a change here must be made there
// too.
constexpr char kText[] = "A title\r\n\r\nFirst body line.\r\nSecond body line.";

// Gives each test its own settings file and an empty record of the topics already shown, so
// neither a stored choice nor a once-per-run topic carries over from one test to the next.
class InformationNoticeTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        SetNoticeFileName(dir_.File("vidrune.ini"));
        ResetNoticeRun();
    }
    // Undoes SetUp in reverse order. The member dir_ is still alive here, so the store stops
    // naming a file in it before the folder object is destroyed.
    void TearDown() override {
        ResetNoticeRun();
        SetNoticeFileName("");
        FormsTest::TearDown();
    }

    // Queues an answer that records the notice's title, sets the check box and presses a button.
    void Answer(bool hide, const char* button) {
        // The function runs only when the next window opens, after Answer has returned, so hide
        // and button are captured by value. The reference cast throws if another kind of form
        // turns up.
        Application->AnswerNextModal([this, hide, button](TForm& form) {
            auto& notice = dynamic_cast<TFAQHelpForm&>(form);
            shownTitles_.push_back(notice.TopicNameLabel->Caption());
            // Always-show notices have no visible check box. Leaving it alone there lets one
            // helper serve both kinds of notice.
            if (notice.HideCheckBox->Visible()) notice.HideCheckBox->SetChecked(hide);
            EXPECT_TRUE(ClickComponent(form, button)) << button;
        });
    }
    // Before the first store there may be no file at all. That case reads as empty text, so a
    // search for a key simply finds nothing.
    std::string Stored() { return FileExists(NoticeFileName()) ? ReadWholeFile(NoticeFileName()) : ""; }

    TempFolder dir_;
    // Grows by one for each notice answered through Answer, so its size counts the windows that
    // really opened. Tests that queue their own function do not add to it.
    std::vector<std::string> shownTitles_;
};

TEST_F(InformationNoticeTest, CheckBoxStoresTheChoiceUnderTheTopicKey) {
    // No settings file has been written yet, and a topic without a stored choice counts as
    // enabled.
    EXPECT_TRUE(IsTopicEnabled(1));
    Answer(true, "OKButton");
    ShowInformationNotice(1, kText);
    // Matching the section line and the key as one string also proves that the key stands directly
    // under its own section.
    EXPECT_NE(Stored().find("[FAQHelp]\nTopic1=0\n"), std::string::npos) << Stored();
    EXPECT_FALSE(IsTopicEnabled(1));
    EXPECT_FALSE(IsNoticeDue(1));
    ShowInformationNotice(1, kText);  // not shown: no answer is used
    EXPECT_EQ(shownTitles_.size(), 1u);

    // Deleting the key shows the notice again; Continue with the box clear deletes the key.
    StoreTopicEnabled(1, true);
    // Enabling a topic removes its key instead of writing Topic1=1, so the default state leaves no
    // trace in the file.
    EXPECT_EQ(Stored().find("Topic1"), std::string::npos);
    // Topic2=1 already means "show", yet it is still a key. StoreTopicEnabled removes Topic1 and
    // the notice for topic 2 removes Topic2, which is why no "Topic" at all may remain afterwards.
    WriteWholeFile(NoticeFileName(), "[Option]\nKeep=1\n[FAQHelp]\nTopic1=0\nTopic2=1\n");
    StoreTopicEnabled(1, true);
    EXPECT_TRUE(IsTopicEnabled(1));
    Answer(false, "OKButton");
    ShowInformationNotice(2, kText);
    EXPECT_TRUE(IsTopicEnabled(2));
    EXPECT_EQ(Stored().find("Topic"), std::string::npos) << Stored();
    EXPECT_NE(Stored().find("Keep=1"), std::string::npos);  // other sections stay
    EXPECT_EQ(shownTitles_.size(), 2u);
}

// Only a readable zero hides a notice. Whatever else the store holds, the user sees one notice too
// many rather than missing one.
TEST_F(InformationNoticeTest, UnreadableStoreCountsAsShow) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: the file's name is a folder
        bool enabled;
    };
    const Case cases[] = {
        {"missing key", "[FAQHelp]\nTopic9=0\n", true},
        {"zero", "[FAQHelp]\nTopic3=0\n", false},
        {"one", "[FAQHelp]\nTopic3=1\n", true},
        {"not a number", "[FAQHelp]\nTopic3=maybe\n", true},
        {"binary junk", "\x01\x02[FAQ\xff\n=\n", true},
        {"a folder", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps what StoreTopicEnabled wrote in one round from being
        // read in the next.
        TempFolder folder;
        const std::string file = folder.File("vidrune.ini");
        if (c.content)
            WriteWholeFile(file, c.content);
        else
            std::filesystem::create_directory(file);
        SetNoticeFileName(file);
        EXPECT_EQ(IsTopicEnabled(3), c.enabled);
        // Runs for the folder case too, where no file can be written under that name. An exception
        // escaping from here would fail the test.
        StoreTopicEnabled(3, false);  // failures are swallowed
    }
}

// Covers the three ways out of a notice: Cancel throws EAbort to the caller, Cancel with the box
// checked stores the choice and still throws, and an information-only notice returns normally.
TEST_F(InformationNoticeTest, CancelAbortsTheCallerUnlessInformationOnly) {
    Answer(false, "CancelButton");
    EXPECT_THROW(ShowInformationNotice(1, kText), EAbort);
    // Cancel still stores the choice.
    Answer(true, "CancelButton");
    EXPECT_THROW(ShowInformationNotice(4, kText), EAbort);
    EXPECT_FALSE(IsTopicEnabled(4));
    // Information only: the one button stands where Cancel was; closing the window never aborts.
    Application->AnswerNextModal([](TForm& form) {
        auto& notice = dynamic_cast<TFAQHelpForm&>(form);
        EXPECT_FALSE(notice.CancelButton->Visible());
        EXPECT_EQ(notice.OKButton->Caption(), "OK");
        // The hidden Cancel button keeps its position, so it can serve as the reference for where
        // OK must have moved.
        EXPECT_EQ(notice.OKButton->Left(), notice.CancelButton->Left());
        form.Close();
    });
    // The flags share one number with the topic: here topic 6 is combined with the
    // information-only bit.
    EXPECT_NO_THROW(ShowInformationNotice(kNoticeInformationOnly | 6, kText));
}

TEST_F(InformationNoticeTest, FlagsShapeTheWindow) {
    struct Case {
        uint32_t flags;
        bool checkBoxVisible;
        const char* checkBoxCaption;
        TColor titleColor;
        bool cancelVisible;
    };
    // The last row passes kNoticeAutoBitRate with no topic number added, because that constant
    // carries its topic as well as its flags. It behaves as once per run, plain title colour and
    // no Cancel together.
    const Case cases[] = {
        {1, true, "Do not show this message again.", clRed, true},
        {kNoticeOncePerRun | 1, true, "Do not display this message next time.", clRed, true},
        {kNoticeTitleWindowText | 1, true, "Do not show this message again.", clWindowText, true},
        {kNoticeAlwaysShow | 1, false, "Do not show this message again.", clRed, true},
        {kNoticeAutoBitRate, true, "Do not display this message next time.", clWindowText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        // The form is built directly and never run as a modal window, so no answer has to be
        // queued.
        TFAQHelpForm form(nullptr);
        form.SetNoticeText(kText);
        form.ApplyFlags(c.flags);
        EXPECT_EQ(form.HideCheckBox->Visible(), c.checkBoxVisible);
        EXPECT_EQ(form.HideCheckBox->Caption(), c.checkBoxCaption);
        EXPECT_EQ(form.TopicNameLabel->Font().Color(), c.titleColor);
        EXPECT_EQ(form.CancelButton->Visible(), c.cancelVisible);
        EXPECT_EQ(form.Caption(), "Information");
    }
}

// Topic 0 has no key to store a choice under, so checking the box has no effect and the second
// call opens the window again. With the always-show notice that makes three windows.
TEST_F(InformationNoticeTest, TopicZeroAndAlwaysShowStoreNothing) {
    for (int i = 0; i < 2; ++i) {
        Answer(true, "OKButton");
        ShowInformationNotice(0, kText);
    }
    Answer(true, "OKButton");
    StoreTopicEnabled(7, false);
    ShowInformationNotice(kNoticeAlwaysShow | 7, kText);  // shown despite the stored choice
    EXPECT_EQ(shownTitles_.size(), 3u);
    // The always-show notice hides its check box, so pressing OK there must not turn the stored
    // zero back into "show".
    EXPECT_FALSE(IsTopicEnabled(7));
    EXPECT_EQ(Stored().find("Topic0"), std::string::npos);
}

TEST_F(InformationNoticeTest, GroupsShowATopicOnceAndOncePerRunTopicsOncePerRun) {
    {
        // While a group is alive, a topic already shown in it is not due again. One answer is
        // therefore enough for the three calls inside this block.
        TNoticeGroup group;
        Answer(false, "OKButton");
        ShowInformationNotice(1, kText);
        {
            TNoticeGroup inner;  // nested groups share one list
            ShowInformationNotice(1, kText);
        }
        // The inner group has ended by now, but the list lives until the outermost group ends, so
        // topic 1 is still skipped.
        ShowInformationNotice(1, kText);
        EXPECT_FALSE(IsNoticeDue(1));
    }
    EXPECT_TRUE(IsNoticeDue(1));  // the group ended with the start
    Answer(false, "OKButton");
    ShowInformationNotice(1, kText);
    EXPECT_EQ(shownTitles_.size(), 2u);

    Answer(false, "OKButton");
    ShowInformationNotice(kNoticeAutoBitRate, kText);
    // No answer is queued for this second call. The box was left clear, so the topic is still
    // enabled in the store and only the memory of this run holds the notice back.
    ShowInformationNotice(kNoticeAutoBitRate, kText);
    EXPECT_EQ(shownTitles_.size(), 3u);
    EXPECT_TRUE(IsTopicEnabled(8));
    ResetNoticeRun();  // a new run shows it again
    Answer(false, "OKButton");
    ShowInformationNotice(kNoticeAutoBitRate, kText);
    EXPECT_EQ(shownTitles_.size(), 4u);
}

// The third argument of ShowInformationNotice is in seconds and the timer counts in milliseconds,
// so 3 becomes an interval of 3000.
TEST_F(InformationNoticeTest, AutoOKPressesContinue) {
    Application->AnswerNextModal([](TForm& form) {
        auto& notice = dynamic_cast<TFAQHelpForm&>(form);
        EXPECT_TRUE(notice.AutoOKTimer->Enabled());
        EXPECT_EQ(notice.AutoOKTimer->Interval(), 3000u);
        notice.HideCheckBox->SetChecked(true);
        // Calling the timer's event directly avoids a real wait. The press must go the same way as
        // a click on Continue, so the box checked just before is stored and nothing is thrown.
        notice.AutoOKTimer->Timer();  // the tick after three seconds
    });
    EXPECT_NO_THROW(ShowInformationNotice(1, kText, 3));
    EXPECT_FALSE(IsTopicEnabled(1));
    TFAQHelpForm form(nullptr);
    // Zero seconds means no automatic Continue, so the timer stays off.
    form.ArmAutoOK(0);
    EXPECT_FALSE(form.AutoOKTimer->Enabled());
}

TEST_F(InformationNoticeTest, TextBecomesTitleBodyAndLinks) {
    std::vector<std::string> opened;
    SetShellOpenHook([&](const std::string& target) { opened.push_back(target); });
    TFAQHelpForm form(nullptr);
    form.SetNoticeText(
        "Title line\r\n\r\nOne\nTwo\r\nHTTP://example.org/a b;c\r\nAfter the link\r\n"
        "https://not.a.link/\r\nhttp://second.example/");
    EXPECT_EQ(form.TopicNameLabel->Caption(), "Title line");
    const auto& labels = form.BodyLabels();
    ASSERT_EQ(labels.size(), 4u);
    // The blank line after the title is kept as a single space, and both kinds of line break come
    // out as a plain newline.
    EXPECT_EQ(labels[0]->Caption(), " \nOne\nTwo");
    EXPECT_EQ(labels[1]->Caption(), "HTTP://example.org/a b;c");
    EXPECT_EQ(labels[2]->Caption(), "After the link\nhttps://not.a.link/");
    EXPECT_EQ(labels[3]->Caption(), "http://second.example/");
    EXPECT_EQ(form.LinkOf(labels[0]), "");
    // The whole line is the target, including the space and the semicolon.
    EXPECT_EQ(form.LinkOf(labels[1]), "HTTP://example.org/a b;c");
    EXPECT_EQ(labels[1]->Font().Color(), clNavy);
    EXPECT_TRUE(labels[1]->Font().Style() & fsUnderline);
    // The body starts half a title height below the title; labels follow one another.
    const TLabel& title = *form.TopicNameLabel;
    EXPECT_EQ(labels[0]->Top(), title.Top() + title.Height() + title.Height() / 2);
    for (size_t i = 1; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i]->Top(), labels[i - 1]->Top() + labels[i - 1]->Height());
        EXPECT_EQ(labels[i]->Left(), title.Left());
    }
    EXPECT_EQ(labels[0]->Left() + labels[0]->Width(), form.ClientWidth() - 20);
    EXPECT_GE(form.HideCheckBox->Top(), labels[3]->Top() + labels[3]->Height());

    labels[1]->Click();
    labels[3]->Click();
    labels[0]->Click();
    // Three labels were clicked but only two targets arrive: the plain text label has an empty
    // link and opens nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTP://example.org/a b;c", "http://second.example/"}));
    SetShellOpenHook(nullptr);
}

TEST_F(InformationNoticeTest, PreEncodeNoticesFollowTheSettings) {
    struct Case {
        TMPEGConfig_OutputStreamType type;
        TMPEGVideoEncoder_StreamType video;
        TMPEGAudioEncoder_StreamType audio;
        std::vector<std::string> titles;
    };
    const std::string mpeg2 = "You are trying to create MPEG-2 file.";
    const std::string mp3 = "You are trying to create MPEG-file whose audio is MP3 format.";
    const auto layer2 = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    const auto layer3 = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    const auto v1 = MPEGVideoEncoder_StreamType_MPEG1;
    const auto v2 = MPEGVideoEncoder_StreamType_MPEG2;
    // In these rows the MPEG-2 notice needs MPEG-2 video in an output that carries video, and the
    // MP3 notice needs Layer 3 audio in a system stream that carries audio. VideoAudio with Layer
    // 3 is no system stream and gives no notice.
    const Case cases[] = {
        {MPEG_OutputStreamType_System_VideoAudio, v2, layer3, {mpeg2, mp3}},
        {MPEG_OutputStreamType_System_VideoAudio, v1, layer2, {}},
        {MPEG_OutputStreamType_VideoOnly, v2, layer3, {mpeg2}},
        {MPEG_OutputStreamType_AudioOnly, v2, layer3, {}},
        {MPEG_OutputStreamType_VideoAudio, v1, layer3, {}},
        {MPEG_OutputStreamType_System_AudioOnly, v2, layer3, {mp3}},
        {MPEG_OutputStreamType_System_VideoOnly, v2, layer3, {mpeg2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        TMPEGConfig config;
        config.OutputStreamType = c.type;
        config.Video().StreamType = c.video;
        config.Audio().StreamType = c.audio;
        shownTitles_.clear();
        // Queues exactly as many answers as windows are expected, and leaves the box clear so that
        // the same topics stay enabled for the later rows.
        for (size_t i = 0; i < c.titles.size(); ++i) Answer(false, "OKButton");
        {
            // The group ends with each row, which makes the topics due again for the next one.
            TNoticeGroup start;
            ShowPreEncodeNotices(config);
        }
        EXPECT_EQ(shownTitles_, c.titles);
    }
    // Cancel on the first notice ends the start before the second.
    TMPEGConfig config;
    config.OutputStreamType = MPEG_OutputStreamType_System_VideoAudio;
    config.Video().StreamType = v2;
    config.Audio().StreamType = layer3;
    shownTitles_.clear();
    // One answer is enough although both notices apply, because the exception leaves
    // ShowPreEncodeNotices before the MP3 notice is reached.
    Answer(false, "CancelButton");
    EXPECT_THROW(ShowPreEncodeNotices(config), EAbort);
    EXPECT_EQ(shownTitles_, std::vector<std::string>{mpeg2});
}

// No answer is queued: an unattended run prints the window's caption and the notice's title on
// standard output and goes on as if Continue had been pressed, without hiding the topic.
TEST_F(InformationNoticeTest, UnattendedRunsTakeContinue) {
    Application->SetUnattended(true);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(ShowInformationNotice(1, kText));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Information: A title\n");
    Application->SetUnattended(false);
    EXPECT_TRUE(IsTopicEnabled(1));
}

}  // namespace
