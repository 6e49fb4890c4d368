// Button sets ('RAT ', kind 0x2000): pictures and buttons in layers, animated along keyframe
// tracks on a common timeline that stops at a wait position, where the set's buttons take input,
// and plays on to the end position, after which the set hides itself.
//
// Posts 0x4845 (set, 0) to the focus window when the wait position and again when the end is
// reached, and 0x4849 (event, 0) when the timeline passes a key with an event number. Loading
// answers 0 or 0xF1FFFFFF (wrong tag, truncated or inconsistent data, unsafe element names, a
// picture or button that cannot be made, a set that contains itself); a failed set is left
// partly built for its caller to close. The set owns its plain pictures and its button list.
#pragma once

#include <memory>
#include <vector>

#include "engine/graphics2d/input/CGButtonList.h"

namespace rat {
constexpr uint32_t kType = 0x2000;
constexpr uint32_t kPending = 0x01, kToWait = 0x02, kAtWait = 0x04, kWaiting = 0x08, kToEnd = 0x10;
constexpr UINT kTimelineMessage = 0x4845;
constexpr UINT kEventMessage = 0x4849;
constexpr uint32_t kRefused = 0xF1FFFFFF;
}  // namespace rat

struct RatKeyF {
    float frame;
    uint32_t colour;
    float yaw, pitch, roll;
    float scaleX, scaleY;
    int32_t event;  // -1 none; below -1 pending (stored as -e - 2)
    int32_t x, y;
};

struct RatElementState {
    CGTexObj* picture = nullptr;  // plain pictures only, owned
    uint32_t flags = 0;
    int32_t pivotX = 0, pivotY = 0;
    int32_t baseX = 0, baseY = 0;
    std::vector<RatKeyF> keys;
    CGButton* button = nullptr;
    float lastEval = -1.0f;
    bool Loops() const { return (flags & 8) != 0; }
};

class CRat;

struct RatData {
    std::vector<RatElementState> elements;
    std::vector<std::vector<int>> layers;  // element indices, the anchor first
    std::unique_ptr<CGButtonList> list;
    std::vector<CRat*> childSets;
    std::vector<CGTexObj*> children;
    float loopLength = 0, wait = 0, end = 0, position = 0, phase = 0, frameMs = 0;
};

class PLANISCA_API CRat : public CGTexObj {
  public:
    CRat(IDirect3DDevice9* device, const int imageSize[2]);
    CRat(const CRat& other);
    ~CRat() override;

    uint32_t Load(const CMem& data, const char* name, int show) override;
    void Move(float x, float y, unsigned flags, int mode) override;
    uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                         uint32_t durationMs) override;
    int Show(int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return rat::kType; }
    int Update(int elapsedMs) override;
    void SetClickMode(int clickable, int byElement) override;
    CGTexObj* Clone() override;
    uint32_t RestorePixels() override;
    int Draw() override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    uint32_t InvalidateDevice() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;

    // The timeline.
    void Play();
    void Stop();
    void SetPos(long frame);
    long GetPosRounded() const;
    long GetWaitPos() const;
    long GetEndPos() const;
    uint32_t AnimFlags() const { return anim_; }

    // Input and buttons, searched in the set and its child sets.
    CGButtonList& List() { return *data_->list; }
    long NumButtons() const;
    long EnumButtonID(unsigned i) const;
    void* QueryButtonHandle(long id) const;
    // The list that holds the ID: the set's, else the first child set's (recursively).
    CGButtonList* ListWithId(long id) const;
    long GetFocus() const;
    void LockInputAll(bool on);
    // A scroll bar among the child objects (then those of the child sets) with the ID.
    CGTexObj* FindScrollBar(long id) const;
    const RatData& Data() const { return *data_; }

  private:
    uint32_t LoadSet(const CMem& data, const char* name, GObjImageSource* source);
    void Restart();
    void JumpToWait();
    void EvaluateLayers(bool show);
    void Evaluate(RatElementState& e, const D3DXVECTOR3& pivot, float t);
    CGTexObj* PictureOf(const RatElementState& e) const;
    void MarkChanged() { flags_ |= gobj::kDirty; }

    uint32_t anim_ = 0;
    float loadLeft_ = 0, loadTop_ = 0;
    std::unique_ptr<RatData> data_;
};
