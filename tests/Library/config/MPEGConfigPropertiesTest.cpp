// The streamed-property tables: order, counts, stored rules, defaults against Reset, accessors,
// defined values and the old names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Library/config/MPEGConfigProperties.h"

namespace {

// Copies the row names out in table order as owned strings, so whole tables can be compared with a
// list and single positions checked by index. T is deduced from the argument, so a table function
// has to return exactly a std::span of const rows; a vector would not deduce.
template <typename T>
std::vector<std::string> Names(std::span<const TConfigProperty<T>> table) {
    std::vector<std::string> names;
    for (const auto& p : table) names.push_back(p.Name);
    return names;
}

// Every ordinal row's default is what Reset gives, every string row is empty after Reset, and
// each _ReadOnly row stands directly behind its value (or is a lone lock of a defined value).
template <typename T>
void CheckTable(std::span<const TConfigProperty<T>> table) {
    // Reset is not called here: the constructor itself must leave the object in its reset state
    // for these comparisons to hold.
    T fresh;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& p = table[i];
        SCOPED_TRACE(p.Name);
        switch (p.Kind) {
            case TConfigPropertyKind::Integer:
            case TConfigPropertyKind::Boolean:
            case TConfigPropertyKind::Enumeration:
                EXPECT_EQ(p.Stored, TConfigStoredRule::Always);
                // The next line calls through this pointer, so a null one has to stop the check.
                // ASSERT leaves just this CheckTable call: the remaining rows of the table are
                // skipped while the calling test goes on.
                ASSERT_NE(p.GetOrdinal, nullptr);
                EXPECT_EQ(p.GetOrdinal(fresh), p.Default);
                if (p.Kind == TConfigPropertyKind::Enumeration) {
                    ASSERT_NE(p.EnumType, nullptr);
                    // An enumeration's ordinal is an index into its name list, so with three names
                    // the default can be at most 2.
                    EXPECT_LT(p.Default, static_cast<int64_t>(p.EnumType->Names.size()));
                }
                break;
            case TConfigPropertyKind::String:
                EXPECT_EQ(p.Stored, TConfigStoredRule::WhenNotEmpty);
                EXPECT_EQ(p.GetString(fresh), "");
                break;
            // Objects and collections have no default to compare. What they hold is checked by
            // passing their own tables to CheckTable.
            case TConfigPropertyKind::Object:
                EXPECT_EQ(p.Stored, TConfigStoredRule::AsPath);
                break;
            case TConfigPropertyKind::Collection:
                EXPECT_EQ(p.Stored, TConfigStoredRule::AsItems);
                break;
        }
        const std::string name = p.Name;
        const std::string suffix = "_ReadOnly";
        // The two quantize matrix locks are exempt because their values are defined values, not
        // rows, so no value row can stand in front of them.
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            name.find("QuantizeMatrix") == std::string::npos) {
            // This must come before the lookup below: i is unsigned, and i - 1 at row 0 would wrap
            // to a huge index.
            ASSERT_GT(i, 0u);
            // For example, OutputStreamType is row 8 and OutputStreamType_ReadOnly row 9 of the
            // settings table, so row 8's name plus the suffix must give row 9's name.
            EXPECT_EQ(std::string(table[i - 1].Name) + suffix, name);
            EXPECT_EQ(p.Kind, TConfigPropertyKind::Boolean);
        }
    }
}

}  // namespace

