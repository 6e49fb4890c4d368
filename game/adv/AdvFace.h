// Adv_Face: the characters' face pictures at the face positions of the adventure screen (the
// scene makes positions 0, 1, 2: left, centre, right, each with a priority offset and a
// horizontal offset). Changing a face fades the new picture in over 100 ms and then the old one
// out over 100 ms; a face on an empty position fades in over 200 ms; face 0 removes the face with
// a 200 ms fade (each time through the scene's time scaling). Faces never hold the script; the
// shake moves them with the background through Offset.
//
// One shared state holds a record per position ever used. A handle is bound to one position by
// SetPosition and owns its record while it is the last handle bound to it; unbound handles and
// handles that lost their position do nothing and report themselves finished. Face n is the
// file that key "BASE" of section "FACE" of the scene's FACE table names when its three integer
// fields are filled with n / 10000, n / 100 % 100 and n % 100, in the folder of key "PATH". The
// format is table data and is never handed to printf: a format other than plain integer fields
// names no file. Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_Face : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xE9491F82;

    explicit Adv_Face(AdvScene* scene);
    // The owner of a position closes its pictures (the position is empty afterwards).
    ~Adv_Face() override;

    // Loads the recorded face again at once (instant mode recorded only its number).
    void Sync() override;
    bool IsBusy() override { return false; }
    bool IsFinished() override { return !IsBoundOwner(); }
    bool CanInterrupt() override;
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Ends a running cross-fade: the old face goes, the new one is at full strength.
    void Finish() override;
    // 0x4845 (an effect ended) for the position's pictures: the cross-fade's next step.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Bound owner: type id, position, faceId, priorityOffset, xOffset (u32 each).
    void Save(StreamWriter& w) override;
    // Binds to the saved position, restores its offsets and shows the face at once.
    void Load(StreamReader& r) override;

    // Binds the handle to position (the record is made, empty, when new) and makes it the owner.
    void SetPosition(uint32_t position);
    void SetPriorityOffset(uint32_t offset);
    void SetXOffset(int32_t offset);
    // Shows face id (0 removes the face); instant shows it at once without fades. Nothing when
    // the face is already shown. A face without a picture leaves the old one on screen.
    void SetFace(uint32_t id, bool instant);
    // Moves the position's pictures by d from their place (the shake).
    void Offset(const int32_t d[2]);

    // The file name of face id by the format, or nothing when the format is unusable.
    static std::optional<std::string> FaceFileName(const char* format, uint32_t id);

    struct FaceSlot {
        Adv_Face* owner = nullptr;
        uint32_t faceId = 0;
        void* picture = nullptr;
        void* oldPicture = nullptr;
        int32_t x = 0, y = 0;
        uint32_t priorityOffset = 0;
        int32_t xOffset = 0;
        uint32_t fading = 0;
    };
    struct State {
        const void* owner = nullptr;  // unused: positions have their own owners
        bool ready = false;
        CIdxRead table;
        std::string folder;
        std::map<uint32_t, FaceSlot> slots;
    };
    // The record of position, or null (for tests).
    static const FaceSlot* FindSlot(uint32_t position);

  private:
    FaceSlot* Record() const;
    bool IsBoundOwner() const;
    void Close(void*& object);

    AdvShared<State> state_;
    uint32_t position_ = 0;
    bool bound_ = false;
};

}  // namespace kivo::game
