// Scroll bars ('SBOA', kind 0x4000): four buttons (track, lower spin, upper spin, thumb) that
// scroll an unsigned position through [minimum, maximum - page] and post 0x48AC (notification
// ID, position) to the focus window on every change that asks for notification.
//
// Loaded from an 'SBOA' file whose part pictures are named relative to the file's folder; drawn
// through its parts. Results: 0; 0xF1FFFFFF a wrong tag, truncated data, an unsafe part name, an
// invalid range or position; 0x41FFFFF6 a part picture that cannot be loaded; 0xF1FFFFF5 for
// operations on a scroll bar that is not loaded.
#pragma once

#include <memory>

#include "engine/graphics2d/input/CGButtonList.h"

namespace scroll_bar {
constexpr uint32_t kType = 0x4000;
constexpr uint32_t kHorizontal = 0x100000;
constexpr uint32_t kNotLoaded = 0xF1FFFFF5;
constexpr uint32_t kRefused = 0xF1FFFFFF;
constexpr uint32_t kPartMissing = 0x41FFFFF6;
constexpr UINT kPositionMessage = 0x48AC;
}  // namespace scroll_bar

class PLANISCA_API CGScrollBarList : public CGButtonList {
  public:
    using CGButtonList::CGButtonList;
    uint32_t notifyId = 0;
    uint32_t minimum = 0, maximum = 100, page = 10;
    uint32_t position = 0;
    CGButton* track = nullptr;
    CGButton* lower = nullptr;
    CGButton* upper = nullptr;
    CGButton* thumb = nullptr;
};

class PLANISCA_API CGScrollBar : public CGTexObj {
  public:
    CGScrollBar(IDirect3DDevice9* device, const int imageSize[2]);
    ~CGScrollBar() override;

    uint32_t Load(const CMem& data, const char* name, int show) override;
    void Move(float x, float y, unsigned flags, int mode) override;
    uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                         uint32_t durationMs) override;
    int Show(int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return scroll_bar::kType; }
    int Update(int elapsedMs) override;
    void SetClickMode(int first, int second) override;
    CGTexObj* Clone() override { return nullptr; }
    uint32_t RestorePixels() override { return 0; }
    int Draw() override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    uint32_t InvalidateDevice() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    void SetDiffuseColor(D3DCOLOR argb) override;
    void SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                  const D3DXQUATERNION* rotation) override;
    void SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                   const D3DXVECTOR3* centre) override;
    void SetPlacement(uint32_t placement) override;
    D3DFORMAT GetTextureFormat() override;

    uint32_t SetRange(uint32_t minimum, uint32_t maximum, uint32_t page);
    uint32_t GetRange(uint32_t* minimum, uint32_t* maximum, uint32_t* page) const;
    // Clamps into [minimum, maximum - page]; notifies only when the position changes.
    uint32_t SetPosClamped(uint32_t position);
    // Refuses positions outside [minimum, maximum - page].
    uint32_t SetPos(uint32_t position, bool notify);
    uint32_t ViewBegin() const;
    uint32_t ViewEnd() const;
    uint32_t GetID() const { return list_->notifyId; }
    int32_t GetLowerSpinID() const { return list_->lower ? list_->lower->Id() : -1; }
    int32_t GetUpperSpinID() const { return list_->upper ? list_->upper->Id() : -1; }
    bool IsLoaded() const { return (flags_ & gobj::kLoaded) != 0; }
    bool IsVertical() const { return (flags_ & scroll_bar::kHorizontal) == 0; }
    CGScrollBarList& List() { return *list_; }

    void Layout(float x, float y, unsigned flags, int mode);
    // Moves the thumb along the track by the position.
    void PlaceThumb();

  private:
    uint32_t LoadParts(const CMem& data, const char* name);
    // The current images of track, lower, upper and thumb (null where a button is missing).
    void Parts(CGTexObj* out[4]) const;
    // Stored coordinates: image mode with placement 0, else client mode.
    int StoredMode() const { return params_->placement == 0 ? 1 : 0; }

    std::unique_ptr<CGScrollBarList> list_;
};
