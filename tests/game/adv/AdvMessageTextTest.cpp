// The message text: line-by-line reveal chained by the text library's end-of-reveal messages,
// messages shown at once, blank and dropped lines, history entries and voices, skipping and
// instant mode, hiding during a reveal, clearing, the text attributes and the save record.
#include <gtest/gtest.h>

#include "engine/sound/CDS.h"
#include "game/adv/AdvMessageText.h"
#include "game/adv/AdvMsgWindow.h"
#include "game/adv/VoiceChannel.h"
#include "platform/dsound/SoundOutput.h"
#include "tests/game/adv/AdvMessageFixture.h"

namespace kivo::game::testing {
namespace {

// Starts messages on Adv_Text handles and checks what they leave behind: glyph counts in the line
// objects of the Adv_Window state, and the history, marker and click-wait records the fixture
// keeps as the scene's context. With a text speed above 0 a message needs frames, because Frame
// updates the manager and hands the posted messages to the elements; with speed 0 it stands
// complete when Start returns. Text and window state is shared by the handles and outlives a
// single one, and the newest handle owns it.
TEST(AdvMessageTextRulesTest, PaceVolumeAndBlankLines) {
    EXPECT_EQ(AdvRevealPace(0), 0u);
    EXPECT_EQ(AdvRevealPace(1), 47u);
    EXPECT_EQ(AdvRevealPace(2), 100u);
    EXPECT_EQ(AdvRevealPace(9), 100u);
    // The rows fit (3 - level) * 940 plus the setting read as a signed number, held between 0 and
    // 10001: level 4 with 2000 gives -940 + 2000 = 1060, and 0xFFFFFE0C is -500, so level 2 gives
    // 940 - 500 = 440. Level 9 counts as 5: 5000 - 1880 = 3120. Level 0 stands apart, as the
    // formula would give 2820.
    const struct {
        uint32_t level, setting;
        int volume;
    } volumes[] = {
        {0, 0, 10001},      {1, 0, 1880},     {2, 0, 940},          {3, 0, 0},
        {4, 0, 0},          {5, 500, 0},      {4, 2000, 1060},      {9, 5000, 3120},
        {3, 0xFFFFFF00, 0}, {1, 9000, 10001}, {2, 0xFFFFFE0C, 440},
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(::testing::Message() << v.level << " " << static_cast<int32_t>(v.setting));
        EXPECT_EQ(AdvVoiceVolume(v.level, v.setting), v.volume);
    }
    // One space of either width is blank, but two are text: the line is compared whole, not
    // trimmed.
    for (const char* blank : {"", " ", "\x81\x40"}) EXPECT_TRUE(IsBlankMessageLine(blank));
    for (const char* text : {"  ", "a", "\x81\x40\x81\x40", " a"})
        EXPECT_FALSE(IsBlankMessageLine(text));
}

class AdvMessageTextTest : public AdvMessageFixture {
  protected:
    // The line objects belong to the window, so their number follows its layout: three for the
    // prompt, four for the telop.
    const std::vector<void*>& Lines() { return Adv_Window::GetState()->lineObjects; }
    // Glyphs of each line object (an empty line holds one space).
    std::vector<size_t> LineGlyphs() {
        std::vector<size_t> out;
        for (void* line : Lines()) out.push_back(Glyphs(line));
        return out;
    }
    size_t RevealMessages() const {
        size_t n = 0;
        for (const MSG& m : messages_) n += m.message == msgid::kTextRevealed;
        return n;
    }
};

TEST_F(AdvMessageTextTest, RevealsOneLineAfterAnother) {
    Adv_Text* text = New<Adv_Text>();
    text->Start({"AB", " ", "CDE"});
    EXPECT_TRUE(text->IsBusy());
    // The whole message is recorded by Start, before any of it is revealed. The speaker and voice
    // fields in front are empty here.
    EXPECT_EQ(history_, std::vector<std::string>{"||AB/ /CDE/"});
    EXPECT_EQ(marker_, (std::vector<std::string>{"visible", "show", "revealing"}));
    // The first line already holds both glyphs while it is being revealed; the third still holds
    // its single space because its text is set only when its turn comes.
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{2, 1, 1}));
    EXPECT_EQ(clickWaits_, 0);

    ASSERT_TRUE(FramesUntil([&] { return !text->IsBusy(); }));
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{2, 1, 3}));
    EXPECT_EQ(Text(Lines()[2])->RevealState(), 2);
    EXPECT_EQ(clickWaits_, 1);
    // The blank line was stepped over: two lines, two reveals.
    EXPECT_EQ(RevealMessages(), 2u);
    EXPECT_FALSE(Adv_Text::IsVoicePlaying());
}

