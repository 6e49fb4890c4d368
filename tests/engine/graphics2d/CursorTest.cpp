// The drawn cursor on the recording device and a headless window: one shared cursor for every
// CD3DCursor, the client-area rule, the hand-over to the system cursor and replacing the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace {

using namespace gman_test;

class CursorTest : public GManFixture {
  protected:
    std::string WritePicture(const char* name, uint32_t side) {
        const std::string path = "/tmp/cursor_test_" + std::to_string(::getpid()) + "_" + name;
        const Bytes bytes = SolidPicture(side, side, 0xFFFF0000);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const auto& f : files_) std::remove(f.c_str());
        GManFixture::TearDown();
    }
    // The cursor's draws in one Render of the cursor inside a scene.
    std::vector<std::string> CursorDraws(CD3DCursor& cursor) {
        control_->ClearCallLog();
        device_->BeginScene();
        cursor.Render();
        device_->EndScene();
        return Draws(control_->CallLog());
    }
    // The system pointer's display count now (0 or more: shown).
    static int SystemCount() {
        ShowCursor(TRUE);
        return ShowCursor(FALSE);
    }
    std::vector<std::string> files_;
};

TEST_F(CursorTest, SharedCursorFollowsTheClientArea) {
    Start();
    CD3DCursor first;
    {
        CD3DCursor second;
        EXPECT_EQ(second.SetCursor(nullptr, device_, "x"), CD3DCursor::kBadArgument);
        EXPECT_EQ(second.SetCursor(window_, nullptr, "x"), CD3DCursor::kBadArgument);
        EXPECT_NE(second.SetCursor(window_, device_, "/no/such/cursor.tpc"), 0);
        ASSERT_EQ(second.SetCursor(window_, device_, WritePicture("a.tpc", 8).c_str()), 0);
        EXPECT_EQ(CD3DCursor::State(), CD3DCursor::kLoaded | CD3DCursor::kShown | CD3DCursor::kDrawn);
    }
    // The first cursor draws what the second one loaded; outside the client area nothing.
    EXPECT_TRUE(CursorDraws(first).empty());
    first.SetCursorPos(POINT{100, 50});
    EXPECT_TRUE(CD3DCursor::State() & CD3DCursor::kInside);
    EXPECT_LT(SystemCount(), 0);
    EXPECT_EQ(CursorDraws(first).size(), 1u);
    float rect[4];
    CD3DCursor::Object()->GetRect(rect, 0);
    EXPECT_EQ(rect[0], 100.0f);
    EXPECT_EQ(rect[1], 50.0f);
    first.SetCursorPos(POINT{640, 10});
    EXPECT_FALSE(CD3DCursor::State() & CD3DCursor::kInside);
    EXPECT_GE(SystemCount(), 0);
    EXPECT_TRUE(CursorDraws(first).empty());
    // Back inside, and a new image keeps the place.
    first.SetCursorPos(POINT{20, 30});
    ASSERT_EQ(first.SetCursor(window_, device_, WritePicture("b.tpc", 16).c_str()), 0);
    CD3DCursor::Object()->GetRect(rect, 0);
    EXPECT_EQ(rect[0], 20.0f);
    EXPECT_EQ(rect[1], 30.0f);
    EXPECT_EQ(rect[2], 36.0f);
}

TEST_F(CursorTest, SystemCursorTakesOverUntilFlippedBack) {
    Start();
    CD3DCursor cursor;
    ASSERT_EQ(cursor.SetCursor(window_, device_, WritePicture("c.tpc", 8).c_str()), 0);
    cursor.SetCursorPos(POINT{10, 10});
    cursor.FilpToGDICursor(TRUE);
    EXPECT_GE(SystemCount(), 0);
    cursor.SetCursorPos(POINT{200, 200});  // not moved while the system cursor is in use
    float rect[4];
    CD3DCursor::Object()->GetRect(rect, 0);
    EXPECT_EQ(rect[0], 10.0f);
    EXPECT_TRUE(CursorDraws(cursor).empty());
    cursor.Show(false);
    EXPECT_LT(SystemCount(), 0);
    cursor.Show(true);
    EXPECT_GE(SystemCount(), 0);
    cursor.FilpToGDICursor(FALSE);
    EXPECT_LT(SystemCount(), 0);
    EXPECT_EQ(CursorDraws(cursor).size(), 1u);
    cursor.Show(false);
    EXPECT_TRUE(CursorDraws(cursor).empty());
}

}  // namespace
