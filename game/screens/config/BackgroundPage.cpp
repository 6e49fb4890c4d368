// The configuration screen's background: its pictures, the tabs, OK and Cancel. The buttons are
// the manager's; the page only shows its sets.
#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/config/GeneralSettingsPage.h"

namespace kivo::game::zu_config {

namespace {

class BackgroundPage : public CfgPage {
  public:
    explicit BackgroundPage(CfgManagerHolder* holder) : CfgPage(holder) {
        try {
            LoadPage(sets_, kBackgroundPage, true);
        } catch (...) {
            // When a constructor throws, the object's destructor does not run, so the sets loaded
            // up to that point are released here before the exception goes on.
            for (IRat* set : sets_) set->Release();
            throw;
        }
    }
    ~BackgroundPage() override {
        for (IRat* set : sets_) set->Release();
    }
    // The page draws nothing itself; showing, hiding and locking are passed on to the sets it
    // holds.
    bool IsShown() override { return SetsShown(sets_); }
    void Show(bool show, bool immediate) override { ShowSets(sets_, show, immediate); }
    void LockInput(bool lock) override {
        for (IRat* set : sets_) set->LockInput(lock ? 1 : 0);
    }
    bool HasObject(void* handle) override {
        for (IRat* set : sets_)
            if (set->GetHandle() == handle) return true;
        return false;
    }

  private:
    std::vector<IRat*> sets_;
};

CfgPage* CreateBackgroundPage(CfgManagerHolder* holder) { return new BackgroundPage(holder); }

// Runs during static initialisation, so the page can be created by name without other code naming
// its class.
const bool kBackgroundRegistered = RegisterCfgPage(kBackgroundPage, CreateBackgroundPage);

}  // namespace

// A call from another file also makes the linker keep this object file when it comes from a static
// library; otherwise the registration above could be dropped.
bool BackgroundPageLinked() {
    return kBackgroundRegistered || FindCfgPageCreator(MakeStrID(kBackgroundPage));
}

}  // namespace kivo::game::zu_config
