/*
 * Implements owned components and the controls built on them, with a Qt widget beneath each
 * control. Two trees run side by side: owners delete their components, while parents carry the
 * child's widget on their own, lay it out, and delete the children still left when they go.
 * Bounds, colour, font and hint are kept in the control and pushed to the widget. Changes to an
 * aligned control lead to its parent's AlignControls, which sets the bounds of the siblings in
 * turn. On destruction, owned components and child controls go before the widget does.
 */
#include "platform/forms/Controls.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

using namespace forms_local;

namespace {

constexpr const char* kControlProperty = "vr.control";

bool SameName(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // casts are needed because tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsIdentifier(std::string_view name) {
    // Otherwise a letter or underscore must come first: Edit1 passes, 1Edit and My Edit do not.
    if (name.empty()) return true;  // unnamed components are allowed
    if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

}  // namespace

// ---- TComponent -------------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) {
    // The owner is notified before derived constructors have run, so an override of Notification
    // may use just the TComponent part of a component being inserted.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    destroying_ = true;
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

// Frees owned components last first. Clearing owner_ keeps the component's destructor from calling
// RemoveComponent and notifying twice. Derived destructors call this themselves, so that owned
// objects go while the derived members still exist; the base destructors' later calls then find
// the list empty.
void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Leaves the list in its own destructor; take it out first in case that never runs
        // far enough (an exception in a derived destructor would be fatal anyway).
        components_.pop_back();
        last->owner_ = nullptr;
        Notification(last, opRemove);
        delete last;
    }
}

// A rejected name leaves the old one in place. Names under one owner must differ in more than
// case: with Edit1 there, edit1 throws, while several components may stay unnamed.
void TComponent::SetName(std::string name) {
    if (!IsIdentifier(name))
        throw EComponentError(Format("''%s'' is not a valid component name", {name}));
    if (owner_ && !name.empty()) {
        for (const TComponent* sibling : owner_->components_)
            if (sibling != this && SameName(sibling->name_, name))
                throw EComponentError(Format("A component named %s already exists", {name}));
    }
    name_ = std::move(name);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (TComponent* component : components_)
        if (SameName(component->name_, name)) return component;
    return nullptr;
}

int TComponent::ComponentIndex() const {
    if (!owner_) return -1;
    const auto& list = owner_->components_;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::InsertComponent(TComponent* component) {
    if (component->owner_) component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
    Notification(component, opInsert);
}

// Unlinks without deleting. When ~TComponent calls this, the derived parts of the component are
// already gone, so a Notification override can use the pointer for comparison but not for derived
// members.
void TComponent::RemoveComponent(TComponent* component) {
    const auto it = std::find(components_.begin(), components_.end(), component);
    if (it == components_.end()) return;
    components_.erase(it);
    component->owner_ = nullptr;
    Notification(component, opRemove);
}

void TComponent::Notification(TComponent*, TOperation) {}

// ---- TControl ---------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    widget_->setProperty(kControlProperty,
                         QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    // A direct change to the font makes it the control's own and ends following the parent.
    // SetParentFont raises inheritingFont_ while it copies, so that the copy does not count as
    // one.
    font_.OnChange = [this] {
        if (!inheritingFont_) parentFont_ = false;
        FontChanged();
    };
    bounds_ = Bounds(0, 0, widget_->width(), widget_->height());
    InstallBridge();
    FontChanged();
}

// Can be called again: the bridge is created once, and a class whose EventWidgets names more
// widgets repeats the call from its own constructor.
void TControl::InstallBridge() {
    if (!bridge_) bridge_.reset(CreateBridge(this));
    for (QWidget* w : EventWidgets()) AttachBridge(bridge_.get(), w);
}

TControl::~TControl() {
    BeginDestroy();
    // Owned components may sit on this control's widget; free them while it exists.
    DestroyComponents();
    ForgetDragControl(this);
    if (popupMenu_) SetPopupMenu(nullptr);
    if (parent_) parent_->RemoveControl(this);
    font_.OnChange = nullptr;
    // The bridge goes first so that the widget's last events reach no half-destroyed control.
    bridge_.reset();
    delete widget_;
}

