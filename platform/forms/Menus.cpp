/*
 * Builds menus from a tree of TMenuItem objects, each wrapping a QAction and, once it has had a
 * child, a QMenu. TMainMenu and TPopupMenu hold a hidden root item whose list is the bar or the
 * pop-up. Changes to a list go through Insert and Remove, which refill the Qt menu from items_, so
 * items_ decides the order shown. Choosing a plain item arrives by the action's triggered signal
 * and Click; a sub-menu about to open calls OnClick directly. TControl::SetPopupMenu keeps a
 * control's pointer and the menu's controls_ list in step.
 */
#include "platform/forms/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>

#include "platform/forms/FormsLocal.h"

using forms_local::Mnemonic;
using forms_local::Q;

namespace {

std::string WithoutMarks(std::string_view caption) {
    std::string text(caption);
    std::erase(text, '&');
    return text;
}

}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction()) {
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
}

// Leaving the parent first refills its menu without this action, which is deleted below. Children
// are not deleted; they only lose their parent link, so their own destructors will not call back
// into this item.
TMenuItem::~TMenuItem() {
    if (parent_) parent_->Remove(this);
    for (TMenuItem* item : items_) item->parent_ = nullptr;
    delete menu_;
    delete action_;
}

void TMenuItem::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    action_->setSeparator(caption_ == "-");
    action_->setText(Mnemonic(caption_));
    if (menu_) menu_->setTitle(Mnemonic(caption_));
}

void TMenuItem::SetShortCut(std::string shortCut) {
    shortCut_ = std::move(shortCut);
    action_->setShortcut(QKeySequence(Q(shortCut_)));
}

void TMenuItem::SetEnabled(bool value) {
    enabled_ = value;
    action_->setEnabled(value);
}

void TMenuItem::SetVisible(bool value) {
    visible_ = value;
    action_->setVisible(value);
}

void TMenuItem::SetChecked(bool value) {
    checked_ = value;
    // A tick takes effect only on a checkable action, so this comes before setChecked. Once
    // checkable, the action stays so after unchecking.
    action_->setCheckable(value || radioItem_ || action_->isCheckable());
    action_->setChecked(value);
    // The recursion ends after one level, because SetChecked(false) never enters this loop.
    if (value && radioItem_ && parent_) {
        for (TMenuItem* other : parent_->items_)
            if (other != this && other->radioItem_ && other->groupIndex_ == groupIndex_) other->SetChecked(false);
    }
}

void TMenuItem::SetRadioItem(bool value) {
    radioItem_ = value;
    action_->setCheckable(true);
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (item->parent_) item->parent_->Remove(item);
    // Clamped after the item has left its old list, because that list may be this one. Adding the
    // last of three items again asks for index 3, but Count() is now 2, so it goes in at 2.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    Rebuild();
}

void TMenuItem::Remove(TMenuItem* item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    Rebuild();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Searches depth first: an item is compared before its own sub-items, and those before its next
// sibling. The first match wins, and case matters.
TMenuItem* TMenuItem::Find(std::string_view caption) const {
    const std::string wanted = WithoutMarks(caption);
    for (TMenuItem* item : items_) {
        if (WithoutMarks(item->caption_) == wanted) return item;
        if (TMenuItem* inner = item->Find(caption)) return inner;
    }
    return nullptr;
}

void TMenuItem::Rebuild() {
    if (!menu_) {
        menu_ = new QMenu();
        menu_->setTitle(Mnemonic(caption_));
        QObject::connect(menu_, &QMenu::aboutToShow, [this] {
            if (OnClick) OnClick(this);
        });
        action_->setMenu(menu_);
    }
    // clear() deletes only actions the menu itself owns. The items' actions have no parent, so
    // they survive and can be added again.
    menu_->clear();
    for (TMenuItem* item : items_) menu_->addAction(item->action_);
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu(TComponent* owner)
    : TWinControl(owner, new QMenuBar()), bar_(static_cast<QMenuBar*>(Widget())),
      root_(std::make_unique<TMenuItem>(nullptr)) {
    SetAlign(alTop);
    SetHeight(BarHeight());
}

// Dropping the root clears the parent link of the top-level items, which may outlive this menu.
TMainMenu::~TMainMenu() { root_.reset(); }

void TMainMenu::Add(TMenuItem* item) {
    root_->Add(item);
    bar_->clear();
    for (int i = 0; i < root_->Count(); ++i) {
        TMenuItem* top = root_->Items(i);
        if (top->SubMenu())
            bar_->addMenu(top->SubMenu());
        else
            bar_->addAction(top->Action());
    }
}

int TMainMenu::BarHeight() const { return std::max(bar_->sizeHint().height(), 20); }

TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner), root_(std::make_unique<TMenuItem>(nullptr)) {
    // The root's menu exists before its first item, so Menu() is never null.
    root_->Rebuild();
    QObject::connect(root_->SubMenu(), &QMenu::aboutToShow, [this] {
        if (OnPopup) OnPopup(this);
    });
}

TPopupMenu::~TPopupMenu() {
    while (!controls_.empty()) controls_.back()->SetPopupMenu(nullptr);
    // Must follow the loop above, since Detach still uses the root's menu and items. Each
    // SetPopupMenu(nullptr) takes its control out of controls_, which ends that loop.
    root_.reset();
}

QMenu* TPopupMenu::Menu() const { return root_->SubMenu(); }

void TPopupMenu::Add(TMenuItem* item) {
    root_->Add(item);
    // Shortcuts work through the controls the menu is given to, as their window's own keys.
    for (TControl* control : controls_) control->Widget()->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) { Menu()->popup(QPoint(x, y)); }

void TPopupMenu::Attach(TControl* control) {
    controls_.push_back(control);
    QWidget* widget = control->Widget();
    // Under this policy Qt emits customContextMenuRequested in place of its own handling; Detach
    // restores the default.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int i = 0; i < root_->Count(); ++i) widget->addAction(root_->Items(i)->Action());
    // The menu is the connection's context: it ends when the menu goes.
    QObject::connect(widget, &QWidget::customContextMenuRequested, Menu(),
                     [this, control, widget](const QPoint& at) {
                         popupComponent_ = control;
                         const QPoint global = widget->mapToGlobal(at);
                         Popup(global.x(), global.y());
                     });
}

void TPopupMenu::Detach(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    if (popupComponent_ == control) popupComponent_ = nullptr;
    QWidget* widget = control->Widget();
    QObject::disconnect(widget, &QWidget::customContextMenuRequested, Menu(), nullptr);
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    for (int i = 0; i < root_->Count(); ++i) widget->removeAction(root_->Items(i)->Action());
}

// Returning early for the same menu keeps a control from being listed, and its signal connected,
// twice.
void TControl::SetPopupMenu(TPopupMenu* menu) {
    if (menu == popupMenu_) return;
    if (popupMenu_) popupMenu_->Detach(this);
    popupMenu_ = menu;
    if (menu) menu->Attach(this);
}
