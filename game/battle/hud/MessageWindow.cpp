/*
 * Turns message requests into a voice, a face picture and text lines. A request is copied into a
 * single pending slot, where a more important one may replace it; Update hands the slot to
 * ProcessPending once the gather time has passed. ProcessPending tests it again, takes the next
 * voice lane, pushes the texts onto the line ring and opens the face and frames. Update then runs
 * the lane and line timers down, and the line timers alone decide whether the plate, face and
 * lines are visible. Requests and playback share the lane arrays, through which a busy lane or
 * speaker blocks later messages.
 */
#include "game/battle/hud/MessageWindow.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Voice lanes are held for at most 10 seconds and freed earlier when the sound ends; with voices
// off nothing reports an end, so the 3 seconds alone decide.
constexpr float kLineSeconds = 5.0f;
constexpr float kVoiceLaneSeconds = 10.0f;
constexpr float kSilentLaneSeconds = 3.0f;
constexpr float kGatherSeconds = 0.1f;
constexpr uint32_t kSoundFramed = 4, kSoundPlain = 5;
constexpr long kSecondLineX = 100, kFirstLineX = 110;
constexpr long kSecondLineY[4] = {15, 31, 47, 63};
constexpr long kFirstLineY[4] = {18, 33, 48, 63};

// A null text becomes an empty one and a long text is cut to capacity - 1 characters. Only the two
// message lines can be cut, at 59, since RequestMessage checks the path lengths beforehand.
void CopyText(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

}  // namespace

// Subtracting the truncated quarter is what rounds up: 255 becomes 255 - 63 = 192, a second pass
// gives 144, and 5 becomes 4. Alpha is forced to 0xFF whatever came in.
uint32_t DimColour(uint32_t argb) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (argb >> shift) & 0xFF;
        out |= (c - (c >> 2)) << shift;
    }
    return out;
}

MessageWindow* MessageWindow::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<MessageWindow>(world, &record);
}

// Without a graphics manager the window still exists, with no objects and no frame pictures, so
// the other methods test the manager and each object before use.
MessageWindow::MessageWindow(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    if (const char* path = HudPath(*world, "Message", 5); path[0] != '\0') {
        plate = world->LoadSpriteSet(path);  // a copy of the cached set, ours to close
        if (Present(plate)) man->Show(plate, 0);
    }
    if (const char* path = HudPath(*world, "Message", 7); path[0] != '\0') {
        (void)LoadToCMem(path, &frameAImage);
    }
    if (const char* path = HudPath(*world, "Message", 8); path[0] != '\0') {
        (void)LoadToCMem(path, &frameBImage);
    }
    // The plate has to be loaded before this loop, because the lines take their draw priority from
    // it, 8 above.
    for (void*& line : lines) {
        line = man->CreateTextObj("", 0, 0, 0);
        if (!Present(line)) continue;
        man->SetPriority(line, man->GetPriority(plate) + 8);
        man->SetPlacement(line, 17);
        man->Show(line, 0);
    }
}

MessageWindow::~MessageWindow() {
    if (CGMan* man = world->cgman; man != nullptr) {
        for (void* object : {plate, face, frameA, frameB, lines[0], lines[1], lines[2], lines[3]}) {
            if (Present(object)) man->CloseGObj(object);
        }
    }
    // The names come from BattleAlloc and the blocks from new, so each is released its own way.
    // faceCount bounds the loop because entries are filled from 0 without gaps.
    for (uint32_t i = 0; i < faceCount; ++i) {
        BattleFree(faceNames[i]);
        delete faceImages[i];
    }
}

// Asked twice for a message, on request and again when it leaves the pending slot, as the lanes
// may have changed in between. Equal priority blocks too.
bool MessageWindow::Blocked(uint32_t p, uint32_t voiceIndex, uint32_t voiceCount,
                            uint32_t speaker) const {
    if (world->demoRunning != 0 || world->ending != 0) return true;
    // The lane used last still speaks something at least as important.
    if (lanePriorities[lane] >= p && laneTimes[lane] > 0.0f) return true;
    if (voiceIndex >= voiceCount || speaker == 0xFFFFFFFFu) return true;
    // Covers all lanes, not just the last used. A lane without a voice handle does not count, so
    // with voices off a speaker is held back only by the lane time test above.
    for (uint32_t i = 0; i < kLanes; ++i) {
        if (laneSpeakers[i] == speaker && laneVoices[i] != 0 && lanePriorities[i] >= p) return true;
    }
    return false;
}