TEST_F(AdvMessageTextTest, TheTextSpeedSetsThePace) {
    // Frames of 50 ms until a two-line message stands, by TextSpeed.
    std::vector<int> frames;
    for (uint32_t speed : {1u, 2u}) {
        settings_[msgsetting::kTextSpeed] = speed;
        Adv_Text* text = New<Adv_Text>();
        text->Start({"ABCDEFGH", "IJKLMNOP"});
        int n = 0;
        while (text->IsBusy() && n < 400) {
            Frame();
            ++n;
        }
        EXPECT_FALSE(text->IsBusy());
        frames.push_back(n);
    }
    // 47 ms and 100 ms per character.
    EXPECT_LT(frames[0], frames[1]);
    // Sixteen glyphs take 16 * 47 = 752 ms, so at least 15 whole frames, and 1600 ms or 32 frames
    // at speed 2. These are lower bounds, so extra frames between the lines do no harm.
    EXPECT_GE(frames[0], 16 * 47 / 50);
    EXPECT_GE(frames[1], 16 * 100 / 50);

    // Turned to 0 during a message, the rest appears when the current line is done.
    settings_[msgsetting::kTextSpeed] = 1;
    Adv_Text* text = New<Adv_Text>();
    text->Start({"ABCD", "EFGH", "IJKL"});
    settings_[msgsetting::kTextSpeed] = 0;
    ASSERT_TRUE(FramesUntil([&] { return !text->IsBusy(); }));
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{4, 4, 4}));
}

TEST_F(AdvMessageTextTest, LinesShownAtOnceSkipBlanksAndDropWhatTheWindowCannotHold) {
    settings_[msgsetting::kTextSpeed] = 0;
    // A glyph count of 1 can mean an empty line, which holds a space. Blank lines keep their
    // place, so {"", "", "AB"} fills the third object.
    const struct {
        std::vector<std::string> lines;
        std::vector<size_t> glyphs;
        size_t history;
    } cases[] = {
        {{"A", "BC", "DEF"}, {1, 2, 3}, 1},
        {{"", "", "AB"}, {1, 1, 2}, 1},            // leading empty lines
        {{"\x81\x40", "AB"}, {1, 2, 1}, 1},        // a full-width space line stays empty
        {{"A", " ", "BC", "DEFG"}, {1, 1, 2}, 1},  // the fourth line has no object
        {{"", ""}, {1, 1, 1}, 0},                  // nothing to show, nothing recorded
        {{}, {1, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.lines.size() << " lines, " << c.glyphs[0] << c.glyphs[1] << c.glyphs[2]);
        history_.clear();
        clickWaits_ = 0;
        Adv_Text* text = New<Adv_Text>();
        text->Start(c.lines);
        EXPECT_FALSE(text->IsBusy());
        // An empty message ends in a click wait too, just like one with text.
        EXPECT_EQ(clickWaits_, 1);
        EXPECT_EQ(LineGlyphs(), c.glyphs);
        EXPECT_EQ(history_.size(), c.history);
        Prune();
    }
}

TEST_F(AdvMessageTextTest, AVoiceBelongsToTheNextMessageOnly) {
    settings_[msgsetting::kTextSpeed] = 0;
    Adv_Text* text = New<Adv_Text>();
    text->SetVoice("a01.ogg", 2);
    // The first Start uses up the voice, so the second records an empty voice field.
    text->Start({"A"});
    text->Start({"B"});
    text->SetWindowMode(1);
    Adv_Window* window = New<Adv_Window>();
    window->SetSpeaker(1);
    text = New<Adv_Text>();
    text->SetVoice("a02.ogg", 0);
    text->Start({"C"});
    // The speaker comes from the window's state: number 1 is Aoi in the fixture's ADV_STR table.
    EXPECT_EQ(history_, (std::vector<std::string>{"|a01.ogg|A/", "||B/", "Aoi|a02.ogg|C/"}));
    EXPECT_FALSE(Adv_Text::IsVoicePlaying());  // no voice channel to play it
    // The pending mark is gone although nothing could be played, so the voice cannot carry over to
    // a later message.
    EXPECT_FALSE(Adv_Text::GetState().flags & Adv_Text::kVoicePending);
}

TEST_F(AdvMessageTextTest, TheVoiceStartsUnlessMutedOrSkipping) {
    kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
    CDS sound;
    ASSERT_EQ(sound.Init(window_, 22050, 8), 1);
    // Declared after sound and therefore destroyed before it, while the channel's source still
    // exists.
    VoiceChannelUse use;
    ASSERT_TRUE(VoiceChannel::Instance()->SetSource(&sound, "dat\\zudat002.pak+"));
    settings_[msgsetting::kTextSpeed] = 0;
    // Each later row departs from the first in one respect: mute, skipping or the file name.
    const struct {
        const char* name;
        uint32_t mute;
        bool skipping, plays;
    } cases[] = {
        {"long_pcm.wav", 0, false, true},
        {"long_pcm.wav", 1, false, false},
        {"long_pcm.wav", 0, true, false},
        {"..\\zudat002.pak+long_pcm.wav", 0, false, false},  // outside the voice folder
        {"missing.wav", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << " mute " << c.mute << " skip " << c.skipping);
        settings_[msgsetting::kVoiceMute] = c.mute;
        skipping_ = c.skipping;
        Adv_Text* text = New<Adv_Text>();
        text->SetVoice(c.name, 3);
        text->Start({"A"});
        EXPECT_EQ(Adv_Text::IsVoicePlaying(), c.plays);
        EXPECT_EQ(VoiceChannel::Instance()->IsPlaying(), c.plays);
        // A voice left playing would be counted in the next case.
        VoiceChannel::Instance()->Close();
    }
    // The elements go while sound and the channel are still alive; the fixture's TearDown would
    // clear them only after both locals are destroyed.
    list_.Clear();
}

TEST_F(AdvMessageTextTest, SkippingShowsAtOnceAndInstantModeShowsNothingUntilSync) {
    skipping_ = true;
    Adv_Text* text = New<Adv_Text>();
    text->Start({"AB", "C"});
    EXPECT_FALSE(text->IsBusy());
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{2, 1, 1}));
    EXPECT_EQ(marker_, std::vector<std::string>{"visible"});  // not shown while skipping
    EXPECT_EQ(clickWaits_, 1);

    SetInstantMode(list_, true);
    text = New<Adv_Text>();
    text->Start({"DEF"});
    EXPECT_FALSE(text->IsBusy());
    // In instant mode the message goes into the history but starts no click wait; that waits for
    // Sync.
    EXPECT_EQ(clickWaits_, 1);
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{2, 1, 1}));  // the previous message stands
    EXPECT_EQ(history_.size(), 2u);

    skipping_ = false;
    // With speed 0 the message Sync shows is complete at once, so the checks below need no frames.
    settings_[msgsetting::kTextSpeed] = 0;
    SetInstantMode(list_, false);  // Sync shows the current message again, not recorded again
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{3, 1, 1}));
    EXPECT_EQ(clickWaits_, 2);
    EXPECT_EQ(history_.size(), 2u);
}

