// The configuration screen's pages: the abstract page every page derives from, the holder through
// which pages reach their manager, and the process-wide registry of page creators. Pages are
// created by name from the page table; each concrete page registers its creator from a static
// initialiser, before the main routine runs.
#pragma once

#include <cstdint>
#include <vector>

struct IDirect3DDevice9;
class IRat;

namespace kivo::game::zu_config {

class CfgManager;

// A heap cell with the manager's address: pages keep the cell, not the manager, so the manager
// can be replaced while pages exist.
struct CfgManagerHolder {
    CfgManager* manager = nullptr;
};

class CfgPage {
  public:
    explicit CfgPage(CfgManagerHolder* holder) : holder_(holder) {}
    virtual ~CfgPage() = default;
    CfgPage(const CfgPage&) = delete;
    CfgPage& operator=(const CfgPage&) = delete;

    // Whether any of the page's objects is visible.
    virtual bool IsShown() = 0;
    // immediate: no opening or closing animation.
    virtual void Show(bool show, bool immediate) = 0;
    virtual void LockInput(bool lock) = 0;
    // Whether the 2D object handle belongs to this page.
    virtual bool HasObject(void* handle) = 0;
    // Reads the controls' states from the manager's edited settings again.
    virtual void Refresh(bool /*rebuild*/) {}
    virtual int32_t ValidateDevice(IDirect3DDevice9* /*device*/) { return 0; }
    virtual int32_t InvalidateDevice() { return 0; }
    virtual int32_t Update(float /*seconds*/) { return 0; }
    virtual int32_t Render() { return 0; }
    // The answer of the question this page asked (1 yes, 2 no).
    virtual void OnDialogResult(uint32_t /*answer*/) {}
    // Each answers true when the page handled the event; the manager then stops offering it.
    // The message words are pointer-wide: notifications carry object handles.
    virtual bool OnUser(uint32_t /*msg*/, uintptr_t /*wParam*/, uintptr_t /*lParam*/) { return false; }
    virtual bool OnMouseWheel(uint32_t /*keys*/, int16_t /*delta*/, uint32_t /*x*/, uint32_t /*y*/) {
        return false;
    }
    virtual bool OnKeyDown(uint32_t /*key*/, uint32_t /*lParam*/) { return false; }

    // Loads the button sets the page table lists under section into the manager's 2D objects,
    // appending their interfaces to out (the caller releases them); the section's "DISABLE" set
    // comes last unless noDisable. Throws std::runtime_error when the file-name format is missing
    // or a set cannot be loaded (sets loaded before stay in out).
    void LoadPage(std::vector<IRat*>& out, const char* section, bool noDisable);

  protected:
    CfgManagerHolder* holder_;
};

// Allocates and constructs a page; null when it cannot.
using CfgPageCreator = CfgPage* (*)(CfgManagerHolder* holder);

// Registers creator under MakeStrID(name); true when inserted. A name already registered keeps
// its first creator.
bool RegisterCfgPage(const char* name, CfgPageCreator creator);
// The creator registered under the page id, or null.
CfgPageCreator FindCfgPageCreator(uint32_t pageId);

// The page names the game registers, and so their ids; ascending id order is the order in which
// the manager visits its pages.
inline constexpr const char* kBackgroundPage = "Background";
inline constexpr const char* kGeneralPage = "GeneralSettings";
inline constexpr const char* kVideoPage = "VideoSettings";
inline constexpr const char* kResolutionTesterPage = "ResolutionTester";

}  // namespace kivo::game::zu_config