// Short tables are compared name by name. The long video and audio tables are pinned by their size
// and a few positions, so a row added or moved in front of one of those positions shows up as a
// shifted name.
TEST(MPEGConfigPropertiesTest, TablesAreInStreamOrderWithTheirCounts) {
    const auto config = Names(MPEGConfigProperties());
    const std::vector<std::string> expected = {
        "Text", "WizardCategoryName", "WizardSubFormatName", "WizardCaption", "WizardDescription",
        "WizardTargetMedia", "WizardAutoCalcVideoBitRate", "WizardAutoChooseList",
        "OutputStreamType", "OutputStreamType_ReadOnly", "Video", "Audio", "System"};
    EXPECT_EQ(config, expected);

    const auto video = Names(MPEGVideoConfigProperties());
    // A wrong size ends the test here, because the fixed indexes below, up to 54, are read without
    // a bounds check.
    ASSERT_EQ(video.size(), 73u);
    EXPECT_EQ(video.front(), "StreamType");
    EXPECT_EQ(video[16], "RateControlMode");
    EXPECT_EQ(video[24], "CBR_BitRate");
    EXPECT_EQ(video[54], "QuantizeMatrix_Intra_ReadOnly");
    EXPECT_EQ(video.back(), "YUVBasicYCbCr");
    const auto audio = Names(MPEGAudioConfigProperties());
    ASSERT_EQ(audio.size(), 19u);
    EXPECT_EQ(audio[6], "CantUseMono");
    EXPECT_EQ(audio.back(), "EmphasisType_ReadOnly");
    EXPECT_EQ(Names(MPEGSystemConfigProperties()),
              (std::vector<std::string>{"StreamType", "StreamType_ReadOnly", "EnableCommentText",
                                        "CommentText"}));
    EXPECT_EQ(Names(WizardAutoChooseListProperties()),
              (std::vector<std::string>{"EnableVideoSize", "VideoSize", "EnableVideoGOP",
                                        "VideoGOP"}));

    // Fields the settings file does not keep have no row.
    for (const char* unstreamed :
         {"MotionSearch_OptimizeHalfPel", "OptimizeBitrateControl", "MPEG1Ext_DC11bit",
          "IntraSensitivity_Progressive_P", "YUVConvert_ChromaLPF", "VBR_ConstantCQMode",
          "VBR_CQCorrection_Enabled", "VBR_CQCorrection_TargetCQ"}) {
        // A row added here while another is dropped would keep the count at 73, so absence is
        // checked by name.
        EXPECT_EQ(std::count(video.begin(), video.end(), unstreamed), 0) << unstreamed;
    }
}

// Each block's braces end its trace, so a failure is reported with one table label plus the row
// name that CheckTable adds.
TEST(MPEGConfigPropertiesTest, DefaultsMatchResetAndLocksFollowTheirValues) {
    {
        SCOPED_TRACE("config");
        CheckTable(MPEGConfigProperties());
    }
    {
        SCOPED_TRACE("video");
        CheckTable(MPEGVideoConfigProperties());
    }
    {
        SCOPED_TRACE("audio");
        CheckTable(MPEGAudioConfigProperties());
    }
    {
        SCOPED_TRACE("system");
        CheckTable(MPEGSystemConfigProperties());
    }
    {
        SCOPED_TRACE("auto choose");
        CheckTable(WizardAutoChooseListProperties());
        // CheckTable does not descend from a collection row into its items, so the two item tables
        // need calls of their own.
        CheckTable(WizardAutoChooseVideoSizeItemProperties());
        CheckTable(WizardAutoChooseVideoGOPItemProperties());
    }
}

TEST(MPEGConfigPropertiesTest, AccessorsReachTheirFieldsAndOwnedObjects) {
    TMPEGConfig c;
    for (const auto& p : MPEGVideoConfigProperties()) {
        // 12345 survives a round trip in an integer field, but a boolean would reduce it to true
        // and no enumerator is meant by it.
        if (p.Kind != TConfigPropertyKind::Integer) continue;
        SCOPED_TRACE(p.Name);
        p.SetOrdinal(c.Video(), 12345);
        EXPECT_EQ(p.GetOrdinal(c.Video()), 12345);
    }
    // Reading the members directly shows that the rows reach the real fields; a getter and setter
    // that merely agreed with each other would pass the loop above.
    EXPECT_EQ(c.Video().DisplayHeight, 12345);
    EXPECT_EQ(c.Video().GOP_B_FrameCount, 12345);

    const auto table = MPEGConfigProperties();
    // Returns a copy of the row. The search result is dereferenced without a test for the end, so
    // the name asked for must be in the table.
    auto row = [&](const char* name) {
        return *std::find_if(table.begin(), table.end(),
                             [&](const auto& p) { return std::string(p.Name) == name; });
    };
    // Equal addresses prove that the accessor hands out the settings' own audio object and not a
    // copy. The cast brings both sides to the same base pointer type.
    EXPECT_EQ(&row("Audio").Object(c), static_cast<TMPEGConfigPersistent*>(&c.Audio()));
    row("WizardCaption").SetString(c, "cap");
    EXPECT_EQ(c.WizardCaption, "cap");
    row("OutputStreamType").SetOrdinal(c, 1);
    EXPECT_EQ(c.OutputStreamType, MPEG_OutputStreamType_AudioOnly);
    EXPECT_STREQ(row("OutputStreamType").EnumType->Names[1], "MPEG_OutputStreamType_AudioOnly");

    // Index 1 is the VideoSize row, behind EnableVideoSize.
    const auto& list = WizardAutoChooseListProperties()[1];
    ASSERT_NE(list.Collection, nullptr);
    EXPECT_STREQ(list.Collection->ItemClass, "TMPEGConfig_WizardAutoChooseVideoSizeItem");
    // The downcast relies on the item class name checked just above. The result points at the
    // element inside the list: the width written through it below is read back from VideoSize[0].
    auto* item = static_cast<TMPEGConfig_WizardAutoChooseVideoSizeItem*>(
        list.Collection->Add(&c.WizardAutoChooseList()));
    EXPECT_EQ(item->Width, 0);
    WizardAutoChooseVideoSizeItemProperties()[1].SetOrdinal(*item, 480);
    EXPECT_EQ(list.Collection->Count(&c.WizardAutoChooseList()), 1);
    EXPECT_EQ(c.WizardAutoChooseList().VideoSize[0].Width, 480);
    list.Collection->Clear(&c.WizardAutoChooseList());
    EXPECT_TRUE(c.WizardAutoChooseList().VideoSize.empty());
}

