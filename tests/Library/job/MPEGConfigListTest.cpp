/*
 * Exercises saving and loading a list of named templates in text and binary form. Lists are
 * compared item by item, by file name and by the property tree of the settings. Unlike a single
 * template, which merges into existing settings, loading a list replaces the items already there,
 * so the tests put an item in the target first. A refused load must leave that item in place.
 */
#include "Library/job/MPEGConfigList.h"

#include <gtest/gtest.h>

#include "Library/app/AppUtl.h"
#include "Library/job/MPEGConfigFile.h"
#include "platform/vcl/ComponentText.h"
#include "tests/Library/job/JobTestUtil.h"

using job_test::StreamOf;

namespace {

// The count has to be asserted first, since the loop indexes both lists by the length of the
// first. A failed assertion leaves only this helper, not the calling test.
void ExpectSameList(const TMPEGConfigList& a, const TMPEGConfigList& b) {
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Items(i)->FileName, b.Items(i)->FileName);
        EXPECT_EQ(MPEGConfigToStreamObject(a.Items(i)->MPEGConfig()),
                  MPEGConfigToStreamObject(b.Items(i)->MPEGConfig()));
    }
}

TEST(MPEGConfigList, RoundTripsThroughBothForms) {
    TMPEGConfigList original;
    TMPEGConfigListItem* vcd = original.Add();
    vcd->FileName = "Video-CD\\NTSC \xE6\x98\xA0.mcf";
    vcd->MPEGConfig().System().StreamType = MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
    // This item gets no file name, so an empty name has to survive the trip as well.
    TMPEGConfigListItem* dvd = original.Add();
    dvd->MPEGConfig().Video().Width = 720;
    dvd->MPEGConfig().Video().CQ_Quality = 62.5;
    dvd->MPEGConfig().WizardAutoChooseList().VideoSize.resize(1);
    for (const bool textForm : {false, true}) {
        SCOPED_TRACE(textForm ? "text" : "binary");
        TMemoryStream stream;
        original.SaveToResourceStream(stream, textForm);
        stream.SetPosition(0);
        TMPEGConfigList loaded;
        // Would make three items instead of two if loading appended to the list.
        loaded.Add()->FileName = "replaced";
        loaded.LoadFromResourceStream(stream);
        ExpectSameList(original, loaded);
    }
}

TEST(MPEGConfigList, CompiledFromItsText) {
    // The form the program's built-in list is kept in, compiled as streamconv does.
    const std::string text =
        "object TVidruneMPEGConfigList\r\n"
        "  List = <\r\n"
        "    item\r\n"
        "      FileName = 'DVD\\NTSC.mcf'\r\n"
        "      MPEGConfig.Text = 'DVD (NTSC)'\r\n"
        "      MPEGConfig.Video.Width = 720\r\n"
        "      MPEGConfig.Video.VBR_Quality_B = 12.5\r\n"
        "      MPEGConfig.Unknown = 1\r\n"
        "    end\r\n"
        "    item\r\n"
        "    end>\r\n"
        "end\r\n";
    TMemoryStream source = StreamOf(text), compiled;
    // Turns the text into a binary resource under the given name, so the load below takes the
    // binary path. The result is rewound first because writing left it at its end.
    ObjectTextToResource(source, compiled, "MPEGLIST");
    compiled.SetPosition(0);
    TMPEGConfigList list;
    list.LoadFromResourceStream(compiled);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->FileName, "DVD\\NTSC.mcf");
    EXPECT_EQ(list.Items(0)->MPEGConfig().Text, "DVD (NTSC)");
    EXPECT_EQ(list.Items(0)->MPEGConfig().Video().Width, 720);
    EXPECT_EQ(list.Items(0)->MPEGConfig().Video().VBR_Quality_B, 12.5);
    // The item without properties still counts as an item and holds default settings. The unknown
    // key in the first item is skipped without refusing the list.
    EXPECT_EQ(MPEGConfigToStreamObject(list.Items(1)->MPEGConfig()),
              MPEGConfigToStreamObject(TMPEGConfig()));
}

TEST(MPEGConfigList, EmptyListIsAnEmptyCollection) {
    TMPEGConfigList empty;
    TMemoryStream text;
    empty.SaveToResourceStream(text, true);
    EXPECT_EQ(std::string(static_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size())),
              "object TVidruneMPEGConfigList\r\n  List = <>\r\nend\r\n");
    text.SetPosition(0);
    TMPEGConfigList loaded;
    // Gives the load something to remove; otherwise a count of 0 would prove nothing.
    loaded.Add();
    loaded.LoadFromResourceStream(text);
    EXPECT_EQ(loaded.Count(), 0);
}

TEST(MPEGConfigList, RefusedOrDamagedFilesLeaveTheListAlone) {
    TMemoryStream mcf;
    SaveMPEGConfigToStream(TMPEGConfig(), mcf, false);
    const std::string templateBytes(static_cast<const char*>(mcf.Memory()),
                                    static_cast<size_t>(mcf.Size()));
    // A template is refused for its root class in either form. In the damaged text the root is
    // right, but its one end closes the item and the list is never closed, so the parser fails
    // instead.
    const struct {
        const char* what;
        std::string bytes;
        bool invalidImage;
    } cases[] = {
        {"a template", templateBytes, true},
        {"text of a template", "object TMPEGConfigFile\nend\n", true},
        {"damaged text", "object TVidruneMPEGConfigList\n  List = <\n    item\nend\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMPEGConfigList list;
        list.Add()->FileName = "kept";
        TMemoryStream s = StreamOf(c.bytes);
        if (c.invalidImage)
            EXPECT_THROW(list.LoadFromResourceStream(s), EInvalidImage);
        else
            EXPECT_THROW(list.LoadFromResourceStream(s), EParserError);
        // Asserted before the item is read, because a list that had been cleared would have no
        // item 0.
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Items(0)->FileName, "kept");
    }
}

}  // namespace
