// What the adventure elements need of their scene: the scene's 2D manager, its tables, folder,
// flags and settings, the music channel and sound client, its time scaling and colour planes,
// task changes and its element list. The scene implements AdvHost and binds itself for the life
// of the scene (AdvHostBinding); an element finds its host from the scene pointer it was created
// with. Elements of a scene that bound no host see a null host: an uninitialised 2D manager,
// empty tables, no sound, flags 0, so every operation does nothing visible instead of crashing.
// Window thread only.
#pragma once

#include <cstdint>
#include <string>

class CDS;
class CGMan;
class CIdxRead;

namespace kivo::game {

class AdvElementList;
class AdvScene;
class SoundChannel;

class AdvHost {
  public:
    virtual ~AdvHost() = default;

    virtual CGMan& GMan() = 0;
    // The scene's tables. Elements that keep a section selected work on their own copy (copies
    // share the text pool), so the scene's selection is never changed behind its back.
    virtual const CIdxRead& AdvTable() = 0;
    virtual const CIdxRead& BgTable() = 0;
    virtual const CIdxRead& FaceTable() = 0;
    virtual const CIdxRead& SoundTable() = 0;
    virtual const CIdxRead& BaseTable() = 0;
    // The program's folder, ending in a separator; table values are appended to it.
    virtual const std::string& Folder() = 0;
    // The scene flags (advflag::k...).
    virtual uint32_t Flags() = 0;
    // A game setting by id (an unknown id reads 0).
    virtual uint32_t Setting(uint32_t id) = 0;
    // The game's music channel and sound client; null when the scene has none.
    virtual SoundChannel* Bgm() = 0;
    virtual CDS* Sound() = 0;
    // 0 while skipping or with the screen-effect setting off, else ms.
    virtual uint32_t ScaleTime(uint32_t ms) = 0;
    // A hidden full-screen plane of one ARGB colour above everything (the fades and flashes);
    // closed by the caller with CGMan::CloseGObj. Null on failure.
    virtual void* CreateScreenRect(uint32_t argb) = 0;
    // Leaves the scene for another task (mode 1 replaces the stack).
    virtual void RequestTask(uint32_t taskId, uint32_t mode, uint32_t param) = 0;
    // The scene's live elements; new handles are appended here.
    virtual AdvElementList& Elements() = 0;
};

// The host of scene, or the null host when none is bound.
AdvHost& HostOf(const AdvScene* scene);

// Binds scene to host while the binding lives (a later binding of the same scene replaces it
// until it ends). The scene itself may be null (tests of single elements).
class AdvHostBinding {
  public:
    AdvHostBinding(const AdvScene* scene, AdvHost* host);
    ~AdvHostBinding();
    AdvHostBinding(const AdvHostBinding&) = delete;
    AdvHostBinding& operator=(const AdvHostBinding&) = delete;

  private:
    const AdvScene* scene_;
    AdvHost* host_;
};

// A hidden plane of argb covering the manager's whole back buffer, at priority 0xFFFF0000: what
// AdvHost::CreateScreenRect gives. Null when the manager has no device or the object fails.
void* CreateColourPlane(const CGMan& gman, uint32_t argb);

// Whether a window message's 32-bit wParam names object: the 2D library posts an object's
// address, and the elements' message slot carries its low 32 bits.
bool IsObjectMessage(const void* object, uint32_t wParam);

}  // namespace kivo::game