TEST(MPEGConfigPropertiesTest, DefinedValuesInOrderWithDefaults) {
    const auto values = MPEGVideoConfigDefinedValues();
    const char* names[] = {"QuantizeMatrix_Intra", "QuantizeMatrix_NonIntra", "VBR_Quality_P",
                           "VBR_Quality_B", "MVBR_Quality_P", "MVBR_Quality_B", "AVBR_Quality",
                           "CQ_Quality", "CQ_Quality_P", "CQ_Quality_B"};
    // The loop runs over values but also indexes names, so a longer table would read past the end
    // of the array.
    ASSERT_EQ(values.size(), std::size(names));
    TMPEGVideoConfig v;
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(values[i].Name, names[i]);
        if (values[i].Kind == TConfigDefinedKind::Float) {
            EXPECT_DOUBLE_EQ(*values[i].Float(v), values[i].DefaultFloat);
        } else {
            EXPECT_EQ(values[i].Size, 64);
        }
    }
    // Both sides are addresses: the accessor must return the object's own array.
    EXPECT_EQ(values[1].Bytes(v), v.QuantizeMatrix_NonIntra);
    EXPECT_EQ(v.QuantizeMatrix_NonIntra[63], 33);
    EXPECT_EQ(v.QuantizeMatrix_Intra[63], 83);
}

TEST(MPEGConfigPropertiesTest, OldNamesSetTheEncodeMode) {
    // The first match applies the value and leaves, so reaching the end of the loop means an
    // unknown name. FAIL returns without a value, which is why the lambda must stay void.
    auto apply = [](TMPEGVideoConfig& v, const char* name, bool value) {
        for (const auto& p : MPEGVideoConfigLegacyProperties()) {
            if (std::string(p.Name) == name) return p.Apply(v, value);
        }
        FAIL() << name;
    };
    // Pull-down wins whenever it is true, whatever Interlace said; when it is false, the mode is
    // Interlace or Progressive as Interlace chose.
    const struct {
        bool interlace, pulldown;
        TMPEGVideoEncoder_VideoEncodeMode mode;
    } cases[] = {
        {true, true, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown},
        {true, false, MPEGVideoEncoder_VideoEncodeMode_Interlace},
        {false, false, MPEGVideoEncoder_VideoEncodeMode_Progressive},
        {false, true, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.interlace) + std::to_string(k.pulldown));
        TMPEGVideoConfig v;
        // The starting mode is none of the expected results, so a case cannot pass unless the old
        // names really write the mode.
        v.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
        apply(v, "Interlace", k.interlace);
        apply(v, "PullDown32", k.pulldown);
        EXPECT_EQ(v.VideoEncodeMode, k.mode);
    }
    TMPEGVideoConfig v;
    apply(v, "Interlace_ReadOnly", true);
    EXPECT_TRUE(v.VideoEncodeMode_ReadOnly);
    apply(v, "PullDown32_ReadOnly", false);  // False changes nothing
    EXPECT_TRUE(v.VideoEncodeMode_ReadOnly);
    // Here false does clear the lock, unlike the pull-down name. It also reopens the lock, so that
    // the next step can show pull-down setting it.
    apply(v, "Interlace_ReadOnly", false);
    EXPECT_FALSE(v.VideoEncodeMode_ReadOnly);
    apply(v, "PullDown32_ReadOnly", true);
    EXPECT_TRUE(v.VideoEncodeMode_ReadOnly);
    // None of the old names is a written property.
    std::set<std::string> written;
    for (const auto& p : MPEGVideoConfigProperties()) written.insert(p.Name);
    for (const auto& p : MPEGVideoConfigLegacyProperties()) EXPECT_EQ(written.count(p.Name), 0u);
}