// The checks come before the slot is touched, so a refused request leaves the pending one intact.
uint32_t MessageWindow::RequestMessage(const MessageRequest& r) {
    const uint32_t p = r.priority & 0xFFFF;
    if (Blocked(p, r.voiceIndex, r.voiceCount, r.speakerId)) return 0;
    // Everything is copied now; a path that does not fit its buffer is refused, not cut.
    const char* faceName = r.facePath != nullptr ? r.facePath : "";
    if (r.voiceNames == nullptr || r.voiceNames[r.voiceIndex] == nullptr) return 0;
    if (std::strlen(faceName) > kPathChars || std::strlen(r.voiceNames[r.voiceIndex]) > kPathChars) {
        return 0;
    }
    pending = 1;
    // An empty slot counts as priority 0, so a request needs at least 1 to be taken. On a tie the
    // earlier request stays.
    if ((pendingPriority & 0xFFFF) >= p) return 0;
    CopyText(pendingLine1, sizeof pendingLine1, r.line1);
    CopyText(pendingLine2, sizeof pendingLine2, r.line2);
    // The selected unit's message gains one point: its 5 is stored as 6, and a later 6 from
    // another unit no longer replaces it. The frame bits 30 and 31 travel along in the same word.
    pendingPriority = r.priority + (SameObject(r.unit, world->selectedUnit) ? 1 : 0);
    pendingColour = r.colour;
    CopyText(pendingVoiceName, sizeof pendingVoiceName, r.voiceNames[r.voiceIndex]);
    pendingVoiceIndex = r.voiceIndex;
    pendingVoiceCount = r.voiceCount;
    pendingSpeaker = r.speakerId;
    pendingUnit = r.unit;
    pendingMessage = r.message;
    pendingVariant = r.variant;
    CopyText(pendingFace, sizeof pendingFace, faceName);
    return 1;
}

