// The class library's component and control classes over Qt widgets.
//
// Ownership. A component is freed by its owner: the owner frees its components last-first before
// anything of its own goes, and a freed component leaves its owner's list. A control owns its Qt
// widget; the widget's Qt parent only places it on screen and never deletes it: a windowed
// control frees the child controls still on it (last-first) before its widget goes.
//
// Events. Handlers are std::function members named as in the class library and take its
// arguments. They fire on user actions; programmatic changes fire them exactly where the class
// library does (each control's header says so). An exception leaving a handler never enters Qt:
// it goes to Application->HandleException, which shows the error box.
//
// Coordinates are pixels relative to the parent's client area (forms: the screen).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/vcl/SysUtils.h"

class QWidget;
class QObject;
class TPopupMenu;

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

VR_DECLARE_EXCEPTION(EComponentError, Exception);
VR_DECLARE_EXCEPTION(EInvalidOperation, Exception);

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
  public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    // Raises EComponentError when the name is not an identifier or another component of the
    // same owner has it (names compare ignoring case).
    void SetName(std::string name);
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t tag) { tag_ = tag; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }
    // The owned component of that name (ignoring case), or nil.
    TComponent* FindComponent(std::string_view name) const;
    int ComponentIndex() const;

    // Takes over a component from its current owner.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    bool Destroying() const { return destroying_; }

  protected:
    // Frees the owned components, last first. Derived destructors that hold resources the
    // components use call it first; ~TComponent calls it again for whatever is left.
    void DestroyComponents();
    // Told when a component owned by this one comes or goes.
    virtual void Notification(TComponent* component, TOperation operation);
    void BeginDestroy() { destroying_ = true; }

  private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    intptr_t tag_ = 0;
    bool destroying_ = false;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

enum TShiftFlag : uint8_t {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = uint8_t;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Virtual-key codes.
using WORD = uint16_t;
inline constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                      VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                      VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                      VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                      VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_ADD = 0x6B,
                      VK_SUBTRACT = 0x6D;
// Letters and digits use their upper-case ASCII code ('A', '0').

// Modal results.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                              mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9,
                              mrYesToAll = 10;

class TControl;
class TWinControl;
class TForm;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y,
                                          TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender)>;
// WheelDelta: 120 per notch, positive away from the user. MousePos in screen coordinates.
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta,
                                            TPoint MousePos, bool& Handled)>;

struct TSizeConstraints {
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;  // 0: no limit
    int MaxHeight = 0;
};

// Mouse pointers a control may show over itself (the class library's numbers).
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crHSplit = -14;

