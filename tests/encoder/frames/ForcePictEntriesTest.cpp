/*
 * Checks the list of per-frame picture settings and the texts shown for it. The cases change a
 * TForcePictEntries through its commands, typed answers or list files, then compare its whole
 * rendering, one text per entry, with an expected string. Behind them stands one normalising rule:
 * settings that do not fit an entry's picture type are dropped, and an entry that carries nothing
 * leaves the list. File cases go through a temporary folder and compare the written bytes, line
 * ends included. Error cases check both the exact message and that the list is as it was before
 * the call.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "encoder/frames/ForcePictEntries.h"
#include "encoder/frames/ForcePictTexts.h"
#include "platform/vcl/SysUtils.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using Item = TForcePictEntries::Item;
constexpr auto I = MPEGVideoEncoder_PictType_I;
constexpr auto P = MPEGVideoEncoder_PictType_P;
constexpr auto B = MPEGVideoEncoder_PictType_B;

// What the list shows, one entry text per item, in list order.
std::string Texts(const TForcePictEntries& list) {
    // Each entry ends in a newline and an empty list gives "", so one string comparison covers the
    // count, the order and the wording of the entries.
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += FormatEntryText(list.At(i)) + "\n";
    return s;
}

// Saving uses a different file name from LoadText, so a case can load and save in the same folder
// without the output replacing its input.
std::string SaveText(const TForcePictEntries& list, const TempFolder& folder) {
    const std::string path = folder.File("saved.txt");
    list.SaveToFile(path);
    return ReadWholeFile(path);
}

// The list starts empty, so the result holds just what the text gave. The text may contain zero
// bytes, as its length comes from the string. An error from LoadFromFile passes on to the caller.
TForcePictEntries LoadText(const std::string& text, const TempFolder& folder) {
    const std::string path = folder.File("load.txt");
    WriteWholeFile(path, text);
    TForcePictEntries list;
    list.LoadFromFile(path);
    return list;
}

TEST(ForcePictEntriesFile, LinesLoadAndSaveAsWritten) {
    TempFolder folder;
    // A matrix is written as 128 digits, two for each of its 64 values. The second matrix begins
    // with a value that differs from its other 63, so a swap of the two matrices or a shifted
    // first value changes the saved line.
    const std::string matrix(128, 'A');
    const std::string matrix2 = "10" + std::string(126, '1');
    struct Case {
        std::string line;
        std::string saved;  // empty: saved as read; "-": the line carries nothing
    };
    // The table fixes the normalising rules. A bare frame number means type I, while "100," names
    // no type and no setting and is dropped. A bit rate stays only with type I:
    // "100,P,BitRate=CBR:5000" saves as "100,P", and "11,,BitRate=CBR:6000" has nothing left.
    // VBRRelativeQuality brings NewGroup=1 with it. A third field without a name is a bit rate
    // too: 6000 reads as CBR:6000 and %70 as CQ:70, both with a new group.
    const std::vector<Case> cases = {
        {"120,I,BitRate=CBR:6000,MinBitRate=2000,NewGroup=1", ""},
        {"100", "100,I"},
        {"100,", "-"},
        {"100,,FrameQuality=1.5", ""},
        {"100,P,BitRate=CBR:5000", "100,P"},
        {"7,B,StillImage=1", ""},
        {"7,P,StillImage=1,FrameQuality=0.75", ""},
        {"8,I,BitRate=CQ:85,Quality_PB=3:5,NewGroup=1", ""},
        {"8,I,QuantizeMatrix=" + matrix + ":" + matrix2, ""},
        {"9,,MotionSearchType=4", ""},
        {"9,I,NewGroup=1,VBRRelativeQuality=3", ""},
        {"9,I,VBRRelativeQuality=3", "9,I,NewGroup=1,VBRRelativeQuality=3"},
        {"10,I,6000", "10,I,BitRate=CBR:6000,NewGroup=1"},
        {"10,I,%70", "10,I,BitRate=CQ:70,NewGroup=1"},
        {"11,,BitRate=CBR:6000", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TForcePictEntries list = LoadText(c.line + "\r\n", folder);
        const std::string expected = c.saved.empty() ? c.line : c.saved;
        if (c.saved == "-") {
            EXPECT_EQ(list.Count(), 0);
            continue;
        }
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(SaveText(list, folder), expected + "\r\n");
    }
}

TEST(ForcePictEntriesFile, EveryFieldRoundTripsToFifteenDigitsAndAnyLineEnd) {
    TempFolder folder;
    TForcePictEntries list;
    // FreshFields starts with type I, which the bit rate fields set below need in order to be kept
    // when the entry is stored.
    Item a = TForcePictEntries::FreshFields(30);
    a.BitRate = 77;
    a.BitRateType = MPEGVideoEncoder_RateControlMode_CQ;
    a.ForceQualityPB = true;
    // The fractions here carry fifteen significant digits; the leading zeros of Quality_B do not
    // count. Writing fewer digits would make the exact comparison after loading fail.
    a.Quality_P = 1.23456789012345;
    a.Quality_B = 0.000123456789012345;
    a.ForceMinBitRate = true;
    a.MinBitRate = 1500000;
    a.FrameQuality = 2.71828182845905;
    a.ForceQuantizeMatrix = true;
    // The intra values run 0, 4, ... 252 and the others 255 down to 192. They all fit a byte and
    // none repeats within its matrix, so a lost or misplaced value is noticed.
    for (int i = 0; i < 64; ++i) {
        a.QuantizeMatrix_Intra[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 4);
        a.QuantizeMatrix_NonIntra[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    }
    a.ForceMotionSearchType = true;
    a.MotionSearchType = MPEGVideoEncoder_MotionSearchSpeed_Slow;
    list.StoreEntry(30, a, true);
    list.SetPictType(5, false, true, B);
    // This entry has a frame quality but no picture type, so the file also holds a line with an
    // empty type field.
    list.SetFrameQuality(900, 0.1);
    const std::string saved = SaveText(list, folder);
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(lineEnd));
        std::string text = saved;
        // The search resumes behind the replacement. When lineEnd is itself "\r\n", staying at pos
        // would find the same pair again and the loop would not end.
        for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos;)
            text.replace(pos, 2, lineEnd), pos += std::string(lineEnd).size();
        const TForcePictEntries loaded = LoadText(text, folder);
        ASSERT_EQ(loaded.Count(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded.At(i), list.At(i));
        // Saving writes "\r\n" whichever line end was read, so each of the three variants gives
        // back the first file byte for byte.
        EXPECT_EQ(SaveText(loaded, folder), saved);
    }
}

TEST(ForcePictEntriesFile, CommaLocaleStillWritesPoint) {
    TempFolder folder;
    TForcePictEntries list;
    list.SetFrameQuality(4, 1.25);
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string before the locale changes.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // German uses a decimal comma. Written that way, 1.25 would become "1,25", and the comma also
    // separates the fields of a line. A failed setlocale changes nothing, so leaving the test here
    // needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    const std::string text = SaveText(list, folder);
    const TForcePictEntries loaded = LoadText(text, folder);
    // The locale belongs to the whole process. It is restored before the checks because a failing
    // ASSERT returns at once and would leave the German locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "4,,FrameQuality=1.25\r\n");
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.At(0).FrameQuality, 1.25);
}

TEST(ForcePictEntriesFile, FailedLoadLeavesEntriesUnchanged) {
    TempFolder folder;
    TForcePictEntries list;
    list.SetPictType(3, false, false, P);
    const std::string before = Texts(list);
    // The first line is valid and the second is not, so keeping frame 1 from the part already read
    // would show up as a changed list.
    WriteWholeFile(folder.File("bad.txt"), "1,I\r\n2,I,MinBitRate=12x\r\n");
    try {
        list.LoadFromFile(folder.File("bad.txt"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12x' is not integer.");
    }
    EXPECT_EQ(Texts(list), before);
    // A file that cannot be opened raises another exception type than a malformed number, and the
    // entries stay in this case too.
    EXPECT_THROW(list.LoadFromFile(folder.File("missing.txt")), EFOpenError);
    EXPECT_EQ(Texts(list), before);
}

TEST(ForcePictEntriesFile, DamagedFilesKeepValidLines) {
    TempFolder folder;
    struct Case {
        std::string name;
        std::string text;
        std::string texts;  // the list afterwards
    };
    // Damage is handled at the smallest level that still makes sense. A line without a usable
    // frame number is skipped, while a short matrix or a bit rate with too many digits loses just
    // that setting and frame 10 or 6 stays. A number cut short cannot be recognised, so "CBR:60"
    // loads as 60 kbps. The binary text gives its length, 14, because its first byte is zero and
    // would otherwise end the string. For a repeated frame the later line replaces the earlier
    // one.
    const std::vector<Case> cases = {
        {"truncated", "10,I,BitRate=CBR:60", "10(I) - 60 kbps, New group\n"},
        {"truncated matrix", "10,I,QuantizeMatrix=1F2", "10(I)\n"},
        {"binary", std::string("\x00\xff\x01,I\r\n5,P\r\n\x80\x81", 14), "5(P)\n"},
        {"oversized", "99999999999999999999,I\r\n6,I,BitRate=CBR:99999999999\r\n7,B",
         "6(I)\n7(B)\n"},
        {"later line wins", "4,I\r\n4,B\r\n", "4(B)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts(LoadText(c.text, folder)), c.texts);
    }
}

TEST(ForcePictEntries, StoreKeepsOneSortedNormalisedEntryPerFrame) {
    TForcePictEntries list;
    // The item is made for frame 0 but stored at 50; the frame passed to StoreEntry decides. Its
    // bit rate and new group do not go with type P, so the final text is a plain "50(P)".
    Item p = TForcePictEntries::FreshFields(0);
    p.PictType = P;
    p.BitRate = 5000000;
    p.NewGroup = true;
    EXPECT_EQ(list.StoreEntry(50, p, true), 0);
    // The result is the entry's index after sorting: frame 10 goes in front of 50 and gets 0, then
    // 30 lands between them and gets 1.
    EXPECT_EQ(list.StoreEntry(10, TForcePictEntries::FreshFields(0), true), 0);
    EXPECT_EQ(list.StoreEntry(30, TForcePictEntries::FreshFields(0), true), 1);
    Item nothing = TForcePictEntries::FreshFields(0);
    nothing.ForcePictType = false;
    nothing.FrameQuality = -1;
    // Storing an entry without content removes the one at frame 30 and adds none at frame 60. Both
    // calls return -1, as no entry is left to point to.
    EXPECT_EQ(list.StoreEntry(30, nothing, true), -1);
    EXPECT_EQ(list.StoreEntry(60, nothing, true), -1);
    EXPECT_EQ(Texts(list), "10(I)\n50(P)\n");
}

TEST(ForcePictEntries, ClicksAndStepsCycleTypes) {
    TForcePictEntries list;
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        list.CycleByClick(7);
        seen.push_back(Texts(list));
    }
    // Clicks go from no entry to I, P, B and back to no entry, so the fourth click empties the
    // list.
    EXPECT_EQ(seen, (std::vector<std::string>{"7(I)\n", "7(P)\n", "7(B)\n", ""}));

    struct Case {
        bool next;
        std::vector<std::string> texts;
    };
    const Case cases[] = {{true, {"7(I) - 1.5 x\n", "7(P) - 1.5 x\n", "7(B) - 1.5 x\n", ""}},
                          {false, {"7(B) - 1.5 x\n", "7(P) - 1.5 x\n", "7(I) - 1.5 x\n", ""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        // The frame quality creates an entry with no forced type. It is set again for each
        // direction because the previous round ends with an empty list.
        list.SetFrameQuality(7, 1.5);
        std::vector<std::string> steps;
        for (int i = 0; i < 4; ++i) {
            list.StepPictType(7, c.next);
            steps.push_back(Texts(list));
        }
        EXPECT_EQ(steps, c.texts);
    }
    list.SetPictType(2, false, true, P);
    list.StepPictType(2, true);
    EXPECT_EQ(Texts(list), "2(B)\n");
    list.ToggleForced(2);
    list.ToggleForced(3);
    EXPECT_EQ(Texts(list), "3(I)\n");
}

TEST(ForcePictEntries, MenuCommandsKeepOtherSettings) {
    TForcePictEntries list;
    list.ToggleNewGroup(4);
    EXPECT_EQ(Texts(list), "4(I) - New group\n");
    list.ToggleNewGroup(4);
    EXPECT_EQ(Texts(list), "4(I)\n");
    list.SetFrameQuality(9, 2);
    list.ToggleNewGroup(9);  // not forced: normalising removes the flag again
    list.SetMotionSearch(9, 3);
    EXPECT_EQ(Texts(list), "4(I)\n9 - 2 x, High quality (slow)\n");
    list.SetMotionSearch(9, -1);
    list.SetVBRQuality(9, 1);
    EXPECT_EQ(Texts(list), "4(I)\n9(I) - 2 x, Less than normal, New group\n");
    TForcePictEntries::Matrix intra{}, nonIntra{};
    intra.fill(20);
    nonIntra.fill(30);
    list.SetMatrices(4, true, intra, nonIntra);
    TForcePictEntries::Matrix a{}, b{};
    // Frame 3 lies before the entry with matrices, so the result stays all zero. Frame 100 has no
    // entry of its own and gets the matrices set at frame 4, which apply from there on.
    list.EffectiveMatrices(3, a, b);
    EXPECT_EQ(a, TForcePictEntries::Matrix{});
    list.EffectiveMatrices(100, a, b);
    EXPECT_EQ(a, intra);
    EXPECT_EQ(b, nonIntra);
    list.SetMatrices(4, false, intra, nonIntra);
    EXPECT_EQ(FormatEntryText(list.At(0)), "4(I)");
}

TEST(ForcePictEntries, BitRateAnswers) {
    struct Case {
        std::string answer;
        std::string text;     // list text of frame 5 afterwards
        std::string prefill;  // the next prefill at frame 5
    };
    // The prefill is the normalised answer: %120 is limited to 100 and "Min-4" to 0, with spaces
    // and letter case ignored. A negative or empty answer leaves no bit rate, yet the frame still
    // becomes I. After a plain rate, parts that do not start with "min" are ignored, as in
    // "4000,2.5,x".
    const std::vector<Case> cases = {
        {"%120,3,5", "5(I) - CQ 100% (3,5), New group\n", "%100,3,5"},
        {"%85", "5(I) - CQ 85%, New group\n", "%85"},
        {"6000,min2000", "5(I) - 6000 kbps, Min 2000 kbps, New group\n", "6000,min2000"},
        {" 6000 , Min-4 ", "5(I) - 6000 kbps, Min 0 kbps, New group\n", "6000,min0"},
        {"-50", "5(I)\n", ""},
        {"", "5(I)\n", ""},
        {"4000,2.5,x", "5(I) - 4000 kbps, New group\n", "4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TForcePictEntries list;
        // The frame starts with an entry but no type, so a resulting "5(I)" comes from the answer.
        // The quality is removed again afterwards to keep it out of the compared text.
        list.SetFrameQuality(5, 1);
        list.ApplyBitRateAnswer(5, c.answer);
        list.SetFrameQuality(5, 0);
        EXPECT_EQ(Texts(list), c.text);
        EXPECT_EQ(list.BitRatePrefill(5), c.prefill);
    }
    struct Bad {
        std::string answer;
        std::string message;
    };
    // The message quotes just the part that was read as a number: the percent sign is gone from
    // "%x", and "minimum" loses its "min" prefix and leaves "imum".
    const Bad bad[] = {{"fast", "'fast' is not integer."},
                       {"%x", "'x' is not integer."},
                       {"5000,minimum", "'imum' is not integer."}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.answer);
        TForcePictEntries list;
        list.SetPictType(5, false, false, B);
        try {
            list.ApplyBitRateAnswer(5, c.answer);
            // ADD_FAILURE does not end the test, so the check of the unchanged B entry and the
            // remaining answers still run.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(Texts(list), "5(B)\n");
    }
}

TEST(ForcePictEntries, FrameQualityAnswers) {
    TForcePictEntries list;
    list.ApplyFrameQualityAnswer(3, " 1.2 ");
    EXPECT_EQ(Texts(list), "3 - 1.2 x\n");
    EXPECT_EQ(list.FrameQualityPrefill(3), "1.2");
    // A negative answer removes the frame quality. Nothing else was set at frame 3, so the entry
    // goes with it.
    list.ApplyFrameQualityAnswer(3, "-2");
    EXPECT_EQ(list.Count(), 0);
    try {
        list.ApplyFrameQualityAnswer(3, "1,5");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1,5' is not Floating decimal point.");
    }
}

TEST(ForcePictEntries, BitRateFrameStepsStopAtEnds) {
    TForcePictEntries list;
    for (int32_t f : {10, 20, 30}) list.ApplyBitRateAnswer(f, "3000");
    list.SetPictType(25, false, false, I);  // no bit rate: not counted
    struct Case {
        int32_t from;
        int direction, count;
        int32_t to;
    };
    // With 50 frames the ends are 0 and 49. From 20, two steps forward reach 30, find no further
    // bit rate and stop at 49; from 15, two steps back pass 10 and stop at 0.
    const Case cases[] = {{0, 1, 1, 10},   {10, 1, 1, 20}, {10, 1, 2, 30}, {20, 1, 2, 49},
                          {30, -1, 1, 20}, {15, -1, 2, 0}, {0, -1, 1, 0},  {49, 1, 1, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.direction << "x" << c.count);
        EXPECT_EQ(list.BitRateFrameStep(c.from, c.direction, c.count, 50), c.to);
    }
}

TEST(ForcePictEntries, PatternFillStopsAtBitRateFrames) {
    TForcePictEntries list;
    list.ApplyBitRateAnswer(6, "3000");
    list.SetFrameQuality(2, 1.5);
    // The fill stops at a frame with a bit rate before changing it. Here that is the very first
    // frame, so nothing happens.
    list.PatternFill(6, 10, "B", [] { return 0; });
    EXPECT_EQ(Texts(list), "2 - 1.5 x\n6(I) - 3000 kbps, New group\n");
    // The pattern repeats from frame 0: I, then p and b as copies of P and B, and R by the drawn
    // number. Frame 2 meets "?" and ends without an entry, losing its earlier quality. Frame 5
    // starts the pattern again with I, and the bit rate at frame 6 ends the fill.
    list.PatternFill(0, 10, "Ip?bR", [] { return 4; });
    EXPECT_EQ(Texts(list),
              "0(I)\n1(P) Copy\n3(B) Copy\n4(B)\n5(I)\n"
              "6(I) - 3000 kbps, New group\n");

    // Draw 0 gives I, 1 gives P, and 2 to 4 give B. There is one number for each of the five
    // frames; a sixth draw would read past the vector.
    std::vector<int> draws = {0, 1, 2, 3, 4};
    size_t next = 0;
    TForcePictEntries random;
    random.PatternFill(0, 5, "R", [&] { return draws[next++]; });
    EXPECT_EQ(Texts(random), "0(I)\n1(P)\n2(B)\n3(B)\n4(B)\n");
}

TEST(ForcePictEntries, ClearFromAndAssignRoundTrip) {
    TMPEGEncodeJob_Source_Video_ForceIPict source;
    // The frames are added out of order to show that Assign sorts them. An added item that has
    // only a frame number counts as type I.
    for (int32_t f : {40, 5, 20}) source.Add().FrameNumber = f;
    TForcePictEntries list;
    list.Assign(source);
    EXPECT_EQ(Texts(list), "5(I)\n20(I)\n40(I)\n");
    // The given frame is cleared too: 20 and 40 go, and 5 remains.
    list.ClearFrom(20);
    TMPEGEncodeJob_Source_Video_ForceIPict back;
    list.AssignTo(back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0).FrameNumber, 5);
}

TEST(ForcePictTexts, NamesNeverReadPastTables) {
    Item item = TForcePictEntries::FreshFields(1);
    item.ForceMotionSearchType = true;
    // The cast makes a value without a name in the table. Such values appear as their number, here
    // 200 and 9, and 6 is shown the same way while 5 still has a name.
    item.MotionSearchType = static_cast<TMPEGVideoEncoder_MotionSearchSpeed>(200);
    item.ForceVBRRelativeQuality = true;
    item.VBRRelativeQuality = static_cast<TMPEGVideoEncoder_VBRRelativeQuality>(9);
    EXPECT_EQ(FormatEntryText(item), "1(I) - 200, 9");
    EXPECT_EQ(MotionSearchName(6), "6");
    EXPECT_EQ(MotionSearchName(5), "Motion estimate search (fast)");
    // A null item stands for a frame without an entry.
    EXPECT_EQ(ThumbnailTypeLine(3, nullptr), "3 (none)");
    item.IPStillImage = true;
    item.PictType = P;
    EXPECT_EQ(ThumbnailTypeLine(3, &item), "3 (P copy)");
    EXPECT_EQ(BitRateInfoText(2000000, 8000000, 5000000),
              "Current bitrate is as following.\r\rRange: 2000-8000 kbps\r\rAverage: 5000 kbps");
}

}  // namespace