// Climbs from an inner widget to the nearest one that carries a control pointer: a list view's
// viewport carries none, so its tree widget answers with the list view.
TControl* TControl::FromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlProperty);
        if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
    }
    return nullptr;
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // The old parent must let go first, since InsertControl simply overwrites parent_. The hint
    // comes last because ShowHint may now be answered by the new parent.
    if (parent_) parent_->RemoveControl(this);
    if (parent) parent->InsertControl(this);
    if (parentShowHint_) ApplyHint();
}

TForm* TControl::GetParentForm() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // The maximum is applied last and wins over a larger minimum: width 50 with minimum 100 and
    // maximum 80 becomes 100, then 80. A limit of 0 means none.
    if (constraints_.MinWidth > 0) width = std::max(width, constraints_.MinWidth);
    if (constraints_.MinHeight > 0) height = std::max(height, constraints_.MinHeight);
    if (constraints_.MaxWidth > 0) width = std::min(width, constraints_.MaxWidth);
    if (constraints_.MaxHeight > 0) height = std::min(height, constraints_.MaxHeight);
    const bool resized = width != Width() || height != Height();
    bounds_ = Bounds(left, top, width, height);
    widget_->setGeometry(left, top, width, height);
    // An aligned control's place is decided by the parent, which reads the bounds_ just stored.
    // During the parent's own layout this call returns at once through aligning_.
    if (parent_ && align_ != alNone) parent_->AlignControls();
    if (resized) Resize();
}

TPoint TControl::ClientToScreen(TPoint point) const {
    const QPoint p = widget_->mapToGlobal(QPoint(point.X, point.Y));
    return {p.x(), p.y()};
}

TPoint TControl::ScreenToClient(TPoint point) const {
    const QPoint p = widget_->mapFromGlobal(QPoint(point.X, point.Y));
    return {p.x(), p.y()};
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    RequestAlign();
}

void TControl::RequestAlign() {
    if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    // A widget without a parent would become a window of its own; it waits for one.
    if (parent_) widget_->setVisible(visible);
    // Layout leaves out hidden controls, so the siblings move up or make room.
    RequestAlign();
}

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return widget_->isVisible();
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

void TControl::SetCaption(std::string caption) { caption_ = std::move(caption); }

void TControl::SetCursor(TCursor cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (cursor == crHSplit)
        widget_->setCursor(Qt::SplitHCursor);
    else
        widget_->unsetCursor();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    QPalette palette = widget_->palette();
    // Qt paints plain widgets from Window and edits or lists from Base, so the colour goes to
    // both.
    palette.setColor(QPalette::Window, ToQColor(color));
    palette.setColor(QPalette::Base, ToQColor(color));
    widget_->setPalette(palette);
}

// A control that follows its parent asks upward until one has its own setting or has no parent;
// there showHint_ decides.
bool TControl::ShowHint() const {
    if (parentShowHint_ && parent_) return parent_->ShowHint();
    return showHint_;
}

void TControl::ApplyHint() {
    // The second test catches a hint that was just emptied: the old tool tip is still on the
    // widget and must be replaced.
    if (!hint_.empty() || !widget_->toolTip().isEmpty()) {
        widget_->setToolTip(ShowHint() ? Q(hint_) : QString());
        widget_->setToolTipDuration(Application->HintHidePause());
    }
    if (const auto* self = dynamic_cast<const TWinControl*>(this))
        for (int i = 0; i < self->ControlCount(); ++i)
            if (TControl* child = self->Controls(i); child->parentShowHint_) child->ApplyHint();
}

void TControl::SetHint(std::string hint) {
    hint_ = std::move(hint);
    ApplyHint();
}

void TControl::SetShowHint(bool value) {
    showHint_ = value;
    parentShowHint_ = false;
    ApplyHint();
}

void TControl::FontChanged() {
    widget_->setFont(font_.ToQFont());
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font_.Color()));
    palette.setColor(QPalette::Text, ToQColor(font_.Color()));
    widget_->setPalette(palette);
}

