// MessageWindow: the radio messages of the battle. Units hand it one message at a time (see
// RequestBattleMessage); it keeps the most important request of each tenth of a second, plays
// its voice in one of eight speaker lanes, shows the speaker's face and adds the message's one or
// two lines to a ring of four lines at the top left. A message never cuts off an equal or more
// important one that the lane used last, or the same speaker, is still speaking. When no line
// has been shown for five seconds the window fades out.
//
// The window copies every text of a request (the voice file name included) and keeps no pointer
// into the unit; face paths longer than 260 characters are refused. Face pictures are cached by
// path (128 entries); the window owns its 2D objects, the cache and the frame pictures.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

// One message as a unit hands it over.
struct MessageRequest {
    const char* line1 = "";
    const char* line2 = "";
    const char* facePath = "";
    // Bits 0 .. 15 the priority (larger wins), bit 31 asks for frame A, bit 30 for frame B (bit 30
    // wins over 31).
    uint32_t priority = 0;
    uint32_t colour = 0xFFFFFFFF;
    const char* const* voiceNames = nullptr;  // the unit's voice file names
    uint32_t voiceIndex = 0;
    uint32_t voiceCount = 0;
    uint32_t speakerId = 0;  // 0xFFFFFFFF: nobody, the message is refused
    SlgHandle unit;
    uint32_t message = 0;
    uint32_t variant = 0;
};

class MessageWindow : public SlgActor {
  public:
    static constexpr uint8_t kKind = 232;
    static constexpr uint32_t kLanes = 8;
    static constexpr uint32_t kFaceCacheSize = 128;
    static constexpr size_t kPathChars = 260;

    static MessageWindow* Create(SlgWorld* world);
    ~MessageWindow() override;

    // 1 when the request became the pending one, 0 when it was refused.
    uint32_t RequestMessage(const MessageRequest& request);
    // Takes the pending request (Update does, at most once each 0.1 s): 1 when it was taken.
    uint32_t ProcessPending();
    // The cached picture block of a face path; null when the cache is full.
    CMem* GetFaceImage(const char* path);
    void Update(float dt) override;

    void* plate = nullptr;
    void* face = nullptr;
    std::array<void*, 4> lines{};
    uint32_t ring = 0;
    CMem frameAImage, frameBImage;
    void* frameA = nullptr;
    void* frameB = nullptr;
    std::array<uint32_t, kLanes> lanePriorities{};
    std::array<float, 4> lineTimers{};
    uint32_t shown = 0;
    std::array<uint32_t, 4> lineColours{};
    uint32_t prevHadSecondLine = 0;
    uint32_t frameAOn = 0, frameBOn = 0;
    std::array<uint32_t, kLanes> laneSpeakers{};
    std::array<float, kLanes> laneTimes{};
    std::array<uint32_t, kLanes> laneVoices{};
    uint32_t lane = 0;
    float pendingClock = 0.0f;
    char pendingLine1[60] = {};
    char pendingLine2[60] = {};
    uint32_t pendingPriority = 0;
    uint32_t pendingColour = 0;
    char pendingVoiceName[kPathChars + 1] = {};
    uint32_t pendingVoiceIndex = 0;
    uint32_t pendingVoiceCount = 0;
    uint32_t pendingSpeaker = 0;
    SlgHandle pendingUnit;
    uint32_t pending = 0;
    uint32_t pendingMessage = 0;
    uint32_t pendingVariant = 0;
    char pendingFace[264] = {};
    std::array<char*, kFaceCacheSize> faceNames{};
    std::array<CMem*, kFaceCacheSize> faceImages{};
    uint32_t faceCount = 0;
    uint32_t suppressed = 0;

  protected:
    MessageWindow(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    [[nodiscard]] bool Blocked(uint32_t priority, uint32_t voiceIndex, uint32_t voiceCount,
                               uint32_t speaker) const;
    void PushLine(const char* text, uint32_t colour, long x, const long (&ys)[4],
                  bool afterSecondLine);
    void SetFrame(void** frame, uint32_t on, const CMem& image, int32_t row);
    void HideAll(bool fade);
};

// SlgUnit::Speak's way in: RequestMessage on the world's message window; 0 without one.
uint32_t RequestBattleMessage(SlgWorld& world, const MessageRequest& request);

// A colour's red, green and blue bytes at three quarters (rounded up), alpha 0xFF.
[[nodiscard]] uint32_t DimColour(uint32_t argb);

}  // namespace kivo::game