// The ring index steps backwards, so ring is the newest line, ring + 1 the one before, and the
// oldest text object is reused. From 0 the first push writes slot 3 and the next slot 2, with slot
// 3 then one row lower.
void MessageWindow::PushLine(const char* text, uint32_t lineColour, long x, const long (&ys)[4],
                             bool afterSecondLine) {
    CGMan* man = world->cgman;
    ring = (ring + 3) & 3;
    if (man != nullptr && Present(lines[ring])) man->ResetText(lines[ring], text, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        void* line = lines[(ring + k) & 3];
        if (man != nullptr && Present(line)) man->Move(line, x, ys[k], kMoveFlags);
    }
    const uint32_t older = (ring + 1) & 3, oldest = (ring + 2) & 3;
    lineColours[ring] = lineColour;
    uint32_t changed = 1u << ring | 1u << older;
    // The first line of a two-line message follows its own second line, which must keep the full
    // colour; the older message was already dimmed by that earlier push.
    if (afterSecondLine) {
        lineColours[older] = lineColour;
    } else {
        lineColours[older] = DimColour(lineColours[older]);
        // The previous message may fill two slots. With its lines in 2 and 3, the new push lands
        // in 1 and dims both 2 and 3. This reads the old flag, so ProcessPending updates it only
        // after its pushes.
        if (prevHadSecondLine == 1) {
            lineColours[oldest] = DimColour(lineColours[oldest]);
            changed |= 1u << oldest;
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        if ((changed >> k & 1) != 0 && man != nullptr && Present(lines[k])) {
            man->SetDiffuseColor(lines[k], lineColours[k]);
        }
    }
    lineTimers[ring] = kLineSeconds;
}

// The object exists only while the frame is on; the picture block stays loaded, so it can be
// reopened without reading the file. The row names the picture and must match the block: 7 for A,
// 8 for B.
void MessageWindow::SetFrame(void** frame, uint32_t on, const CMem& image, int32_t row) {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    if (on != 0) {
        if (!Present(*frame) && image.GetSize() != 0) {
            *frame = man->OpenGObjFromCMem(HudPath(*world, "Message", row), image, 0);
        }
        if (Present(*frame)) man->Show(*frame, 1);
    } else if (Present(*frame)) {
        man->CloseGObj(*frame);
        *frame = nullptr;
    }
}

uint32_t MessageWindow::ProcessPending() {
    // These sizes must equal those of the pending members, because each copy takes the full size
    // of the local array.
    char line1[60], line2[60], voiceName[kPathChars + 1], facePath[264];
    std::memcpy(line1, pendingLine1, sizeof line1);
    std::memcpy(line2, pendingLine2, sizeof line2);
    std::memcpy(voiceName, pendingVoiceName, sizeof voiceName);
    std::memcpy(facePath, pendingFace, sizeof facePath);
    const uint32_t priority = pendingPriority, shownColour = pendingColour;
    const uint32_t voiceIndex = pendingVoiceIndex, voiceCount = pendingVoiceCount;
    const uint32_t speaker = pendingSpeaker, message = pendingMessage, variant = pendingVariant;
    const SlgHandle unit = pendingUnit;
    // The slot is emptied before the test below, so a message blocked there is dropped, not tried
    // again, and new requests compete against priority 0.
    pending = pendingPriority = pendingVoiceIndex = pendingVoiceCount = pendingSpeaker = 0;

    const uint32_t p = priority & 0xFFFF;
    if (Blocked(p, voiceIndex, voiceCount, speaker)) return 0;

    // Lanes are taken in turn, whether or not the next one is still busy; after lane 7 comes lane
    // 0.
    lane = (lane + 1) % kLanes;
    lanePriorities[lane] = p;
    if (world->voiceOff == 0) {
        char path[3 * (kPathChars + 1)];
        std::snprintf(path, sizeof path, "%s%s%s", world->hostRecord.dataRoot,
                      HudText(*world, "Paths", 26), voiceName);
        HudSound* sound = HudSoundOf(*world);
        laneVoices[lane] = sound != nullptr ? sound->PlayUnitVoice(path, speaker, unit) : 0;
        // While the camera mode is nonzero, the selected unit's message is only heard: the
        // function returns below before lines, face and frames, yet still reports the message as
        // taken.
        suppressed = SameObject(unit, world->selectedUnit) && world->GetCameraMode() != 0 &&
                             world->GetObject(world->selectedUnit) != nullptr
                         ? 1
                         : 0;
        laneTimes[lane] = kVoiceLaneSeconds;
    } else {
        laneTimes[lane] = kSilentLaneSeconds;
        laneVoices[lane] = 0;
    }
    laneSpeakers[lane] = speaker;
    if (SlgUnit* speaking = AsUnit(world->GetObject(unit)); speaking != nullptr) {
        speaking->MarkMessageSaid(message, static_cast<int32_t>(variant));
    }
    if (suppressed == 1) return 1;

    frameBOn = (priority >> 30) & 1;
    frameAOn = frameBOn != 0 ? 0 : (priority >> 31) & 1;
    HudPlayEffect(*world, frameAOn != 0 || frameBOn != 0 ? kSoundFramed : kSoundPlain);

    const bool secondLine = line2[0] != '\0';
    // The second line goes in first so that the first line ends up above it, in the newest slot.
    if (secondLine) PushLine(line2, shownColour, kSecondLineX, kSecondLineY, false);
    if (line1[0] != '\0') PushLine(line1, shownColour, kFirstLineX, kFirstLineY, secondLine);
    prevHadSecondLine = secondLine ? 1 : 0;

    CGMan* man = world->cgman;
    if (man == nullptr) return 1;
    if (Present(face)) man->CloseGObj(face);
    face = nullptr;
    if (CMem* block = GetFaceImage(facePath); block != nullptr && block->GetSize() != 0) {
        face = man->OpenGObjFromCMem(facePath, *block, 0);
    }
    if (!Present(face)) return 1;
    // If the window is hidden, the new face stays hidden too, and Update fades it in together with
    // the plate.
    man->Show(face, static_cast<int>(shown));
    SetFrame(&frameA, frameAOn, frameAImage, 7);
    SetFrame(&frameB, frameBOn, frameBImage, 8);
    return 1;
}

// Entries are kept until the window is destroyed, and a full cache refuses new paths but still
// serves known ones. The entry is counted only after both allocations succeed, so a failure leaves
// the cache unchanged.
CMem* MessageWindow::GetFaceImage(const char* path) {
    for (uint32_t i = 0; i < faceCount; ++i) {
        if (std::strcmp(faceNames[i], path) == 0) return faceImages[i];
    }
    if (faceCount == kFaceCacheSize) return nullptr;
    auto* name = static_cast<char*>(BattleAlloc(kPathChars + 1));
    if (name == nullptr) return nullptr;
    CopyText(name, kPathChars + 1, path);
    auto* block = new (std::nothrow) CMem;
    if (block == nullptr) {
        BattleFree(name);
        return nullptr;
    }
    // An unreadable file still takes its entry; its empty block gives no face.
    (void)LoadToCMem(path, block);
    faceNames[faceCount] = name;
    faceImages[faceCount] = block;
    faceCount += 1;
    return block;
}

// With fade set, only the plate and face fade; lines vanish at once and the frame objects are
// closed.
void MessageWindow::HideAll(bool fade) {
    CGMan* man = world->cgman;
    if (man != nullptr) {
        for (void* object : {plate, face}) {
            if (!Present(object)) continue;
            if (fade) {
                man->SetEffect(object, GOBJ_EFFECT_FADEOUT, 200, 0, 0);
            } else {
                man->Show(object, 0);
            }
        }
        for (void* line : lines) {
            if (Present(line)) man->Show(line, 0);
        }
    }
    if (frameAOn == 1) SetFrame(&frameA, 0, frameAImage, 7);
    if (frameBOn == 1) SetFrame(&frameB, 0, frameBImage, 8);
    shown = 0;
}

// Gathering and lanes run on the world's smoothed frame time, the text lines on dt. The pending
// slot is handled first, so a message taken here sets its line timer in time to show the window in
// the same call.
void MessageWindow::Update(float dt) {
    const float frameTime = world->smoothedFrameTime;
    // The clock also runs while nothing is pending, so after a quiet spell a request is taken at
    // the next update; only messages in quick succession wait out the 0.1 seconds.
    pendingClock += frameTime;
    if (pending == 1 && pendingClock > kGatherSeconds) {
        ProcessPending();
        pendingClock = 0.0f;
    }
    for (float& t : laneTimes) t = t <= frameTime ? 0.0f : t - frameTime;
    HudSound* sound = HudSoundOf(*world);
    for (uint32_t i = 0; i < kLanes; ++i) {
        const bool voiceEnded = world->voiceOff == 0 &&
                                (sound == nullptr || sound->IsPlaying(laneVoices[i]) < 0);
        if (voiceEnded || laneTimes[i] <= 0.0f) {
            laneTimes[i] = 0.0f;
            lanePriorities[i] = 0;
            laneVoices[i] = 0;
        }
    }
    // The sum stays above zero while at least one line has time left, so older lines remain
    // visible until the newest has run out.
    float sum = 0.0f;
    for (float& t : lineTimers) {
        t -= dt;
        if (t < 0.0f) t = 0.0f;
        sum += t;
    }
    CGMan* man = world->cgman;
    if (world->demoRunning != 0) {
        // Clearing the timers keeps old lines from returning when the demo ends.
        lineTimers = {};
        HideAll(false);
    } else if (sum >= 0.0001f) {
        if (shown == 0 && man != nullptr) {
            for (void* object : {plate, face}) {
                if (Present(object)) man->SetEffect(object, GOBJ_EFFECT_FADEIN, 100, 0, 0);
            }
            for (void* object : {plate, face}) {
                if (Present(object)) man->Show(object, 1);
            }
            for (void* line : lines) {
                if (Present(line)) man->Show(line, 1);
            }
        }
        shown = 1;
    } else if (shown == 1) {
        HideAll(true);
    }
    if (frameBOn == 1 && man != nullptr) {
        // Face and frame B fade with the newest line's last 2.5 seconds: at 5 seconds the level is
        // 510, capped to 255, and at 1 second it is 102. The level becomes the alpha byte over
        // white.
        float level = lineTimers[ring] * 0.4f * 255.0f;
        if (level > 255.0f) level = 255.0f;
        const uint32_t fade = static_cast<uint32_t>(level) << 24 | 0xFFFFFF;
        for (void* object : {face, frameB}) {
            if (Present(object)) man->SetDiffuseColor(object, fade);
        }
    }
    SlgActor::Update(dt);
}

uint32_t RequestBattleMessage(SlgWorld& world, const MessageRequest& request) {
    // A handle that yields no object, or an object of another class, gives null here and the
    // request counts as refused.
    auto* window = dynamic_cast<MessageWindow*>(world.GetObject(world.messageWindow));
    return window != nullptr ? window->RequestMessage(request) : 0;
}

}  // namespace kivo::game