void TControl::SetParentFont(bool value) {
    parentFont_ = value;
    if (value && parent_) {
        // Without the flag, the font's change handler would clear parentFont_ and the control
        // would stop following its parent.
        inheritingFont_ = true;
        font_.Assign(parent_->Font());
        inheritingFont_ = false;
    }
}

// Qt's update() queues a paint and merges repeated requests, while repaint() below paints before
// it returns.
void TControl::Invalidate() { widget_->update(); }
void TControl::Repaint() { widget_->repaint(); }
void TControl::Update() { widget_->repaint(); }
void TControl::BringToFront() { widget_->raise(); }

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
void TControl::Paint(TCanvas&) {}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Resize() {
    if (OnResize) OnResize(this);
}

std::vector<QWidget*> TControl::EventWidgets() const { return {widget_}; }

// A handler finds accept already true, so one that leaves it alone accepts the drag.
void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
    // Without a handler a control accepts nothing, as in the class library.
    accept = static_cast<bool>(OnDragOver);
    if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int x, int y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

// A drag already under way is kept and this call does nothing. Without immediate, the source,
// threshold and starting point are recorded but OnStartDrag does not fire here. A negative
// threshold becomes 5.
void TControl::BeginDrag(bool immediate, int threshold) {
    DragState& drag = Drag();
    if (drag.source) return;
    drag = DragState{};
    drag.source = this;
    drag.threshold = threshold < 0 ? 5 : threshold;
    const QPoint cursor = QCursor::pos();
    drag.startScreen = {cursor.x(), cursor.y()};
    if (immediate) {
        drag.started = true;
        if (OnStartDrag) OnStartDrag(this);
    }
}

bool TControl::Dragging() const { return Drag().source == this; }

void TControl::EndDrag(bool drop) {
    if (Drag().source != this) return;
    const QPoint cursor = QCursor::pos();
    FinishDrag(this, {cursor.x(), cursor.y()}, drop);
}

// ---- TWinControl ------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
    widget->setFocusPolicy(Qt::StrongFocus);
}

TWinControl::~TWinControl() {
    BeginDestroy();
    // Must come while parent_ still leads to the form; ~TControl cuts that link later, and the
    // form would be left with a pointer to a freed control.
    if (TForm* form = GetParentForm(); form && form->ActiveControl() == this)
        form->SetActiveControl(nullptr);
    // The loop below ends because the child's ~TControl calls RemoveControl, which erases it from
    // controls_.
    DestroyComponents();
    // Children owned elsewhere still sit on this widget: the class library frees them with
    // their parent, last first, so Qt never deletes a widget behind its control's back.
    while (!controls_.empty()) delete controls_.back();
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    control->parent_ = this;
    PlaceChild(control);
    if (control->parentFont_) control->SetParentFont(true);
    if (control->align_ != alNone) AlignControls();
}

void TWinControl::PlaceChild(TControl* control) {
    // Qt hides a widget when its parent changes, so geometry and visibility are set again from the
    // control's own fields.
    control->widget_->setParent(Widget());
    control->widget_->setGeometry(control->bounds_.Left, control->bounds_.Top,
                                  control->bounds_.Width(), control->bounds_.Height());
    control->widget_->setVisible(control->visible_);
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    for (TControl* c : controls_)
        if (c->parentFont_) c->SetParentFont(true);
}

void TWinControl::RemoveControl(TControl* control) {
    const auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end()) return;
    controls_.erase(it);
    control->parent_ = nullptr;
    // Without a parent the widget would count as a window, so it is hidden. visible_ stays as it
    // was, and PlaceChild restores that state under the next parent.
    control->widget_->hide();
    control->widget_->setParent(nullptr);
    if (control->align_ != alNone && !Destroying()) AlignControls();
}

bool TWinControl::Focused() const {
    const QWidget* focus = QApplication::focusWidget();
    // The focus may sit on a widget inside the control, so FromWidget climbs from there.
    return focus && TControl::FromWidget(focus) == this;
}

bool TWinControl::CanFocus() const { return Enabled() && Showing(); }

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    if (TForm* form = GetParentForm(); form && form != this) form->SetActiveControl(this);
    Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetTabStop(bool value) {
    tabStop_ = value;
    Widget()->setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    int order = 0;
    // Counts windowed siblings only: after a plain TControl and one edit, a button has order 1.
    for (const TControl* c : Parent()->controls_) {
        if (c == this) return order;
        if (dynamic_cast<const TWinControl*>(c)) ++order;
    }
    return -1;
}