class TControl : public TComponent {
  public:
    // Takes ownership of the widget.
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    // The control a widget (or a widget inside it) belongs to, or nil.
    static TControl* FromWidget(const QWidget* widget);

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);
    TForm* GetParentForm() const;

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
    void SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
    void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return bounds_; }
    virtual int ClientWidth() const { return Width(); }
    virtual int ClientHeight() const { return Height(); }
    virtual void SetClientWidth(int value) { SetWidth(value); }
    virtual void SetClientHeight(int value) { SetHeight(value); }
    TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
    TPoint ClientToScreen(TPoint point) const;
    TPoint ScreenToClient(TPoint point) const;
    TSizeConstraints& Constraints() { return constraints_; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible here and on every parent up to a shown form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    // Caption and Text are one property, as in the class library.
    virtual std::string Caption() const { return caption_; }
    virtual void SetCaption(std::string caption);
    std::string Text() const { return Caption(); }
    void SetText(std::string text) { SetCaption(std::move(text)); }

    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    TColor Color() const { return color_; }
    virtual void SetColor(TColor color);
    // The pointer shown while the mouse is over the control.
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);
    const std::string& Hint() const { return hint_; }
    void SetHint(std::string hint);
    // Whether the hint shows: a control that was never told follows its parent (as the class
    // library's ParentShowHint), so a form's choice reaches every control on it.
    bool ShowHint() const;
    void SetShowHint(bool value);
    int32_t HelpContext() const { return helpContext_; }
    void SetHelpContext(int32_t value) { helpContext_ = value; }

    void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();

    // Fires OnClick (buttons also set their form's modal result first).
    virtual void Click();

    // Drag and drop between controls. A drag starts on a left-button press when DragMode is
    // automatic, or through BeginDrag; once the mouse moves by the threshold (immediately when
    // asked), the control under it hears OnDragOver and, when it accepted, OnDragDrop at the
    // release. The source hears OnEndDrag with the target (nil when nothing accepted).
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode) { dragMode_ = mode; }
    void BeginDrag(bool immediate, int threshold = -1);
    void EndDrag(bool drop);
    bool Dragging() const;
    // The class library's methods the drag machinery calls; they fire the events.
    virtual void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
    virtual void DragDrop(TObject* source, int x, int y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnResize;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // Called by the event bridge; controls override them to add behaviour.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void DblClick();
    // Paint handler of painted controls; the canvas draws on the widget.
    virtual void Paint(TCanvas& canvas);
    // The mouse wheel over the control: fires OnMouseWheel; true when a handler took it (an
    // unhandled turn goes on to the parent).
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    // The mouse came into or left the control's area: fire OnMouseEnter / OnMouseLeave.
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Resize();
    // True when the widget emits its own click (buttons, check boxes): the bridge then does not
    // turn a mouse release into a click.
    virtual bool ClicksItself() const { return false; }
    // The widgets whose events belong to this control (the widget itself, plus inner editors
    // or viewports).
    virtual std::vector<QWidget*> EventWidgets() const;
    // Qt changed the widget's size itself (pages of a page control).
    virtual void WidgetResized() {}

    // True while the control takes its parent's font (cleared by changing Font).
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    // The menu the control's context-menu request opens (nil: the request goes to the parent).
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);

  protected:
    // Applies the font to the widget; controls with inner widgets extend it.
    virtual void FontChanged();
    // Records bounds the window system chose, without moving the widget.
    void StoreBounds(const TRect& bounds) { bounds_ = bounds; }
    void RequestAlign();
    // Controls whose widget is replaced later use it.
    void InstallBridge();

  private:
    friend class TWinControl;
    QWidget* widget_;
    std::unique_ptr<QObject> bridge_;
    TWinControl* parent_ = nullptr;
    TRect bounds_;
    TSizeConstraints constraints_;
    TAlign align_ = alNone;
    TAnchors anchors_ = akLeft | akTop;
    bool visible_ = true;
    bool enabled_ = true;
    std::string caption_;
    TFont font_;
    TColor color_ = clBtnFace;
    TCursor cursor_ = crDefault;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    // Puts the hint into the widget, and into those of the controls inside that follow this one.
    void ApplyHint();
    int32_t helpContext_ = 0;
    TDragMode dragMode_ = dmManual;
    bool parentFont_ = true;
    bool inheritingFont_ = false;
    TPopupMenu* popupMenu_ = nullptr;
};

class TWinControl : public TControl {
  public:
    TWinControl(TComponent* owner, QWidget* widget);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(index); }

    bool Focused() const;
    bool CanFocus() const;
    virtual void SetFocus();
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);
    int TabOrder() const;
    void SetTabOrder(int order);

    void SetBounds(int left, int top, int width, int height) override;
    // Lays out the aligned children and moves the anchored ones.
    void AlignControls();

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // Called by the event bridge; return values follow the class library: Key = 0 consumes.
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(char16_t& key);
    // True when the control handles this key itself, so the form does not take it as the
    // press of its Default or Cancel button.
    virtual bool WantsKey(WORD key) const;
    virtual void DoEnter();
    virtual void DoExit();

  protected:
    // Puts a child's widget on this control's widget.
    virtual void PlaceChild(TControl* control);
    void FontChanged() override;

  private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    std::vector<TControl*> controls_;
    bool tabStop_ = true;
    int lastClientWidth_ = -1;
    int lastClientHeight_ = -1;
    bool aligning_ = false;
};

// A control of class T owned by owner, placed on parent with its component name (none when
// empty) and bounds: how every form builds its controls.
template <typename T>
T* MakeControl(TComponent* owner, TWinControl* parent, const char* name, int left, int top,
               int width, int height) {
    auto* control = new T(owner);
    if (name && *name) control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}
