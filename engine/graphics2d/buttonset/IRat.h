// The exported facades through which the game drives a button set (IRat) and a scroll bar
// (IScrollBar). A facade points at its manager and object and owns neither; CreateInstance and
// Release are the only way to make and drop one. Calls answer 0, or 0xF1FFFFFF for IDs that no
// searched list holds (0xF1FFFFF5 for a scroll bar that is not loaded).
#pragma once

#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/manager/CGMan.h"

class CRat;
class CGScrollBar;

class PLANISCA_API IScrollBar {
  public:
    static IScrollBar* CreateInstance(const CGMan& manager, CGScrollBar& bar);
    long Release();
    const CGMan& GetManager() const { return manager_; }
    void* GetHandle() const;
    unsigned long GetPriority() const;
    void SetPriority(unsigned long priority);
    int IsShow() const;
    long Show(int show);
    unsigned long GetState(unsigned long mask) const;

    long GetID() const;
    long GetLowerSpinID() const;
    long GetUpperSpinID() const;
    long SetRange(unsigned int minimum, unsigned int maximum, unsigned int page);
    long GetRange(unsigned int& minimum, unsigned int& maximum, unsigned int& page) const;
    long SetPos(unsigned int position);
    long ViewBegin() const;
    long ViewEnd() const;

  private:
    IScrollBar(const CGMan& manager, CGScrollBar& bar) : manager_(manager), bar_(bar) {}
    ~IScrollBar() = default;
    const CGMan& manager_;
    CGScrollBar& bar_;
};

class PLANISCA_API IRat {
  public:
    static constexpr long INVALID_BTNID = -1;

    static IRat* CreateInstance(const CGMan& manager, CRat& set);
    long Release();
    const CGMan& GetManager() const { return manager_; }
    void* GetHandle() const;
    unsigned long GetPriority() const;
    void SetPriority(unsigned long priority);
    int IsShow() const;
    long Show(int show);
    unsigned long GetState(unsigned long mask) const;

    long Play();
    void Stop();
    long GetPos() const;
    long GetWaitPos() const;
    long GetEndPos() const;
    long SetPos(long frame);
    long GetNumButton() const;
    long EnumButtonID(unsigned int i) const;
    void* QueryButtonHandle(long id) const;
    long EnableButton(long id, int on);
    long LockButton(long id, int on);
    long EnableSound(long id, int on);
    long SetFocusState(long id, unsigned long bits);
    long SetFocus(long id, int sound);
    long GetFocus() const;
    long SetExclusiveFocus();
    void SetExclusive(int on);
    int IsExclusive() const;
    void LockInput(int on);
    void SetClickType(int byElement);
    IScrollBar* GetScrollbarInterface(long id) const;

  private:
    IRat(const CGMan& manager, CRat& set) : manager_(manager), set_(set) {}
    ~IRat() = default;
    const CGMan& manager_;
    CRat& set_;
};