void TWinControl::SetTabOrder(int order) {
    // Qt's chain follows creation order; moving one control re-links its siblings.
    if (!Parent()) return;
    std::vector<TWinControl*> siblings;
    for (TControl* c : Parent()->controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w != this) siblings.push_back(w);
    // With two other siblings, an order of 9 becomes 2, the end. The chain is then linked pair by
    // pair.
    order = std::clamp(order, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + order, this);
    for (size_t i = 1; i < siblings.size(); ++i)
        QWidget::setTabOrder(siblings[i - 1]->Widget(), siblings[i]->Widget());
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    AlignControls();
}

void TWinControl::AlignControls() {
    // Placing an aligned child calls its SetBounds, which asks this parent to align again; the
    // flag stops that recursion.
    if (aligning_) return;
    aligning_ = true;
    const int clientWidth = ClientWidth();
    const int clientHeight = ClientHeight();
    // Anchored children keep their distance to the edges they are anchored to.
    if (lastClientWidth_ >= 0 &&
        (clientWidth != lastClientWidth_ || clientHeight != lastClientHeight_)) {
        // Growing from 200 to 250 gives dx = 50. A child spanning 150 to 190 and anchored right
        // only moves to 200 to 240; anchored left and right it spans 150 to 240; without akRight
        // it stays.
        const int dx = clientWidth - lastClientWidth_;
        const int dy = clientHeight - lastClientHeight_;
        for (TControl* c : controls_) {
            if (c->align_ != alNone) continue;
            TRect r = c->bounds_;
            const TAnchors a = c->anchors_;
            if (a & akRight) {
                if (a & akLeft)
                    r.Right += dx;
                else {
                    r.Left += dx;
                    r.Right += dx;
                }
            }
            if (a & akBottom) {
                if (a & akTop)
                    r.Bottom += dy;
                else {
                    r.Top += dy;
                    r.Bottom += dy;
                }
            }
            if (!(r == c->bounds_)) c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        }
    }
    lastClientWidth_ = clientWidth;
    lastClientHeight_ = clientHeight;

    // rest is the area still free. In 300 x 200, a top control 30 high and a left one 80 wide
    // leave the rectangle from 80, 30 to 300, 200, so an alClient control gets 220 x 170.
    TRect rest{0, 0, clientWidth, clientHeight};
    auto place = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->align_ == align && c->visible_) list.push_back(c);
        // Stacked in the order of their current positions, as the class library does.
        std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
            // The outermost control comes first and keeps its edge. For alBottom and alRight the
            // far edge counts, so a bottom at 200 goes before one at 180. Equal positions keep
            // insertion order.
            switch (align) {
                case alTop:
                    return a->Top() < b->Top();
                case alBottom:
                    return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft:
                    return a->Left() < b->Left();
                case alRight:
                    return a->Left() + a->Width() > b->Left() + b->Width();
                default:
                    return false;
            }
        });
        for (TControl* c : list) {
            switch (align) {
                case alTop:
                    c->SetBounds(rest.Left, rest.Top, rest.Width(), c->Height());
                    // Read after SetBounds, because constraints may have changed the height.
                    rest.Top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(rest.Left, rest.Bottom - c->Height(), rest.Width(), c->Height());
                    rest.Bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(rest.Left, rest.Top, c->Width(), rest.Height());
                    rest.Left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(rest.Right - c->Width(), rest.Top, c->Width(), rest.Height());
                    rest.Right -= c->Width();
                    break;
                case alClient:
                    c->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height());
                    break;
                case alNone:
                    break;
            }
        }
    };
    // The order decides the corners: top and bottom take the full width, left and right the height
    // between them, alClient what remains.
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) place(align);
    aligning_ = false;
}

// key is passed by reference, so a handler's change to it reaches the caller.
void TWinControl::KeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(WORD& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char16_t& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}
bool TWinControl::WantsKey(WORD) const { return false; }
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}
