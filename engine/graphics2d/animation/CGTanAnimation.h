// Frame animations: files tagged 'TAN ' or, with one more header word (the placement), 'TANB'.
//
// A file holds P pictures (complete texture picture files) and S step sequences; a sequence
// lists which picture to show and for how many milliseconds. The animation owns one picture
// object per picture (its frames), shows one at a time and mirrors its own position, placement,
// transform, colour and effect onto it. Updates advance the initial sequence by at most one step
// each, looping unless the file's flag 0x80000 (play once) is set; at the end of a play-once
// sequence the animation stops on its last step (0x20000 playing cleared, 0x40000 finished set).
// Every offset, count and index of the file is checked against the data at load. Load results:
// 0; 0xF1260101 another tag; 0xF1260102 a head or sequence reaching past the data, or an initial
// sequence without steps; 0x31260104 out of memory. Frames that fail to load stay empty.
#pragma once

#include <vector>

#include "engine/graphics2d/object/GObj.h"

class CGTexPicture;

class PLANISCA_API CGTanAnimation : public CGTexObj {
  public:
    static constexpr uint32_t kType = 0x800;
    static constexpr uint32_t kPlaying = 0x20000, kFinished = 0x40000, kPlayOnce = 0x80000;
    static constexpr uint32_t kBadTag = 0xF1260101u, kBadHead = 0xF1260102u,
                              kNoMemory = 0x31260104u, kNoHead = 0xF1260201u;

    CGTanAnimation(IDirect3DDevice9* device, const int imageSize[2]);
    // Shares the head; clones every frame.
    CGTanAnimation(const CGTanAnimation& other);
    ~CGTanAnimation() override;

    uint32_t Load(const CMem& data, const char* name, int show) override;
    int Show(int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return kType; }
    int Update(int elapsedMs) override;
    void SetClickMode(int first, int second) override;
    CGTexObj* Clone() override;
    uint32_t RestorePixels() override { return 0; }
    int Draw() override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    uint32_t InvalidateDevice() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    D3DFORMAT GetTextureFormat() override;

    // Restarts the initial sequence; the frame shown stays until the first step runs out.
    uint32_t Play();
    // Halts on the current step.
    void Stop();

    // For tests and diagnostics.
    uint32_t StepIndex() const { return step_; }
    int32_t Countdown() const { return countdown_; }
    int CurrentPicture() const;  // -1 without a current frame
    size_t FrameCount() const { return frames_.size(); }
    const CGTexPicture* Frame(size_t i) const { return frames_[i]; }

  private:
    struct Step {
        uint32_t picture;
        int32_t durationMs;
    };
    // The step count of the sequence at the head position, and step i of it.
    uint32_t StepCount(uint32_t sequence) const;
    Step StepAt(uint32_t sequence, uint32_t i) const;
    // The next step of the current sequence; false at the end without looping.
    bool NextStep(bool loop, Step* out);
    uint32_t InitialSequence() const;
    void DeleteFrames();

    IDirect3DDevice9* device_;
    CMem head_;              // the file's head in the long form
    uint32_t sequence_ = 0;  // byte position of the current sequence in the head
    uint32_t step_ = 0;
    int32_t countdown_ = 0;
    std::vector<CGTexPicture*> frames_;
    CGTexPicture* current_ = nullptr;
};
