#include "game/adv/AdvSceneContext.h"

#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvScene.h"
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
        scene_.CreateElement<Adv_ClickMarker>()->SetVisible(visible);
    }
    void MarkerShow(bool show, bool instant) override {
        scene_.CreateElement<Adv_ClickMarker>()->Show(show, instant);
    }
    void MarkerSetRevealing(bool revealing) override {
        scene_.CreateElement<Adv_ClickMarker>()->SetRevealing(revealing);
    }
    void StartClickWait() override { scene_.CreateElement<Adv_ClickWait>(); }

  private:
    AdvScene& scene_;
};

}  // namespace

AdvSceneContextInstall::AdvSceneContextInstall(AdvScene& scene)
    : context_(std::make_unique<SceneMessageContext>(scene)) {
    SetAdvMessageContext(context_.get());
}

AdvSceneContextInstall::~AdvSceneContextInstall() {
    if (GetAdvMessageContext() == context_.get()) SetAdvMessageContext(nullptr);
}

}  // namespace kivo::game
