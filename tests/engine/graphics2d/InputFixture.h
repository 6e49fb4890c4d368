// A manager whose objects include test panels: a top-level object that holds a button list
// and answers hit tests through its buttons' current images, as button sets and scroll bars do.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics2d/input/CGButtonList.h"
#include "engine/graphics2d/picture/CGTexPicture.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace input_test {

using gman_test::Bytes;
using Msg = std::array<intptr_t, 3>;
using Msgs = std::vector<Msg>;

// Pictures by name, each opened as a fresh texture picture.
class PictureSource : public GObjImageSource {
  public:
    // The device pointer is kept without AddRef, so the source must not be used after the device
    // is released.
    PictureSource(IDirect3DDevice9* device, int w, int h) : device_(device), size_{w, h} {}
    void Add(const std::string& name, const Bytes& bytes) { files_[name] = bytes; }
    CGTexObj* Open(const char* name) override {
        // An unknown name and a picture that fails to load both give null. On success the caller
        // gets a new object of which the source keeps no pointer.
        auto it = files_.find(name);
        if (it == files_.end()) return nullptr;
        auto* p = new CGTexPicture(device_, size_);
        if (p->Load(gman_test::ToCMem(it->second), name, 1) != 0) {
            delete p;
            return nullptr;
        }
        return p;
    }

  private:
    IDirect3DDevice9* device_;
    int size_[2];
    std::map<std::string, Bytes> files_;
};

// Has no picture of its own: whatever can be hit belongs to the buttons in its list.
class TestPanel : public CGTexObj {
  public:
    TestPanel(IDirect3DDevice9* device, const int size[2]) : CGTexObj(device, size), list(this) {
        // Set by hand because no Load ever runs for a panel.
        flags_ |= gobj::kLoaded | gobj::kClickable;
    }
    CGButtonList list;

    CGObj* HitTest(const POINT* p, int* code) override {
        *code = 0;
        // The first hit in the order of Buttons() wins, and the result is the button's image, not
        // the panel. Current() is used unchecked, so each button in the list needs a current
        // image.
        for (const auto& [id, b] : list.Buttons()) {
            CGTexObj* image = b->Current();
            if (image->GetState(gobj::kHidden)) continue;
            if (CGObj* hit = image->HitTest(p, code)) return hit;
        }
        return nullptr;
    }
    uint32_t GetType() override { return 0x7F; }
    CGTexObj* Clone() override { return nullptr; }
    uint32_t RestorePixels() override { return 0; }
};

// Adds no state; it only makes SetGObjToList public so that NewPanel can call it.
class TestMan : public CGMan {
  public:
    using CGMan::SetGObjToList;
};

// Clickable 40 x 20 pictures for the states of a button.
inline Bytes ButtonPicture(uint32_t priority = 0) {
    return gman_test::MakePicture(
        "T32 ", 40, 20, {{0, 0, 40, 20}}, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }, 0x100,
        priority);
}

class InputFixture : public gman_test::GManFixture {
  protected:
    void SetUp() override {
        Start();
        // Replaces the plain manager that Start made. The new one is constructed before the
        // assignment destroys the old one, so both exist for a moment; Init runs when only the new
        // one is left.
        man_ = std::make_unique<TestMan>();
        ASSERT_EQ(man_->Init(window_, device_, 0, nullptr, false), 0);
        SetFocus(window_);
        // All seven names share the same picture bytes, but the a names cover four files, the c
        // names two and b just one, so tests can also ask for pictures that are absent.
        source_ = std::make_unique<PictureSource>(device_, 640, 480);
        for (const char* n : {"a.tpc", "af.tpc", "al.tpc", "ab.tpc", "b.tpc", "c.tpc", "cf.tpc"})
            source_->Add(n, ButtonPicture());
    }
    // The manager goes first, while the source and the device still exist. The reset in the base
    // TearDown then finds man_ empty and does nothing.
    void TearDown() override {
        man_.reset();
        source_.reset();
        GManFixture::TearDown();
    }

    TestPanel* NewPanel() {
        const int size[2] = {640, 480};
        auto* panel = new TestPanel(device_, size);
        // The downcast holds only because SetUp put a TestMan into man_; a test that stores
        // another manager there must not call this.
        static_cast<TestMan*>(man_.get())->SetGObjToList(panel);
        return panel;
    }

    // A button of the panel whose images stand at (x, y).
    CGButton* AddButton(TestPanel* panel, int32_t id, uint32_t flags, const char* name, float x,
                        float y) {
        CGButton* b = panel->list.CreateButton(new CGButtonHandler, id, flags, name, source_.get());
        if (!b) return nullptr;
        // A button may lack some of its four images, and those slots are skipped. The others all
        // move to the same place, so a change of state does not shift the button.
        for (int i = 0; i < 4; ++i) {
            if (CGTexObj* image = b->Image(i)) {
                image->SetOwner(panel);
                image->Move(x, y, 0x10000, 1);
            }
        }
        return b;
    }

    // These helpers call static functions of CGMan, so they need no manager pointer. Up passes 0
    // for the keys because the left button is no longer held when its release is reported.
    static void Move(int x, int y, UINT keys = 0) { CGMan::OnMouseMove(keys, POINT{x, y}); }
    static void Down(int x, int y) { CGMan::OnLButtonDown(MK_LBUTTON, POINT{x, y}); }
    static void Up(int x, int y) { CGMan::OnLButtonUp(0, POINT{x, y}); }

    // (message, wParam, lParam) of the posted messages so far.
    std::vector<std::array<intptr_t, 3>> Posted() {
        // Empties the queue through TakeMessages, so each call reports only new messages. Time and
        // pointer position are dropped, which lets tests compare the triples exactly.
        std::vector<std::array<intptr_t, 3>> out;
        for (const MSG& m : TakeMessages())
            out.push_back({static_cast<intptr_t>(m.message), static_cast<intptr_t>(m.wParam),
                           static_cast<intptr_t>(m.lParam)});
        return out;
    }

    std::unique_ptr<PictureSource> source_;
};

}  // namespace input_test