TEST_F(AdvMessageTextTest, FinishAndHidingCompleteTheMessage) {
    Adv_Text* text = New<Adv_Text>();
    text->Start({"ABCDEF", "GH"});
    ASSERT_TRUE(text->IsBusy());
    EXPECT_TRUE(text->CanInterrupt());  // completes the message
    EXPECT_FALSE(text->IsBusy());
    // The second line is filled as well, although its reveal had not begun.
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{6, 2, 1}));
    EXPECT_EQ(clickWaits_, 1);
    for (void* line : Lines()) EXPECT_TRUE(Shown(line));

    text = New<Adv_Text>();
    text->Start({"IJK", "LM"});
    ASSERT_TRUE(text->IsBusy());
    marker_.clear();
    text->Show(false, false);
    EXPECT_FALSE(text->IsBusy());
    // Hiding fills in the rest of the text first, so showing the window again brings back a whole
    // message.
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{3, 2, 1}));
    for (void* line : Lines()) EXPECT_FALSE(Shown(line));
    EXPECT_EQ(marker_, std::vector<std::string>{"invisible"});
    text->Show(true, false);
    EXPECT_EQ(marker_, (std::vector<std::string>{"invisible", "visible"}));
}

TEST_F(AdvMessageTextTest, AttributesAndClear) {
    settings_[msgsetting::kTextSpeed] = 0;
    Adv_Text* text = New<Adv_Text>();
    text->SetFontSize(1);
    text->SetFontSize(2);  // ignored
    text->SetDigitStyle(1);
    text->SetColour(0xFF00FF00);
    text->Start({"AB"});
    EXPECT_EQ(Adv_Text::GetFontSize(), 1u);
    EXPECT_EQ(Adv_Text::GetDigitStyle(), 1u);
    // The font size is passed on as the font index of SelectFont.
    EXPECT_EQ(fonts_.back(), 1);
    EXPECT_EQ(Text(Lines()[0])->Glyph(0)->GetDiffuseColor(), 0xFF00FF00u);
    // The text library's own markup passes through behind the colour.
    text->Start({"\\{AB}(ab)C"});
    // Only A, B and C count as glyphs; the reading in parentheses becomes the one ruby. Glyph 2 is
    // C, which shows that the colour carries on past the markup.
    EXPECT_EQ(Glyphs(Lines()[0]), 3u);
    EXPECT_EQ(Text(Lines()[0])->RubyCount(), 1u);
    EXPECT_EQ(Text(Lines()[0])->Glyph(2)->GetDiffuseColor(), 0xFF00FF00u);

    text->SetWindowMode(1);
    EXPECT_TRUE(New<Adv_Window>()->IsPromptLayout());
    New<Adv_Window>()->SetSpeaker(2);
    text = New<Adv_Text>();
    text->Start({"CD", "E"});
    marker_.clear();
    text->Clear();
    EXPECT_TRUE(Adv_Text::GetState().lines.empty());
    // Clear reaches into the window's state too and takes the speaker name away.
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "");
    EXPECT_EQ(marker_, std::vector<std::string>{"invisible"});
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{1, 1, 1}));

    text->SetWindowMode(0);
    EXPECT_FALSE(New<Adv_Window>()->IsPromptLayout());
    EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(AdvMessageTextTest, OnlyTheOwnerActs) {
    Adv_Text* old = New<Adv_Text>();
    Adv_Text* owner = New<Adv_Text>();
    // Creating the second handle took ownership from the first, so these calls must leave the
    // state and history untouched.
    old->SetFontSize(1);
    old->Start({"A"});
    EXPECT_EQ(Adv_Text::GetFontSize(), 0u);
    EXPECT_TRUE(history_.empty());
    EXPECT_TRUE(old->IsFinished());
    EXPECT_FALSE(owner->IsFinished());
}

