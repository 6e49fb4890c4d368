/*
 * Checks that a batch list survives saving and loading in its binary and its text form, and that a
 * refused file leaves it untouched. FillList builds the same three items each time, so one list
 * filled by it can serve as the reference for another. Lists are compared through ToStreamObject,
 * which covers what is stored; the Working flag is not part of that and is checked apart.
 */
#include "encoder/batch/BatchEncodeList.h"

#include <gtest/gtest.h>

#include "Library/job/EncodeJobFile.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

TMemoryStream StreamOf(std::string_view bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so without the rewind a load would find nothing to
    // read.
    s.SetPosition(0);
    return s;
}

std::string Bytes(TMemoryStream& s) {
    // Memory() is the start of the buffer whatever the position, so this copies the whole content
    // and does not move the stream.
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void FillList(TBatchEncodeList& list) {
    // File names and widths differ from item to item, which makes a mix-up of the order visible.
    // Only item 1 is Encoded and only item 2 has a status text.
    for (int i = 0; i < 3; ++i) {
        TBatchEncodeItem& item = list.Add();
        item.Job().OutputFileName = "/out/\xE6\x98\xA0\xE5\x83\x8F-" + std::to_string(i) + ".mpg";
        item.Job().SourceList[0].Video.SourceFileName = "src" + std::to_string(i);
        item.Job().MPEG().Video().Width = 352 + i;
        item.Encoded = i == 1;
        item.InformationText = i == 2 ? "Succeeded \xC3\xA9" : "";
        item.Working = true;  // run state is never stored
    }
}

TEST(BatchEncodeList, RoundTripsThroughBothFormsInOrder) {
    TBatchEncodeList original;
    FillList(original);
    for (const bool textForm : {false, true}) {
        SCOPED_TRACE(textForm ? "text" : "binary");
        TMemoryStream stream;
        original.SaveToStream(stream, textForm);
        const std::string bytes = Bytes(stream);
        if (textForm) {
            // A search from the back that starts at position 0 can match only there, so this is a
            // prefix test.
            EXPECT_EQ(bytes.rfind("object TVidruneBatchEncodeList", 0), 0u);
        } else {
            // The length is passed because the signature contains zero bytes; without it the
            // string would end at the first one.
            EXPECT_EQ(bytes.substr(0, 7), std::string("\xFF\x0A\x00JOB\x00", 7));
        }
        stream.SetPosition(0);
        TBatchEncodeList loaded;
        loaded.Add();  // replaced, not appended to
        loaded.LoadFromStream(stream);
        EXPECT_EQ(loaded.ToStreamObject(), original.ToStreamObject());
        ASSERT_EQ(loaded.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(loaded.Items(i).Job().OutputFileName, original.Items(i).Job().OutputFileName);
            EXPECT_EQ(loaded.Items(i).Encoded, original.Items(i).Encoded);
            EXPECT_EQ(loaded.Items(i).InformationText, original.Items(i).InformationText);
            EXPECT_FALSE(loaded.Items(i).Working);
        }
    }
}

TEST(BatchEncodeList, ItemPropertiesFollowTheJobThenRunState) {
    TBatchEncodeList list;
    FillList(list);
    const TStreamObject root = list.ToStreamObject();
    ASSERT_EQ(root.Properties.size(), 1u);
    EXPECT_EQ(root.Properties[0].Name, "List");
    const auto& items = root.Properties[0].Value.Items;
    ASSERT_EQ(items.size(), 3u);
    // Item 2 is the one with a status text, so both run-state properties can be seen at its end.
    const auto& props = items[2].Properties;
    EXPECT_EQ(props.front().Name.rfind("Job.MPEG.", 0), 0u);
    ASSERT_GE(props.size(), 2u);
    EXPECT_EQ(props[props.size() - 2].Name, "Encoded");
    EXPECT_EQ(props.back().Name, "InformationText");
    // An empty status text is not written.
    EXPECT_EQ(items[0].Properties.back().Name, "Encoded");
}

TEST(BatchEncodeList, EmptyListAndRefusedFiles) {
    TBatchEncodeList empty;
    TMemoryStream stream;
    empty.SaveToStream(stream);
    stream.SetPosition(0);
    TBatchEncodeList loaded;
    FillList(loaded);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Count(), 0);

    TBatchEncodeList reference;
    FillList(reference);
    TMemoryStream good;
    reference.SaveToStream(good);
    const std::string bytes = Bytes(good);
    TMPEGEncodeJob job;
    TMemoryStream project;
    SaveEncodeJobToStream(job, project, false);  // same resource name, other root class
    // In order: no data, a binary project file with another root class, the same wrong class as
    // text, a binary list cut 40 bytes short, and a text list that breaks off before a value.
    const std::string cases[] = {
        "",
        Bytes(project),
        "object TMPEGEncodeJobFile\nend\n",
        bytes.substr(0, bytes.size() - 40),
        "object TVidruneBatchEncodeList\n  List = <\n    item\n      Encoded = \n",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TBatchEncodeList list;
        FillList(list);
        TMemoryStream s = StreamOf(cases[i]);
        EXPECT_THROW(list.LoadFromStream(s), Exception);
        // Both lists came from FillList, so equality means that not even items read before the
        // error were kept.
        EXPECT_EQ(list.ToStreamObject(), reference.ToStreamObject());
    }
}

TEST(BatchEncodeList, UnknownNamesFilesAndMoves) {
    // Job.Future.Thing and Later are names the loader does not know. They are passed over, and the
    // known properties around them still load.
    const std::string text =
        "object TVidruneBatchEncodeList\n"
        "  List = <\n"
        "    item\n"
        "      Job.OutputFileName = 'a.mpg'\n"
        "      Job.Future.Thing = 3\n"
        "      Encoded = True\n"
        "      Later = 'x'\n"
        "    end\n"
        "    item\n"
        "      Job.OutputFileName = 'b.mpg'\n"
        "    end>\n"
        "end\n";
    TempFolder folder;
    // The UTF-8 name goes beyond ASCII, so loading and saving are both tried on such a path.
    const std::string path = folder.File("\xE3\x83\x90\xE3\x83\x83\xE3\x83\x81.vbq");
    WriteWholeFile(path, text);
    TBatchEncodeList list;
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Items(0).Encoded);
    // The text names no source, yet the job has one entry.
    EXPECT_EQ(list.Items(0).Job().SourceList.size(), 1u);
    // With two items, moving index 0 to index 1 swaps them.
    list.Move(0, 1);
    EXPECT_EQ(list.Items(0).Job().OutputFileName, "b.mpg");
    list.SaveToFile(path);
    TBatchEncodeList again;
    again.LoadFromFile(path);
    EXPECT_EQ(again.ToStreamObject(), list.ToStreamObject());
    // The valid indices are 0 and 1, so the count itself is already out of range.
    EXPECT_THROW(list.Items(2), EListError);
}

}  // namespace
