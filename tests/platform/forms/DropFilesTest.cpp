// Files dropped from the desktop, synthesised as the window system delivers them: a drag enters
// a control on the form, moves and drops; the form hears the local files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/StdCtrls.h"

namespace {

struct DropResult {
    bool entered = false;  // the drag was accepted on entering
    bool dropped = false;  // the drop was accepted
};

// The events of one drag over a widget, ending in a drop at the same point.
DropResult DragAndDrop(QWidget* target, const QList<QUrl>& urls, const QString& text = QString()) {
    // The drag events keep only a pointer to this object, so it has to outlive all three of them.
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    const QPointF at(5, 5);
    DropResult result;
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.entered = enter.isAccepted();
    // Under Qt a widget that refuses the enter gets no move or drop, so the sequence ends here and
    // dropped stays false.
    if (!result.entered) return result;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

// Shows a form that accepts files and holds one edit, and records the file list of each drop in
// drops_. A test that assigns its own OnDropFiles replaces this recorder, so drops_ then stays
// empty.
class DropFilesTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        // Owned by the form; edit_ is only a borrowed pointer.
        edit_ = new TEdit(form_.get());
        edit_->SetParent(form_.get());
        form_->SetAcceptFiles(true);
        form_->OnDropFiles = [this](TObject* sender, const std::vector<std::string>& files) {
            EXPECT_EQ(sender, form_.get());
            drops_.push_back(files);
        };
        form_->Show();
    }
    void TearDown() override {
        // The form goes first, so it is destroyed while the base fixture's handlers on Application
        // are still set. edit_ must not be used after this.
        form_.reset();
        FormsTest::TearDown();
    }
    std::unique_ptr<TForm> form_;
    TEdit* edit_ = nullptr;
    std::vector<std::vector<std::string>> drops_;
};

TEST_F(DropFilesTest, TheFormHearsTheLocalFilesOfADrop) {
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool overEdit;
        bool accepted;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"two files on the form, in order",
         {QUrl::fromLocalFile("/data/b clip.avi"), QUrl::fromLocalFile("/data/a.vdp")}, false, true,
         {"/data/b clip.avi", "/data/a.vdp"}},
        {"a file over an edit goes to the form, not into the text",
         {QUrl::fromLocalFile("/data/x.wav")}, true, true, {"/data/x.wav"}},
        {"web addresses are left out", {QUrl("https://example.org/a.avi"), QUrl::fromLocalFile("/d/c.mcf")},
         false, true, {"/d/c.mcf"}},
        {"no local file: refused", {QUrl("https://example.org/a.avi")}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One form serves all the cases, so the record is emptied here; a size of 1 below then
        // means one call for this drop, however many files it carried.
        drops_.clear();
        edit_->SetText("");
        // The drop lands on the edit's own widget when overEdit is set, yet the handler above
        // still expects the form as sender.
        const DropResult r = DragAndDrop(c.overEdit ? edit_->Widget() : form_->Widget(), c.urls);
        EXPECT_EQ(r.entered, c.accepted);
        EXPECT_EQ(r.dropped, c.accepted);
        if (c.accepted) {
            ASSERT_EQ(drops_.size(), 1u);
            EXPECT_EQ(drops_[0], c.files);
        } else {
            EXPECT_TRUE(drops_.empty());
        }
        // Qt's own line edit would insert a dropped address as text, so an empty edit shows that
        // the form took the drop instead.
        EXPECT_EQ(edit_->Text(), "");
    }
}

TEST_F(DropFilesTest, TextDragsStayWithTheControls) {
    // No addresses, only text: the edit accepts the drop and inserts the words, and the form's
    // handler stays silent although it accepts files.
    const DropResult r = DragAndDrop(edit_->Widget(), {}, "typed words");
    EXPECT_TRUE(r.dropped);
    EXPECT_TRUE(drops_.empty());
    EXPECT_EQ(edit_->Text(), "typed words");
}

TEST_F(DropFilesTest, AFormThatStoppedAcceptingRefusesFiles) {
    form_->SetAcceptFiles(false);
    EXPECT_FALSE(form_->AcceptFiles());
    const DropResult r = DragAndDrop(form_->Widget(), {QUrl::fromLocalFile("/data/a.vdp")});
    // Refused already on entering, so no drop event is sent at all.
    EXPECT_FALSE(r.entered);
    EXPECT_TRUE(drops_.empty());
}

TEST_F(DropFilesTest, AFailingHandlerReportsItsErrorAndFinishesTheDrop) {
    form_->OnDropFiles = [](TObject*, const std::vector<std::string>&) {
        throw Exception("Currently encoding");
    };
    const DropResult r = DragAndDrop(form_->Widget(), {QUrl::fromLocalFile("/data/a.vdp")});
    // The exception must not travel up through Qt's event delivery. It ends in the fixture's
    // errors list through Application->OnException, and the drop still counts as accepted.
    EXPECT_TRUE(r.dropped);
    EXPECT_EQ(errors, std::vector<std::string>{"Currently encoding"});
}

}  // namespace
