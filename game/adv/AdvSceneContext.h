// The scene as the element classes see it: the AdvMessageContext (message, window and choice
// elements) and the AdvHost (the other elements) that a running AdvScene installs for its
// lifetime and removes when it goes, answering from the scene's list, manager, tables, settings,
// fonts, sound and play state.
#pragma once

#include <memory>

#include "game/adv/AdvHost.h"
#include "game/adv/AdvMessageContext.h"

namespace kivo::game {

class AdvScene;

// Installs a context over scene; destroying the result removes it again (when still installed).
class AdvSceneContextInstall {
  public:
    explicit AdvSceneContextInstall(AdvScene& scene);
    ~AdvSceneContextInstall();
    AdvSceneContextInstall(const AdvSceneContextInstall&) = delete;
    AdvSceneContextInstall& operator=(const AdvSceneContextInstall&) = delete;

  private:
    std::unique_ptr<AdvMessageContext> context_;
    std::unique_ptr<AdvHost> host_;
    std::unique_ptr<AdvHostBinding> binding_;
};

}  // namespace kivo::game
