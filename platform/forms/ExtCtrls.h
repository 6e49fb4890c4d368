// Panels, images, paint boxes and timers.
#pragma once

#include <QImage>
#include <memory>

#include "platform/forms/Controls.h"
#include "platform/forms/StdCtrls.h"

class QTimer;

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
  public:
    explicit TPanel(TComponent* owner);
    void SetCaption(std::string caption) override;
    void SetBevelOuter(TPanelBevel bevel);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void Paint(TCanvas& canvas) override;

  private:
    TPanelBevel bevelOuter_ = bvRaised;
};

// The system's icons, as the message boxes show them.
enum TSystemIcon { siNone, siExclamation, siHand, siAsterisk, siQuestion };
// A 32 x 32 picture of a system icon (transparent outside the symbol).
QImage SystemIconImage(TSystemIcon icon);

class TImage : public TControl {
  public:
    explicit TImage(TComponent* owner);
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);
    // Shows a system icon; SystemIcon() tells which one the image holds.
    void SetSystemIcon(TSystemIcon icon);
    TSystemIcon SystemIcon() const { return icon_; }
    void SetStretch(bool value);
    void SetCenter(bool value);
    void Paint(TCanvas& canvas) override;

  private:
    QImage picture_;
    TSystemIcon icon_ = siNone;
    bool stretch_ = false;
    bool center_ = false;
};

// A control whose face is drawn by OnPaint on Canvas().
class TPaintBox : public TControl {
  public:
    explicit TPaintBox(TComponent* owner);
    TCanvas& Canvas() { return canvas_; }
    void Paint(TCanvas& canvas) override;
    TNotifyEvent OnPaint;

  private:
    TCanvas canvas_;
};

// Fires OnTimer every Interval milliseconds while enabled, in any message loop of the
// interface thread (modal loops and ProcessMessages included).
class TTimer : public TComponent {
  public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t milliseconds);
    // Fires OnTimer as a tick does (the bridge's entry point; tests call it too).
    void Timer();
    TNotifyEvent OnTimer;

  private:
    void Update();
    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    uint32_t interval_ = 1000;
};

// A notebook: a stack of pages without tabs, one shown at a time. Pages are made by SetPages
// (one per name) and receive their controls as parents; PageIndex and ActivePage choose the
// page (setting either fires OnPageChanged when the page changes).
class TNotebook : public TWinControl {
  public:
    explicit TNotebook(TComponent* owner);
    void SetPages(const std::vector<std::string>& names);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TWinControl* Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
    const std::string& PageName(int index) const { return names_.at(static_cast<size_t>(index)); }
    int PageIndex() const { return pageIndex_; }
    void SetPageIndex(int index);
    std::string ActivePage() const;
    // Unknown names are ignored.
    void SetActivePage(const std::string& name);
    TNotifyEvent OnPageChanged;

  private:
    std::vector<TWinControl*> pages_;
    std::vector<std::string> names_;
    int pageIndex_ = -1;
};
