// Pop-up menus: opened by a control's context-menu request, their items chosen and their
// shortcuts typed as a user would, and the links between menu and control surviving either
// being freed first.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>
#include <QTest>

#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

namespace {

class MenusTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        form_ = new TForm(nullptr);
        form_->SetBounds(100, 100, 300, 200);
        box_ = new TPaintBox(form_);
        box_->SetParent(form_);
        box_->SetBounds(10, 10, 100, 80);
        other_ = new TPaintBox(form_);
        other_->SetParent(form_);
        other_->SetBounds(150, 10, 100, 80);
        menu_ = new TPopupMenu(form_);
        for (const char* caption : {"&First", "Second", "-", "&Copy"}) {
            auto* item = new TMenuItem(form_);
            item->SetCaption(caption);
            item->OnClick = [this, caption](TObject*) { chosen_.push_back(caption); };
            menu_->Add(item);
        }
        menu_->Items()->Items(3)->SetShortCut("Ctrl+C");
        menu_->OnPopup = [this](TObject*) { ++popups_; };
    }
    void TearDown() override {
        delete form_;
        FormsTest::TearDown();
    }

    // The context-menu request the window system sends for a right click at a client point.
    static void RightClick(TControl& control, int x, int y) {
        QWidget* w = control.Widget();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, y), w->mapToGlobal(QPoint(x, y)));
        QApplication::sendEvent(w, &event);
    }

    // A key typed on the keyboard: QTest offers it to the window's shortcuts first, as the
    // window system does.
    static void TypeKey(TForm& form, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : form.Widget(), key, modifiers);
    }

    void ShowActive() {
        form_->Show();
        form_->Widget()->activateWindow();
        QApplication::processEvents();
        ASSERT_TRUE(form_->Widget()->isActiveWindow());
    }

    TForm* form_ = nullptr;
    TPaintBox* box_ = nullptr;
    TPaintBox* other_ = nullptr;
    TPopupMenu* menu_ = nullptr;
    std::vector<std::string> chosen_;
    int popups_ = 0;
};

TEST_F(MenusTest, RightClickOnTheControlOpensItsMenuOnly) {
    box_->SetPopupMenu(menu_);
    ShowActive();
    RightClick(*other_, 5, 5);
    EXPECT_EQ(popups_, 0);
    EXPECT_FALSE(menu_->Menu()->isVisible());

    RightClick(*box_, 20, 30);
    EXPECT_EQ(popups_, 1);
    EXPECT_TRUE(menu_->Menu()->isVisible());
    EXPECT_EQ(menu_->PopupComponent(), box_);
    // Opened at the click, in screen coordinates.
    const QPoint at = box_->Widget()->mapToGlobal(QPoint(20, 30));
    EXPECT_EQ(menu_->Menu()->pos(), at);

    menu_->Items()->Items(1)->Action()->trigger();
    menu_->Menu()->hide();
    EXPECT_EQ(chosen_, std::vector<std::string>{"Second"});
}

TEST_F(MenusTest, ARequestOnAChildWithoutMenuReachesTheParentsMenu) {
    form_->SetPopupMenu(menu_);
    ShowActive();
    RightClick(*other_, 5, 5);
    EXPECT_EQ(popups_, 1);
    EXPECT_EQ(menu_->PopupComponent(), form_);
    menu_->Menu()->hide();
}

TEST_F(MenusTest, ShortcutsOfTheMenuWorkWhileItsControlsWindowIsActive) {
    struct Case {
        const char* what;
        bool attach;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Ctrl+C chooses the item", true, Qt::ControlModifier, {"&Copy"}},
        {"plain C chooses nothing", true, Qt::NoModifier, {}},
        {"a menu given to no control has no shortcuts", false, Qt::ControlModifier, {}},
    };
    ShowActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chosen_.clear();
        box_->SetPopupMenu(c.attach ? menu_ : nullptr);
        TypeKey(*form_, Qt::Key_C, c.modifiers);
        EXPECT_EQ(chosen_, c.expected);
    }
}

TEST_F(MenusTest, MenuAndControlForgetEachOtherWhicheverGoesFirst) {
    box_->SetPopupMenu(menu_);
    other_->SetPopupMenu(menu_);
    delete other_;  // the menu must not reach the freed control afterwards
    delete menu_;
    EXPECT_EQ(box_->PopupMenu(), nullptr);
    ShowActive();
    RightClick(*box_, 5, 5);  // no menu any more: nothing opens, nothing crashes
    EXPECT_EQ(popups_, 0);
    EXPECT_EQ(box_->Widget()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(MenusTest, PopupAtAPointFiresOnPopupFirst) {
    menu_->OnPopup = [this](TObject*) {
        ++popups_;
        // Handlers prepare the items before the menu shows.
        menu_->Items()->Items(0)->SetEnabled(false);
    };
    menu_->Popup(40, 50);
    EXPECT_EQ(popups_, 1);
    EXPECT_TRUE(menu_->Menu()->isVisible());
    EXPECT_FALSE(menu_->Items()->Items(0)->Action()->isEnabled());
    EXPECT_EQ(menu_->PopupComponent(), nullptr);
    menu_->Menu()->hide();
}

}  // namespace