TEST_F(AdvMessageTextTest, ARestoredMessageStandsCompleteWithoutAHistoryEntry) {
    Adv_Text* text = New<Adv_Text>();
    text->SetWindowMode(0);
    text->SetFontSize(1);
    text->SetDigitStyle(1);
    text = New<Adv_Text>();
    text->SetVoice("v.ogg", 4);
    text->Start({"AB", "C"});
    StreamWriter out;
    // The message is saved in the middle of its reveal; the record holds its full text and no
    // reveal position.
    text->Save(out);
    StreamWriter expected;
    // The font size and digit style, both 1, are followed by the line count 2. Each string is its
    // byte length and then its bytes, with no terminator, and the voice level 4 comes last.
    expected.PutU32(Adv_Text::kTypeId).PutU32(0).PutU32(1).PutU32(1).PutU32(2);
    expected.PutU32(2).Write("AB", "AB" + 2).PutU32(1).Write("C", "C" + 1);
    expected.PutU32(5).Write("v.ogg", "v.ogg" + 5).PutU32(4);
    EXPECT_EQ(out.Data(), expected.Data());
    list_.Clear();
    history_.clear();
    clickWaits_ = 0;

    StreamReader in(out.Data().data(), out.Data().data() + out.Data().size());
    ASSERT_TRUE(LoadElement(nullptr, list_, in));
    EXPECT_EQ(in.Left(), 0u);
    // Only a text record was read, yet the window is back in the telop layout with its four lines.
    EXPECT_FALSE(New<Adv_Window>()->IsPromptLayout());
    EXPECT_EQ(Adv_Text::GetFontSize(), 1u);
    EXPECT_EQ(Adv_Text::GetState().voice, "v.ogg");
    EXPECT_EQ(LineGlyphs(), (std::vector<size_t>{2, 1, 1, 1}));
    EXPECT_EQ(clickWaits_, 1);
    EXPECT_TRUE(history_.empty());
    Prune();
    size_t texts = 0;
    for (const auto& e : list_.Items()) {
        if (auto* restored = dynamic_cast<Adv_Text*>(e.get())) {
            EXPECT_FALSE(restored->IsBusy());
            ++texts;
        }
    }
    EXPECT_EQ(texts, 1u);

    // Cut anywhere, the record throws and LoadElement drops the element.
    for (size_t size = 4; size < out.Data().size(); ++size) {
        SCOPED_TRACE(size);
        StreamReader cut(out.Data().data(), out.Data().data() + size);
        const size_t before = list_.Size();
        EXPECT_FALSE(LoadElement(nullptr, list_, cut));
        EXPECT_EQ(list_.Size(), before);
    }
    // A line count far beyond the record fails before anything is sized.
    StreamWriter huge;
    huge.PutU32(Adv_Text::kTypeId).PutU32(0).PutU32(0).PutU32(0).PutU32(0x7FFFFFFF);
    StreamReader hugeIn(huge.Data().data(), huge.Data().data() + huge.Data().size());
    EXPECT_FALSE(LoadElement(nullptr, list_, hugeIn));
}

}  // namespace
}  // namespace kivo::game::testing
