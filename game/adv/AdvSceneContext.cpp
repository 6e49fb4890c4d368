/*
 * Answers the element classes' questions and requests from one AdvScene through two adapters. Both
 * hold just a reference to the scene, so each call sees its present state and the scene must
 * outlive them. AdvSceneContextInstall builds the adapters and publishes them by two routes: the
 * message context as the one current context, the host through a binding tied to the scene's
 * address.
 */
#include "game/adv/AdvSceneContext.h"

#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvScene.h"
#include "game/core/GameFrame.h"
#include "game/screens/Backlog.h"

namespace kivo::game {

namespace {

class SceneMessageContext final : public AdvMessageContext {
  public:
    explicit SceneMessageContext(AdvScene& scene) : scene_(scene) {}

    AdvElementList& Elements() override { return scene_.Elements(); }
    CGMan& GMan() override { return scene_.GMan(); }
    const CIdxRead& AdvTable() override { return scene_.AdvTable(); }
    const CIdxRead& AdvStrTable() override { return scene_.StringTable(); }
    const CIdxRead& FaceTable() override { return scene_.FaceTable(); }
    std::string ProgramFolder() override { return scene_.Folder(); }
    uint32_t Setting(uint32_t id) override { return scene_.Setting(id); }
    bool IsSkipping() override { return scene_.HasFlag(advflag::kSkipping); }
    uint32_t ScaleTime(uint32_t ms) override { return scene_.ScaleTime(ms); }
    void SelectFont(int index) override {
        // A scene without loaded fonts has a null handle, and the request then does nothing.
        if (FontHandle* fonts = scene_.Fonts()) (void)fonts->Select(index);
    }
    void AddHistoryMessage(const std::string& speaker, const std::string& voice,
                           const std::vector<std::string>& lines) override {
        Backlog::AddMessage(scene_.Play().GetBacklog(), speaker, voice, lines);
    }
    void AddHistoryChoice(const std::string& answer) override {
        Backlog::AddChoice(scene_.Play().GetBacklog(), answer);
    }
    void Choose(uint32_t index) override { scene_.Choose(index); }
    void MarkerSetVisible(bool visible) override {
        // Each marker call appends a new Adv_ClickMarker to the scene's list and acts through it.
        // The list owns the element, so no pointer is kept here.
        scene_.CreateElement<Adv_ClickMarker>()->SetVisible(visible);
    }
    void MarkerShow(bool show, bool instant) override {
        scene_.CreateElement<Adv_ClickMarker>()->Show(show, instant);
    }
    void MarkerSetRevealing(bool revealing) override {
        scene_.CreateElement<Adv_ClickMarker>()->SetRevealing(revealing);
    }
    // Creating the element is the whole request; the scene's list owns it from then on.
    void StartClickWait() override { scene_.CreateElement<Adv_ClickWait>(); }

  private:
    AdvScene& scene_;
};

class SceneHost final : public AdvHost {
  public:
    explicit SceneHost(AdvScene& scene) : scene_(scene) {}

    CGMan& GMan() override { return scene_.GMan(); }
    const CIdxRead& AdvTable() override { return scene_.AdvTable(); }
    const CIdxRead& BgTable() override { return scene_.BgTable(); }
    const CIdxRead& FaceTable() override { return scene_.FaceTable(); }
    const CIdxRead& SoundTable() override { return scene_.SoundTable(); }
    const CIdxRead& BaseTable() override {
        // Without a frame the answer is this host's own empty table, so callers get a valid
        // reference in both cases.
        return scene_.Frame() != nullptr ? scene_.Frame()->GetBaseTbl() : empty_;
    }
    const std::string& Folder() override { return scene_.Folder(); }
    uint32_t Flags() override { return scene_.Flags(); }
    uint32_t Setting(uint32_t id) override { return scene_.Setting(id); }
    SoundChannel* Bgm() override { return scene_.Bgm(); }
    CDS* Sound() override { return scene_.Sound(); }
    uint32_t ScaleTime(uint32_t ms) override { return scene_.ScaleTime(ms); }
    void* CreateScreenRect(uint32_t argb) override { return scene_.CreateScreenRect(argb); }
    void RequestTask(uint32_t taskId, uint32_t mode, uint32_t param) override {
        scene_.RequestTask(taskId, mode, param);
    }
    AdvElementList& Elements() override { return scene_.Elements(); }

  private:
    AdvScene& scene_;
    CIdxRead empty_;
};

}  // namespace

// Members are built in their declared order, and binding_ has to come after host_ because it takes
// the raw host pointer. Destruction runs in reverse, so the binding goes before the host it points
// to.
AdvSceneContextInstall::AdvSceneContextInstall(AdvScene& scene)
    : context_(std::make_unique<SceneMessageContext>(scene)),
      host_(std::make_unique<SceneHost>(scene)),
      binding_(std::make_unique<AdvHostBinding>(&scene, host_.get())) {
    SetAdvMessageContext(context_.get());
}

AdvSceneContextInstall::~AdvSceneContextInstall() {
    // Another install may have replaced the current context since; the comparison leaves that one
    // in place. The pointer is cleared here because context_ is freed as soon as this body ends.
    if (GetAdvMessageContext() == context_.get()) SetAdvMessageContext(nullptr);
}

}  // namespace kivo::game
