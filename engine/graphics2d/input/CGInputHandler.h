// The click behaviour behind a button: the input router delivers mouse, key and frame events to
// the handler of a button that takes input, or calls Cancel in place of the event when the button
// does not. Every event answers whether the handler took it; IsBusy tells the router whether the
// handler holds on to the input (focus or capture). Handlers are owned by their button.
#pragma once

#include "engine/graphics2d/PlaniscaApi.h"
#include "platform/win32/WinUser.h"

class CGButton;

class PLANISCA_API CGInputHandler {
  public:
    virtual ~CGInputHandler() = default;
    // Set by CGButtonList::CreateButton before any event arrives.
    void Attach(CGButton* button) { button_ = button; }
    virtual bool IsBusy() = 0;
    virtual void Cancel() = 0;
    // extra is 0 from the router.
    virtual bool OnKeyDown(int key, int extra) = 0;
    virtual bool OnKeyUp(int, int) { return false; }
    // keys: the MK_ word of the mouse message; x, y: client coordinates.
    virtual bool OnLButtonDown(unsigned keys, int x, int y) = 0;
    virtual bool OnLButtonUp(unsigned keys, int x, int y) = 0;
    virtual bool OnLButtonDblClk(unsigned, int, int) { return false; }
    virtual bool OnMouseMove(unsigned keys, int x, int y) = 0;
    virtual bool OnRButtonDown(unsigned keys, int x, int y) = 0;
    virtual bool OnUpdate(float) { return false; }

  protected:
    CGButton* button_ = nullptr;
};
