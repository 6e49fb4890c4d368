// The input handlers of a scroll bar's parts: spins step by one unit, the track pages by the page
// size, the thumb drags. Presses repeat after 600 ms and then every 90 ms of frame time.
#pragma once

#include "engine/graphics2d/scrollbar/CGScrollBar.h"

class ScrollHandlerBase : public CGInputHandler {
  public:
    explicit ScrollHandlerBase(CGScrollBar* bar) : bar_(bar) {}
    ~ScrollHandlerBase() override;
    bool IsBusy() override;
    void Cancel() override;
    bool OnKeyDown(int key, int extra) override;
    bool OnLButtonDown(unsigned, int, int) override { return false; }
    bool OnLButtonUp(unsigned keys, int x, int y) override;
    bool OnMouseMove(unsigned keys, int x, int y) override;
    bool OnRButtonDown(unsigned, int, int) override { return false; }

  protected:
    virtual bool Hits(int x, int y) const;
    bool Focused() const;
    void Capture();
    void Release();
    // True while the countdown has not run out; else rearms it for the next 90 ms.
    bool CountDown(float seconds);

    CGScrollBar* bar_;
    bool captured_ = false;
    int32_t countdown_ = 0;
    bool focusSound_ = true;
};

class ScrollStepHandler : public ScrollHandlerBase {
  public:
    ScrollStepHandler(CGScrollBar* bar, int direction)
        : ScrollHandlerBase(bar), direction_(direction) {}
    bool OnKeyDown(int key, int extra) override;
    bool OnLButtonDown(unsigned keys, int x, int y) override;
    bool OnLButtonDblClk(unsigned keys, int x, int y) override { return OnLButtonDown(keys, x, y); }
    bool OnUpdate(float seconds) override;

  private:
    void Step();
    int direction_;
};

class ScrollPageHandler : public ScrollHandlerBase {
  public:
    ScrollPageHandler(CGScrollBar* bar, bool vertical)
        : ScrollHandlerBase(bar), vertical_(vertical) {
        focusSound_ = false;
    }
    bool OnLButtonDown(unsigned keys, int x, int y) override;
    bool OnLButtonDblClk(unsigned keys, int x, int y) override { return OnLButtonDown(keys, x, y); }
    bool OnUpdate(float seconds) override;

  protected:
    // The track under the visible thumb belongs to the thumb: the thumb takes the clicks on it
    // whichever of the two images the router asks first (they share their priority).
    bool Hits(int x, int y) const override;

  private:
    // -1 before the thumb, +1 after it, 0 on it.
    int Side(int x, int y) const;
    void PageStep();
    bool vertical_;
    int side_ = 0;
};

class ScrollThumbHandler : public ScrollHandlerBase {
  public:
    ScrollThumbHandler(CGScrollBar* bar, bool vertical)
        : ScrollHandlerBase(bar), vertical_(vertical) {}
    bool OnKeyDown(int, int) override { return captured_; }
    bool OnLButtonDown(unsigned keys, int x, int y) override;
    bool OnMouseMove(unsigned keys, int x, int y) override;

  private:
    bool vertical_;
    int grab_ = 0;
};
