/*
 * Checks how persistent objects become stream objects and load back, and how a collection orders
 * and copies its items. The test classes come from the streamed namespace, and parsed text serves
 * as a short way to make input. TReader reports a value it cannot place through OnError: a handler
 * that accepts the report lets reading go on, and without a handler an EReadError ends it. The
 * collection tests work on the items directly, without a stream.
 */
#include "platform/vcl/Filer.h"

#include <gtest/gtest.h>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/vcl/StreamedClassesExpect.h"

namespace {

using namespace streamed;

std::vector<std::string> Names(const TStreamObject& o) {
    std::vector<std::string> names;
    for (const auto& p : o.Properties) names.push_back(p.Name);
    return names;
}

TEST(Filer, FreshObjectWritesOrdinalsAndDefinedValuesInOrder) {
    TRoot root;
    const TStreamObject o = WriteComponent(root);
    EXPECT_EQ(o.ClassName, "TRoot");
    EXPECT_EQ(o.Name, "");
    // Text and Größe are empty, Count is at its default, Ratio is 0: left out. Enabled has no
    // default and is written; the inner object's defined values follow its published ones.
    EXPECT_EQ(Names(o), (std::vector<std::string>{"Big", "Enabled", "Shade", "Inner.Width",
                                                  "Inner.Locked", "Inner.Table", "Inner.Quality",
                                                  "Points"}));
    EXPECT_EQ(o.Properties[0].Value, TStreamValue::Integer(0));
    EXPECT_EQ(o.Properties[1].Value, TStreamValue::Boolean(false));
    EXPECT_EQ(o.Properties[2].Value, TStreamValue::Ident("shNone"));
    // These are the bytes 8, 16, 19 and 22, the table a new object starts with.
    EXPECT_EQ(o.Properties[5].Value, TStreamValue::Binary(std::string("\x08\x10\x13\x16", 4)));
    EXPECT_EQ(o.Properties[6].Value, TStreamValue::Extended(20.0L));
    // A collection is written even when it has no items.
    EXPECT_EQ(o.Properties[7].Value.Type, vaCollection);
    EXPECT_TRUE(o.Properties[7].Value.Items.empty());
}

TEST(Filer, ObjectsRoundTripThroughBothForms) {
    TRoot original;
    Fill(original);
    for (const bool textForm : {false, true}) {
        SCOPED_TRACE(textForm ? "text" : "binary");
        TMemoryStream stream;
        WriteComponentResource(stream, "ROOT", original);
        stream.SetPosition(0);
        TRoot loaded;
        // An item left over from before would make the count differ from the original.
        loaded.Points.Add()->X = 99;  // replaced by the stream's items
        if (textForm) {
            TMemoryStream text, binary;
            // This conversion leaves out the resource header, so the reader can start on the
            // stream at once. The other branch has to read the header first.
            ObjectResourceToText(stream, text);
            text.SetPosition(0);
            ObjectTextToBinary(text, binary);
            binary.SetPosition(0);
            TReader(binary).ReadRootComponent(loaded);
        } else {
            ReadResHeader(stream);
            TReader(stream).ReadRootComponent(loaded);
        }
        ExpectSame(original, loaded);
    }
}

// Each faulty line stands between two good ones. The table covers names that do not exist at
// different depths, names that continue below a simple value, values of the wrong type, a number
// too large for 32 bits, an unknown enum name and binary data of the wrong length.
TEST(Filer, UnknownAndWronglyTypedValuesGoToTheHandler) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"Nope = 1", "Property Nope does not exist"},
        {"Inner.Nope.X = 1", "Property Inner.Nope.X does not exist"},
        {"Text.X = 1", "Property Text.X does not exist"},
        {"Inner.OldLock.X = True", "Property Inner.OldLock.X does not exist"},
        {"Count = 'x'", "Invalid property value"},
        {"Count = 3000000000", "Invalid property value"},
        {"Enabled = 1", "Invalid property value"},
        {"Shade = shPurple", "Invalid property value"},
        {"Text = 5", "Invalid property value"},
        {"Inner = 5", "Invalid property value"},
        {"Points = 5", "Invalid property value"},
        {"Inner.Quality = 'abc'", "Invalid property value"},
        {"Inner.Table = {0102}", "Invalid property value"},
        {"Inner.Table = 7", "Invalid property value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TStreamObject o = ParseObjectText(std::string("object TRoot\n  Count = 7\n  ") +
                                                c.line + "\n  Big = 9\nend");
        TRoot handled;
        TReader reader;
        std::vector<std::string> messages;
        reader.OnError = [&](TReader&, const std::string& message, bool& done) {
            messages.push_back(message);
            // Accepting the error makes the reader skip this value and carry on with the next.
            done = true;
        };
        reader.ReadObject(o, handled);
        // Comparing the whole vector also proves that each faulty line is reported exactly once.
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        // The values around the skipped one are read.
        EXPECT_EQ(handled.Count, 7);
        EXPECT_EQ(handled.Big, 9);
        // The row with two bytes for a four-byte table must not overwrite part of it, so the
        // starting values are still there.
        EXPECT_EQ(handled.Inner.Table, (std::array<uint8_t, 4>{8, 16, 19, 22}));

        // Without a handler the same message must arrive as an exception.
        TRoot strict;
        try {
            TReader().ReadObject(o, strict);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// No handler is set, so a name or value the reader did not recognise would throw here.
// Inner.oldlock is read into Locked, and enum names ignore case just as property names do.
TEST(Filer, ReadsNamesIgnoringCaseAndOldNames) {
    TRoot root;
    TReader().ReadObject(ParseObjectText("object TRoot\n"
                                         "  COUNT = 3\n"
                                         "  inner.width = 4\n"
                                         "  Inner.oldlock = True\n"
                                         "  Inner.Quality = 7\n"
                                         "  shade = SHLIGHT\n"
                                         "  Ratio = 2\n"
                                         "end"),
                         root);
    EXPECT_EQ(root.Count, 3);
    EXPECT_EQ(root.Inner.Width, 4);
    EXPECT_TRUE(root.Inner.Locked);
    EXPECT_EQ(root.Inner.Quality, 7.0);  // an integer reads into a float
    EXPECT_EQ(root.Shade, shLight);
    EXPECT_EQ(root.Ratio, 2.0);
    // The old name is never written.
    for (const auto& p : WriteComponent(root).Properties) EXPECT_NE(p.Name, "Inner.OldLock");
}

TEST(Filer, ChildObjectsAreNotReadIntoARoot) {
    TRoot root;
    const TStreamObject o = ParseObjectText("object TRoot\n  object X: TOther\n  end\nend");
    EXPECT_THROW(TReader().ReadObject(o, root), EReadError);
    TReader reader;
    int errors = 0;
    // The count is raised before the comparison, so the handler accepts each report. One child
    // object must cause one report.
    reader.OnError = [&](TReader&, const std::string&, bool& handled) { handled = ++errors > 0; };
    reader.ReadObject(o, root);
    EXPECT_EQ(errors, 1);
}

TEST(Collection, SettingAnIndexMovesTheItem) {
    TPoints points;
    for (int i = 0; i < 4; ++i) points.Add()->X = i;
    // Reads the collection anew on each call, so it shows the order after the latest change.
    auto order = [&] {
        std::vector<int> xs;
        for (int i = 0; i < points.Count(); ++i) xs.push_back(points.Items(i)->X);
        return xs;
    };
    // The index is the final position of the item: taking 1 out leaves 0 2 3, and placing it at 3
    // gives 0 2 3 1.
    points.Items(1)->SetIndex(3);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 1}));
    points.Items(3)->SetIndex(0);
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(points.Items(2)->Index(), 2);
    EXPECT_EQ(points.Items(2)->Collection(), &points);
    try {
        // With four items the last position is 3. Moving to the count is an error, since a move
        // does not make the collection longer.
        points.Items(0)->SetIndex(4);
        ADD_FAILURE() << "moved past the end";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (4)");
    }
    // The insert gives 1 9 0 2 3, and deleting the first item leaves 9 0 2 3.
    points.Insert(1)->X = 9;
    points.Delete(0);
    EXPECT_EQ(order(), (std::vector<int>{9, 0, 2, 3}));
    EXPECT_EQ(points.FindItemID(points.Items(0)->ID()), points.Items(0));
    // An item that belongs to no collection has no position and reports -1.
    TPoint loose;
    EXPECT_EQ(loose.Index(), -1);
}

TEST(Collection, AssignCopiesItemsAndUpdatesOnce) {
    TPoints source;
    source.Add()->X = 1;
    source.Add()->Label = "two";
    TPoints copy;
    copy.Add();
    // Reset here so that only the updates caused by Assign are counted. The whole copy must notify
    // once, however many items it replaces.
    copy.updates = 0;
    copy.Assign(source);
    EXPECT_EQ(copy.updates, 1);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->X, 1);
    EXPECT_EQ(copy.Items(1)->Label, "two");
    // The copy must own items of its own; sharing pointers with the source would let a change in
    // one show up in the other.
    EXPECT_NE(copy.Items(0), source.Items(0));

    TRoot root;
    try {
        // A root cannot take over a collection, and the message has to name both sides. The source
        // appears as TCollection although the variable is a TPoints.
        root.Assign(source);
        ADD_FAILURE() << "assigned";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TCollection to a TRoot");
    }
}

}  // namespace
