// The manager and the object base on the recording device: draw order, opening, effects,
// placement and rounding, batched drawing as the device sees it, hit tests and device resets.
#include "engine/graphics2d/manager/CGMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "GManFixture.h"
#include "engine/graphics2d/manager/CGManRegistry.h"
#include "engine/graphics2d/picture/CGTexPicture.h"

using gman_test::Bytes;
using gman_test::GManFixture;
using gman_test::MakePicture;
using gman_test::SolidPicture;
using gman_test::ToCMem;

namespace {

using CGManTest = GManFixture;

// Only whole lines match, arguments included, so the same call made with other values is not
// counted.
int Count(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// The priority travels inside the picture's bytes, as the last argument of MakePicture. The test
// reads the order back through EnumGObj, which answers null past the last object.
TEST_F(CGManTest, DrawOrderIsPriorityThenAddress) {
    Start();
    std::vector<void*> opened;
    for (uint32_t priority : {5u, 0u, 5u, 0xFFFFFFFFu, 5u}) {
        opened.push_back(Open(MakePicture("T32 ", 4, 4, {{0, 0, 4, 4}},
                                          [](uint32_t, uint32_t) { return 0xFF000000u; }, 0,
                                          priority)));
    }
    // The expected order is computed from the handles themselves, since the three objects of
    // priority 5 are ranked by wherever they happened to be allocated.
    std::vector<void*> expected = opened;
    std::sort(expected.begin(), expected.end(), [this](void* a, void* b) {
        const uint32_t pa = man_->GetPriority(a), pb = man_->GetPriority(b);
        return pa != pb ? pa < pb : a < b;
    });
    // Walks the list from index 0 until the null that marks its end.
    auto order = [this] {
        std::vector<void*> out;
        for (unsigned i = 0; void* h = man_->EnumGObj(i); ++i) out.push_back(h);
        return out;
    };
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(man_->GetPriority(expected.back()), 0xFFFFFFFFu);  // compared unsigned
    // Setting the priority an object already has succeeds and must not move it among its equals.
    EXPECT_EQ(man_->SetPriority(opened[2], 5), 1);
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(man_->SetPriority(opened[1], 7), 1);
    // The object of priority 0 was first. At 7 it passes the three objects of priority 5, which
    // now fill places 0 to 2, and stays below 0xFFFFFFFF, so it lands at index 3.
    EXPECT_EQ(order()[3], opened[1]);
    man_->CloseGObj(opened[1]);
    // A closed handle is simply no longer found: the type query and the priority setter both
    // answer 0.
    EXPECT_EQ(man_->GetType(opened[1]), 0u);
    EXPECT_EQ(man_->SetPriority(opened[1], 1), 0);
}

// Each refused open returns null and leaves its reason in GetLastError, so the code has to be read
// before the next call on the same manager.
TEST_F(CGManTest, OpeningReportsThroughTheLastError) {
    Start();
    EXPECT_EQ(man_->OpenGObj("", 1), nullptr);
    EXPECT_EQ(man_->GetLastError(), 0x410D0201u);
    EXPECT_EQ(man_->OpenGObj("no-such-file.tpc", 1), nullptr);
    // Only the bits in the mask are compared; the others are left open here, while the empty name
    // above has one exact code.
    EXPECT_EQ(man_->GetLastError() & 0x010D0200u, 0x010D0200u);
    // The data stays a complete picture apart from its first four bytes, so the refusal can only
    // come from the unknown tag.
    Bytes unknown = SolidPicture(4, 4);
    std::memcpy(unknown.data(), "XYZW", 4);
    EXPECT_EQ(man_->OpenGObjFromCMem(nullptr, ToCMem(unknown), 1), nullptr);
    EXPECT_EQ(man_->GetLastError(), 0x410D0302u);
    // Kinds reject data they cannot read; the manager adds its own bits.
    Bytes truncated = SolidPicture(4, 4);
    truncated.resize(40);
    EXPECT_EQ(man_->OpenGObjFromCMem(nullptr, ToCMem(truncated), 1), nullptr);
    EXPECT_EQ(man_->GetLastError(), 0xFFFFFFFFu);
    // None of the failed opens may leave a half-made object in the list.
    EXPECT_EQ(man_->EnumGObj(0), nullptr);

    // A manager that was never initialised refuses to open anything, with a code of its own.
    CGMan idle;
    EXPECT_EQ(idle.OpenGObj("x", 1), nullptr);
    EXPECT_EQ(idle.GetLastError(), 0xF1FFFFF7u);
    // Init answers its errors directly: a second call on a running manager, a null window and a
    // null device each have their own code. The casts are needed because these values have the top
    // bit set and the result is signed.
    EXPECT_EQ(man_->Init(window_, device_, 0, nullptr, false), static_cast<int32_t>(0xF10D0000));
    EXPECT_EQ(idle.Init(nullptr, device_, 0, nullptr, false), static_cast<int32_t>(0xF10D0001));
    EXPECT_EQ(idle.Init(window_, nullptr, 0, nullptr, false), static_cast<int32_t>(0xF10D0002));
}

// An Init that fails at its vertex buffer keeps the device it was given, but the manager stays
// uninitialised: none of the creating members makes an object on it.
TEST_F(CGManTest, AManagerWhoseInitFailedCreatesNothing) {
    Start();
    CGMan failed;
    // 2^27 vertices of 32 bytes is a buffer of 2^32 bytes, which no device creates.
    ASSERT_EQ(failed.Init(window_, device_, 1u << 27, nullptr, false), 0x510D0003);
    // Each creating member is kept as a callable, so that the result, the last error and the empty
    // list are checked right after that one call. The error is the one an uninitialised manager
    // gives, although this manager holds a device.
    const struct {
        const char* what;
        std::function<void*()> create;
    } cases[] = {
        {"primitive", [&] { return failed.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFFFFFFFF); }},
        {"text", [&] { return failed.CreateTextObj("abc", 0, 0, 0); }},
        {"picture", [&] { return failed.OpenGObjFromCMem(nullptr, ToCMem(SolidPicture(4, 4)), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.create(), nullptr);
        EXPECT_EQ(failed.GetLastError(), 0xF1FFFFF7u);
        EXPECT_EQ(failed.EnumGObj(0), nullptr);
    }
}

// The primitive and animation queries answer 0 on success and 0xF1FFFFFF for a handle of another
// kind or none, leaving the outputs untouched.
TEST_F(CGManTest, PrimeInfoAndPlayAnswerTheManagerCodes) {
    Start();
    void* picture = Open(SolidPicture(4, 4));
    void* prime = man_->CreatePrimeObj(3, D3DPT_TRIANGLELIST, 0xFFFFFFFF);
    ASSERT_NE(prime, nullptr);
    // A primitive is no animation, so Play refuses it with the same code as a picture or an
    // unknown handle; only GetPrimeInfo tells the three rows apart.
    const struct {
        const char* what;
        void* handle;
        uint32_t info, play;
    } cases[] = {
        {"primitive", prime, 0, 0xF1FFFFFF},
        {"picture", picture, 0xF1FFFFFF, 0xF1FFFFFF},
        {"unknown", reinterpret_cast<void*>(0x10), 0xF1FFFFFF, 0xF1FFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 77 is a marker that no successful call here would write. After a refusal both outputs
        // must still hold it; after a success they hold the 3 and the triangle list given at
        // creation.
        unsigned n = 77;
        D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(77);
        EXPECT_EQ(man_->GetPrimeInfo(c.handle, &n, &type), c.info);
        EXPECT_EQ(n, c.info == 0 ? 3u : 77u);
        EXPECT_EQ(type, c.info == 0 ? D3DPT_TRIANGLELIST : static_cast<D3DPRIMITIVETYPE>(77));
        EXPECT_EQ(man_->Play(c.handle), c.play);
    }
}

// The table pins how an effect number becomes an internal kind, a start and target level, and
// state bits. Bit 0x10 marks a running effect, 0x20 a colour that is held, and 0x1 a hidden
// object.
TEST_F(CGManTest, SetEffectMapsThePublicNumbers) {
    struct Case {
        uint32_t effect;
        uint32_t result, kind;
        uint8_t start, target;
        uint32_t flagsSet, flagsClear;
    };
    // The call passes alpha 0x80 and a count of 3. Effects 1 and 2 therefore run between 0 and
    // 0x80, the object's own alpha, while 3 to 6 use the full 0 to 255. Effect 8 gets the target 2
    // * 3 = 6 and effect 9 gets 2 * 3 - 1 = 5. Effect 7 takes hold at once, with 0x20 set and 0x10
    // clear. From 10 on the number is refused and neither bit is set.
    const Case cases[] = {
        {1, 0, 0x1000000, 0, 0x80, 0x10, 0x1},
        {2, 0, 0x1000000, 0x80, 0, 0x10, 0x1},
        {3, 0, 0x2000000, 0, 255, 0x10, 0x1},
        {4, 0, 0x2000000, 255, 0, 0x10, 0x1},
        {5, 0, 0x3000000, 0, 255, 0x10, 0x1},
        {6, 0, 0x3000000, 255, 0, 0x10, 0x1},
        {7, 0, 7, 0, 0, 0x20, 0x10},
        {8, 0, 8, 0, 6, 0x10, 0},
        {9, 0, 9, 0, 5, 0x10, 0},
        {10, 0xF1FFFFFF, 0, 0, 0, 0, 0x30},
        {0x1234, 0xF1FFFFFF, 0, 0, 0, 0, 0x30},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        void* h = Open(SolidPicture(8, 8));
        man_->SetDiffuseColor(h, 0x80FFFFFF);
        EXPECT_EQ(man_->SetEffect(h, static_cast<GOBJ_EFFECT>(c.effect), 500, 0x00FF0000, 3), c.result);
        // GetState returns the state masked by its second argument, so equality with the mask
        // means that every bit of it is set. For the refused rows the mask is 0 and the check
        // holds trivially.
        EXPECT_EQ(man_->GetState(h, c.flagsSet), c.flagsSet);
        EXPECT_EQ(man_->GetState(h, c.flagsClear), 0u);
        if (c.result == 0) {
            const GObjEffect* e = Obj(h)->GetEffect();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->kind, c.kind);
            // Kind 7 has no course to run, so its levels and duration are not compared.
            if (c.kind != 7) {
                EXPECT_EQ(e->start, c.start);
                EXPECT_EQ(e->target, c.target);
                EXPECT_EQ(e->duration, 500);
            }
        }
        man_->CloseGObj(h);
    }
    // Stop deletes the record; an unknown handle is refused.
    void* h = Open(SolidPicture(8, 8));
    man_->SetEffect(h, GOBJ_EFFECT_FADEIN, 100, 0, 0);
    EXPECT_EQ(man_->SetEffect(h, GOBJ_EFFECT_NONE, 0, 0, 0), 0u);
    EXPECT_EQ(Obj(h)->GetEffect(), nullptr);
    EXPECT_EQ(man_->SetEffect(reinterpret_cast<void*>(0x10), GOBJ_EFFECT_FADEIN, 1, 0, 0), 0xF1FFFFFFu);
}

// One update advances an effect by 67 ms at most, so a stalled frame cannot skip the whole fade.
// Updates of 1000 ms therefore walk through every level, and the sixth one ends the effect.
TEST_F(CGManTest, FadeOutStepsAtMost67MsAndEndsHidden) {
    Start();
    void* h = Open(SolidPicture(8, 8));
    man_->SetDiffuseColor(h, 0x80FFFFFF);
    // Empties the message queue, so that whatever is found later was sent by the effect.
    TakeMessages();
    ASSERT_EQ(man_->SetEffect(h, GOBJ_EFFECT_FADEOUT, 400, 0, 0), 0u);
    // 0x80 + (0 - 0x80) * elapsed / 400, truncated towards zero.
    const uint8_t levels[] = {107, 86, 64, 43, 21};
    for (uint8_t level : levels) {
        man_->UpdateObjects(1000);
        ASSERT_NE(Obj(h)->GetEffect(), nullptr);
        // The level sits in the top byte, above the untouched white of the diffuse colour.
        // UpdateObjects also writes it to the vertices, so no Render is needed to see it.
        EXPECT_EQ(Obj(h)->GetEffect()->current, (static_cast<uint32_t>(level) << 24) | 0xFFFFFFu);
        EXPECT_EQ(Obj(h)->Piece(0)->vertices[0].diffuse >> 24, level);
        EXPECT_EQ(man_->IsShow(h), 1);
    }
    EXPECT_TRUE(TakeMessages().empty());
    man_->UpdateObjects(1000);  // 6 x 67 = 402 >= 400
    // At its end the fade hides the object, deletes its record and posts exactly one message, with
    // the handle in wParam.
    EXPECT_EQ(man_->IsShow(h), 0);
    EXPECT_EQ(Obj(h)->GetEffect(), nullptr);
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, 0x4845u);
    EXPECT_EQ(messages[0].wParam, reinterpret_cast<WPARAM>(h));
    EXPECT_EQ(messages[0].lParam, 0);
}

// Each row runs an effect up to one step before its end, where bit 0x10 must still be set, and
// then takes the last step. What remains is the visibility, bit 0x20 for a held colour, and the
// end message.
TEST_F(CGManTest, EffectStepsEndAsTheirKindSays) {
    Start();
    struct Case {
        const char* name;
        GOBJ_EFFECT effect;
        uint32_t durationMs, stepMs;
        int steps;           // steps until the end message
        bool shown, held;    // after the end
        uint32_t extraFlags;  // set on the object first
        bool message;
    };
    // The step counts follow from duration and step: 100 ms in steps of 50 or 60 takes 2, since 60
    // < 100 <= 120. A duration of 0 is over after 1 ms. The step of 0x80000000 would be negative
    // as a signed number, yet counts as 67 ms, and 2 * 67 = 134 just completes the last row. Flag
    // 0x8000 suppresses the end message.
    const Case cases[] = {
        {"fade in, record deleted", GOBJ_EFFECT_FADEIN, 100, 50, 2, true, false, 0, true},
        {"duration 0 acts as 1", GOBJ_EFFECT_FADEIN, 0, 1, 1, true, false, 0, true},
        {"no end message", GOBJ_EFFECT_FADEIN, 100, 50, 2, true, false, 0x8000, false},
        {"blend to colour held", GOBJ_EFFECT_TO_COLOR, 100, 60, 2, true, true, 0, true},
        {"blend back not held", GOBJ_EFFECT_FROM_COLOR, 100, 60, 2, true, false, 0, true},
        {"huge steps count as 67 ms", GOBJ_EFFECT_ADD_IN, 134, 0x80000000u, 2, true, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* h = Open(SolidPicture(8, 8));
        // The flags must be on the object before the effect runs to its end, since they decide
        // whether the message is posted.
        Obj(h)->SetState(c.extraFlags);
        TakeMessages();
        ASSERT_EQ(man_->SetEffect(h, c.effect, c.durationMs, 0x00204080, 0), 0u);
        for (int i = 0; i < c.steps - 1; ++i) {
            man_->UpdateObjects(c.stepMs);
            EXPECT_EQ(man_->GetState(h, 0x10), 0x10u) << "step " << i;
        }
        man_->UpdateObjects(c.stepMs);
        EXPECT_EQ(man_->GetState(h, 0x10), 0u);
        EXPECT_EQ(man_->IsShow(h), c.shown ? 1 : 0);
        EXPECT_EQ(man_->GetState(h, 0x20), c.held ? 0x20u : 0u);
        EXPECT_EQ(TakeMessages().size(), c.message ? 1u : 0u);
        man_->CloseGObj(h);
    }
}

// A flash of count n runs its level from 0 to 2n. Even levels show the flash colour and odd ones
// 0xFF000000, so three flashes give six changes after the first colour.
TEST_F(CGManTest, FlashTogglesOncePerStepAndEndsOnThePicture) {
    Start();
    void* h = Open(SolidPicture(8, 8));
    TakeMessages();
    ASSERT_EQ(man_->SetEffect(h, GOBJ_EFFECT_FLASH, 600, 0x12345678, 3), 0u);
    EXPECT_EQ(Obj(h)->GetEffect()->target, 6);
    // The top byte of the colour passed in is dropped: 0x12345678 is stored as 0x00345678.
    EXPECT_EQ(Obj(h)->GetEffect()->current, 0x00345678u);
    DWORD op = 0, a1 = 0, a2 = 0;
    man_->GetColorOp(h, &op, &a1, &a2);
    EXPECT_EQ(op, 18u);
    // The list starts with the colour set by SetEffect itself, before any step; the loop then adds
    // a colour only when it differs from the last one.
    std::vector<uint32_t> colours{Obj(h)->GetEffect()->current};
    int steps = 0;
    // The limit of 100 turns a flash that never ends into a failed check instead of a hanging
    // test.
    while (man_->GetState(h, 0x10) && steps < 100) {
        man_->UpdateObjects(1000);  // a long frame still toggles at most once
        ++steps;
        // The record is read after the last step too, so the loop relies on a flash leaving one in
        // place when it ends, unlike a fade. The kind is tested so that a record which is no
        // longer a flash adds no colour.
        const GObjEffect* e = Obj(h)->GetEffect();
        if (e->kind == 8 && (colours.empty() || colours.back() != e->current))
            colours.push_back(e->current);
    }
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x00345678u, 0xFF000000u, 0x00345678u, 0xFF000000u, 0x00345678u,
                                              0xFF000000u, 0x00345678u}));
    // The level is elapsed * 6 / 600, truncated. Eight steps make 536 ms and level 5, nine make
    // 603 ms and level 6; reaching the target does not end the effect yet, so there is a tenth
    // step.
    EXPECT_EQ(steps, 10);  // the level reaches 6 after 9 steps of 67 ms, the next one ends it
    EXPECT_EQ(man_->GetState(h, 0x30), 0u);
    EXPECT_EQ(TakeMessages().size(), 1u);
    // The colour operation has to return from 18 to 4 with the end of the flash, or the picture
    // would go on being drawn with the flash's blending.
    man_->GetColorOp(h, &op, &a1, &a2);
    EXPECT_EQ(op, 4u);
    // The picture draws with its own colour again.
    man_->Render();
    EXPECT_EQ(Obj(h)->Piece(0)->vertices[0].diffuse, 0xFFFFFFFFu);
}

// The hidden bit is set directly because Show(h, 0) would also delete the effect, and there would
// be no elapsed time left to compare. The 50 ms steps stay below the limit of 67, so they count in
// full.
TEST_F(CGManTest, HiddenObjectsDoNotAdvanceTheirEffects) {
    Start();
    void* h = Open(SolidPicture(8, 8));
    man_->SetEffect(h, GOBJ_EFFECT_TO_COLOR, 1000, 0xFFFFFF, 0);
    Obj(h)->SetState(0x1);
    man_->UpdateObjects(50);
    EXPECT_EQ(Obj(h)->GetEffect()->elapsed, 0);
    Obj(h)->ResetState(0x1);
    man_->UpdateObjects(50);
    EXPECT_EQ(Obj(h)->GetEffect()->elapsed, 50);
    // Show(false) stops the effect; showing again uses the diffuse colour.
    man_->Show(h, 0);
    EXPECT_EQ(Obj(h)->GetEffect(), nullptr);
    man_->Show(h, 1);
    EXPECT_EQ(Obj(h)->Piece(0)->vertices[0].diffuse, 0xFFFFFFFFu);
}

// Positions are kept for a 640x480 image. Without a placement the image is stretched to the back
// buffer, here by 1024 / 640 = 1.6; with one, the object keeps its size and is only shifted.
TEST_F(CGManTest, PlacementOffsetsAndMovesOnA1024x768BackBuffer) {
    Start(1024, 768);
    struct Case {
        uint32_t placement;
        float dx, dy;
    };
    // The spare room is 1024 - 640 = 384 across and 768 - 480 = 288 down. The low digit of the
    // placement chooses the share for x and the high digit that for y: 1 gives none, 2 half, 4
    // all. So 0x24 yields 384 and 144.
    for (const Case& c : {Case{0x22, 192, 144}, Case{0x44, 384, 288}, Case{0x11, 0, 0},
                          Case{0x24, 384, 144}, Case{0x42, 192, 288}}) {
        SCOPED_TRACE(c.placement);
        void* h = Open(SolidPicture(8, 8));
        float offset[2];
        PlacementOffset(Obj(h), c.placement, offset);
        EXPECT_EQ(offset[0], c.dx);
        EXPECT_EQ(offset[1], c.dy);
        man_->CloseGObj(h);
    }
    void* stretched = Open(SolidPicture(40, 20));
    RECT r{};
    // The last argument of Move and GetRect selects the space: 0 for image coordinates, 1 for
    // client ones. The left edge 100 becomes 160, and the right edge (100 + 40) * 1.6 = 224.
    man_->Move(stretched, 100, 100, 0);
    ASSERT_EQ(man_->GetRect(stretched, &r, 0), 1);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    man_->GetRect(stretched, &r, 1);
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.top, 160);
    EXPECT_EQ(r.right, 224);
    man_->Move(stretched, 160, 160, 1);  // client mode stores the same
    man_->GetRect(stretched, &r, 0);
    EXPECT_EQ(r.left, 100);
    man_->Render();
    EXPECT_FLOAT_EQ(Obj(stretched)->Piece(0)->vertices[0].x, 160.0f);
    EXPECT_FLOAT_EQ(Obj(stretched)->Piece(0)->vertices[3].x, 224.0f);

    void* anchored = Open(SolidPicture(40, 20));
    man_->SetPlacement(anchored, 0x22);
    man_->Move(anchored, 100, 100, 0);
    float stored[4];
    // For an anchored object the stored rectangle already contains the offset: 100 + 192 = 292 and
    // 100 + 144 = 244. Its width stays 40, so the right edge is drawn at 332.
    Obj(anchored)->GetRect(stored, 0);
    EXPECT_EQ(stored[0], 292.0f);
    EXPECT_EQ(stored[1], 244.0f);
    man_->Render();
    EXPECT_FLOAT_EQ(Obj(anchored)->Piece(0)->vertices[0].x, 292.0f);
    EXPECT_FLOAT_EQ(Obj(anchored)->Piece(0)->vertices[3].x, 332.0f);  // unscaled

    // A placement change keeps the image rectangle.
    void* moved = Open(SolidPicture(40, 20));
    man_->Move(moved, 50, 60, 0);
    // The move comes first on purpose: the new placement has to adjust what is stored so that the
    // image position still reads 50, 60.
    man_->SetPlacement(moved, 0x22);
    man_->GetRect(moved, &r, 0);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(man_->GetPlacement(moved), 0x22u);
    // 0x80 is no valid placement and leaves the object with none, rather than with its former
    // 0x22.
    man_->SetPlacement(moved, 0x80);
    EXPECT_EQ(man_->GetPlacement(moved), 0u);

    // The point is converted in place and used again, so the second conversion starts from the
    // client point 160, 160. For the anchored object only the offset is subtracted, giving -32 and
    // 16. Both calls are static and find the object by its handle alone.
    POINT p{100, 100};
    EXPECT_EQ(CGMan::ImageToClient(stretched, &p), 1);
    EXPECT_EQ(p.x, 160);
    EXPECT_EQ(CGMan::ClientToImage(anchored, &p), 1);
    EXPECT_EQ(p.x, 160 - 192);
    EXPECT_EQ(p.y, 160 - 144);
    EXPECT_EQ(CGMan::ClientToImage(reinterpret_cast<void*>(0x20), &p), 0);
}

// At a scale of 2 every odd client coordinate falls on a half, which makes the rounding rule
// visible.
TEST_F(CGManTest, EdgesAndPiecesRoundHalvesToEven) {
    Start(1280, 960);  // scales 2.0
    void* h = Open(SolidPicture(10, 10));
    struct Case {
        long clientX, clientY;
        LONG left, top;
        float vertexX, vertexY;
    };
    // client / 2 gives the stored coordinate; halves go to the even neighbour.
    for (const Case& c : {Case{21, 41, 10, 20, 20, 40}, Case{23, 45, 12, 22, 24, 44},
                          Case{-1, -3, 0, -2, 0, -4}}) {
        SCOPED_TRACE(c.clientX);
        man_->Move(h, c.clientX, c.clientY, 1);
        RECT r{};
        man_->GetRect(h, &r, 0);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        man_->UpdateObjects(1);
        EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, c.vertexX);
        EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].y, c.vertexY);
    }
    POINT p{21, 23};
    CGMan::ClientToImage(h, &p);  // 10.5 and 11.5
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 12);
}

// The back buffer is unscaled here, so the vertices show the object's own matrix. UpdateObjects(1)
// after each change rebuilds them without drawing.
TEST_F(CGManTest, ScaleAndRotateBuildTheMatrix) {
    Start();
    void* h = Open(SolidPicture(20, 10));
    man_->Move(h, 100, 100, 0);
    // The rectangle runs from (100, 100) to (120, 110). Doubled about its centre it reaches 20 to
    // each side and 10 up and down, hence the corner at 90, 95.
    man_->SetScale(h, 2.0f, 2.0f, 0x22, nullptr, nullptr);  // about the centre (110, 105)
    man_->UpdateObjects(1);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, 90.0f);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].y, 95.0f);
    // A hit test maps the client point back through the matrix.
    int code = 0;
    const POINT inside{125, 112};  // outside the unscaled rectangle, inside the scaled one
    // Mapped back, (125, 112) becomes (117.5, 108.5), which lies inside the stored rectangle.
    EXPECT_NE(Obj(h)->HitTest(&inside, &code), nullptr);
    // Switching the transform off must keep the scale, since switching it on again below brings
    // back the same corner.
    man_->EnableTransform(h, 0);
    man_->UpdateObjects(1);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, 100.0f);
    EXPECT_EQ(Obj(h)->HitTest(&inside, &code), nullptr);
    man_->EnableTransform(h, 1);
    man_->UpdateObjects(1);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, 90.0f);

    // A quarter turn about the top-left corner: (x, y) -> (-y, x) around it.
    const D3DXQUATERNION quarter{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    // The scale is undone first so that the rotation is checked alone. The top-right corner lies
    // (20, 0) from the pivot and turns to (0, 20), which is (100, 120).
    man_->SetScale(h, 1.0f, 1.0f, 0, nullptr, nullptr);
    man_->SetRotate(h, &quarter, 0x11, nullptr);
    man_->UpdateObjects(1);
    EXPECT_NEAR(Obj(h)->Piece(0)->vertices[1].x, 100.0f, 1e-4);  // top-right corner
    EXPECT_NEAR(Obj(h)->Piece(0)->vertices[1].y, 120.0f, 1e-4);

    // The global transform applies to every object.
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 5.0f, 0.0f, 0.0f);
    const D3DXQUATERNION none{0.0f, 0.0f, 0.0f, 1.0f};
    man_->SetRotate(h, &none, 0x11, nullptr);
    CGMan::SetTransform(shift);
    man_->UpdateObjects(1);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, 105.0f);
    D3DXMATRIX identity;
    // The global transform belongs to no single manager or object, so the identity is put back
    // before the test ends.
    CGMan::SetTransform(*D3DXMatrixIdentity(&identity));
    man_->UpdateObjects(1);
    EXPECT_FLOAT_EQ(Obj(h)->Piece(0)->vertices[0].x, 100.0f);
}

// Neighbours in the draw order that share a texture page and the batching flag are merged. Each
// picture is two triangles made of six vertices, so the pair is one call from vertex 0 with four
// triangles.
TEST_F(CGManTest, SamePagePicturesDrawInOneCall) {
    Start();
    void* a = Open(SolidPicture(10, 10));
    void* b = Open(SolidPicture(10, 10));
    ASSERT_EQ(Obj(a)->Piece(0)->page, Obj(b)->Piece(0)->page);
    EXPECT_EQ(man_->GetState(a, gobj::kBatchable), gobj::kBatchable);
    const auto log = RenderLog();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"DrawPrimitive(4, 0, 4)"}));
    EXPECT_EQ(Count(log, "SetFVF(0x1c4)"), 1);
    // Without the batching flag an object starts its own call.
    Obj(std::max(a, b))->ResetState(gobj::kBatchable);
    EXPECT_EQ(Draws(RenderLog()),
              (std::vector<std::string>{"DrawPrimitive(4, 0, 2)", "DrawPrimitive(4, 6, 2)"}));
}

// The additive object must be the middle one by draw order: that forces a split on both sides of
// it and three calls, where a place at either end would give two.
TEST_F(CGManTest, AdditiveObjectSplitsTheBatchAndSwitchesDestBlend) {
    Start();
    void* objects[3];
    for (void*& h : objects) {
        h = Open(SolidPicture(10, 10));
    }
    std::sort(std::begin(objects), std::end(objects));  // the draw order of equal priorities
    ASSERT_EQ(man_->SetSaturation(objects[1], 1), 0u);
    const auto log = RenderLog();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"DrawPrimitive(4, 0, 2)", "DrawPrimitive(4, 6, 2)",
                                                    "DrawPrimitive(4, 12, 2)"}));
    std::vector<std::string> blends;
    bool drawn = false;
    for (const auto& line : log) {
        // Blend states are collected only from the first draw on, which leaves out the setup of
        // the frame. What remains is the switch to 2 for the additive object and the switch back
        // to 6 for the one after it.
        drawn = drawn || line.rfind("DrawPrimitive", 0) == 0;
        if (drawn && line.rfind("SetRenderState(20,", 0) == 0) blends.push_back(line);
    }
    EXPECT_EQ(blends, (std::vector<std::string>{"SetRenderState(20, 2)", "SetRenderState(20, 6)"}));
}

TEST_F(CGManTest, HiddenObjectsWriteNoVertices) {
    Start();
    void* objects[3];
    for (void*& h : objects) {
        h = Open(SolidPicture(10, 10));
    }
    std::sort(std::begin(objects), std::end(objects));
    man_->Show(objects[1], 0);
    // The two visible objects are merged across the hidden one. Had it left a gap in the buffer,
    // the last object would start at vertex 12 and need a call of its own.
    EXPECT_EQ(Draws(RenderLog()), (std::vector<std::string>{"DrawPrimitive(4, 0, 4)"}));
    man_->Show(objects[0], 0);
    man_->Show(objects[2], 0);
    EXPECT_TRUE(Draws(RenderLog()).empty());
}

// A vertex takes 32 bytes and a picture six vertices. The buffer starts with room for 6 and
// doubles until the frame fits, and the larger one is then used for later frames.
TEST_F(CGManTest, AFrameThatOutgrowsTheBufferDoublesItAndDrawsEverything) {
    Start(Config(), 640, 480, 6);  // room for one piece
    // The stamp counts frames that drew something, so an empty frame must leave it alone.
    const uint32_t stamp = man_->GetStamp();
    EXPECT_TRUE(RenderLog().empty());  // nothing to draw, stamp kept
    EXPECT_EQ(man_->GetStamp(), stamp);
    // A full buffer followed by a hidden object is complete: no growth.
    void* first = Open(SolidPicture(10, 10));
    void* hidden = Open(SolidPicture(10, 10), 0);
    // The draw order of equal priorities follows the address, so the two are swapped where needed
    // to make the hidden object come after the one that fills the buffer.
    if (hidden < first) std::swap(hidden, first);
    man_->Show(first, 1);
    man_->Show(hidden, 0);
    const auto full = RenderLog();
    EXPECT_EQ(Count(full, "CreateVertexBuffer(384, 0x8, 0x1c4, 2)"), 0);
    EXPECT_EQ(Draws(full), (std::vector<std::string>{"DrawPrimitive(4, 0, 2)"}));
    man_->Show(hidden, 1);
    Open(SolidPicture(10, 10));
    const auto log = RenderLog();
    // Three pictures need 18 vertices. The room grows from 6 to 12 (384 bytes) and then to 24 (768
    // bytes), both within one frame, and the final pass still draws all six triangles in a single
    // call.
    EXPECT_EQ(Count(log, "CreateVertexBuffer(384, 0x8, 0x1c4, 2)"), 1);
    EXPECT_EQ(Count(log, "CreateVertexBuffer(768, 0x8, 0x1c4, 2)"), 1);
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"DrawPrimitive(4, 0, 6)"}));
    EXPECT_GT(man_->GetStamp(), stamp);
    // The grown buffer is kept.
    const auto again = RenderLog();
    EXPECT_EQ(Count(again, "CreateVertexBuffer(768, 0x8, 0x1c4, 2)"), 0);
    EXPECT_EQ(Draws(again), (std::vector<std::string>{"DrawPrimitive(4, 0, 6)"}));
}

// The upper picture is 20x10 with only its right half opaque, and it lies over a clickable one of
// 40x40. PtCanClick must look through the upper picture exactly where its pixels or its click mode
// allow it.
TEST_F(CGManTest, AlphaMaskDecidesHits) {
    Start();
    // Left half transparent, right half opaque.
    const Bytes bytes = MakePicture("T8aB", 20, 10, {{0, 0, 20, 10}},
                                    [](uint32_t x, uint32_t) { return x < 10 ? 0x00FFFFFFu : 0xFF00FF00u; },
                                    0x400 | 0x100);
    void* below = Open(SolidPicture(40, 40));
    man_->SetClickMode(below, 1, 0);
    void* top = Open(bytes);
    man_->SetPriority(top, 1);
    struct Case {
        const char* name;
        int clickable, passThrough;
        POINT point;
        void* expected;
    };
    // An opaque pixel that is neither clickable nor passed through ends the search with null: it
    // shields what lies below instead of handing the click on.
    const Case cases[] = {
        {"opaque pixel, clickable", 1, 0, {15, 5}, top},
        {"transparent pixel falls through", 1, 0, {5, 5}, below},
        {"opaque pixel blocks", 0, 0, {15, 5}, nullptr},
        {"pass-through lets clicks through", 0, 1, {15, 5}, below},
        {"outside the picture", 1, 0, {30, 30}, below},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        man_->SetClickMode(top, c.clickable, c.passThrough);
        EXPECT_EQ(man_->PtCanClick(c.point), c.expected);
    }
    int code = -1;
    const POINT opaque{15, 5};
    man_->SetClickMode(top, 0, 0);
    // HitTest reports an object even when it cannot be clicked; the code tells the cases apart,
    // with 1 for such a hit and 0 for a miss.
    EXPECT_EQ(Obj(top)->HitTest(&opaque, &code), Obj(top));
    EXPECT_EQ(code, 1);
    const POINT clear{5, 5};
    EXPECT_EQ(Obj(top)->HitTest(&clear, &code), nullptr);
    EXPECT_EQ(code, 0);
    // Without the alpha flag the whole rectangle counts, so the transparent point that was missed
    // just above is now a hit.
    Obj(top)->ResetState(gobj::kAlphaHit);
    EXPECT_EQ(Obj(top)->HitTest(&clear, &code), Obj(top));
    // Hidden objects never block.
    man_->Show(top, 0);
    EXPECT_EQ(man_->PtCanClick(opaque), below);
}

TEST_F(CGManTest, FocusPointIsTheFirstClickablePixelNearTheCentre) {
    Start();
    // Only the bottom-right quarter is opaque.
    void* h = Open(MakePicture("T8aB", 20, 20, {{0, 0, 20, 20}},
                               [](uint32_t x, uint32_t y) {
                                   // The centre of the 20x20 picture, (10, 10), is transparent, so
                                   // the search has to move outwards to an opaque pixel. The test
                                   // does not fix which one, only that it passes the hit test as
                                   // clickable (code 3).
                                   return x >= 12 && y >= 12 ? 0xFF0000FFu : 0u;
                               },
                               0x500));
    POINT p{};
    ASSERT_TRUE(Obj(h)->GetFocusPoint(&p));
    int code = 0;
    EXPECT_NE(Obj(h)->HitTest(&p, &code), nullptr);
    EXPECT_EQ(code, 3);
    // A picture that cannot be clicked has no focus point at all.
    man_->SetClickMode(h, 0, 0);
    EXPECT_FALSE(Obj(h)->GetFocusPoint(&p));
}

TEST_F(CGManTest, DeviceResetRestoresPagesAndPixels) {
    Start();
    const Bytes bytes = MakePicture("T32 ", 8, 8, {{0, 0, 8, 8}},
                                    [](uint32_t x, uint32_t y) { return 0xFF000000u | (y << 8) | x; });
    void* h = Open(bytes);  // no name: the bytes are kept for the restore
    // Reads the picture's pixels back from its page. The rows are stepped by the pitch of the
    // locked texture, and 8 pixels of 4 bytes are copied from each; the result is empty when the
    // page has no texture or cannot be locked.
    auto pagePixels = [&] {
        const TexPieceSlot* s = Obj(h)->Piece(0);
        D3DLOCKED_RECT locked{};
        const RECT r{s->rect[0], s->rect[1], s->rect[2], s->rect[3]};
        std::vector<uint8_t> out;
        if (!s->page->texture || FAILED(s->page->texture->LockRect(0, &locked, &r, 0))) return out;
        for (int y = 0; y < 8; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
            out.insert(out.end(), row, row + 32);
        }
        s->page->texture->UnlockRect(0);
        return out;
    };
    const auto before = pagePixels();
    // 8 rows of 32 bytes. Without this check two failed reads would both be empty and compare
    // equal after the reset.
    ASSERT_EQ(before.size(), 256u);
    // The order matters: invalidate, reset the device, validate. In between, the object and its
    // page stay alive without a texture, and a frame must draw nothing.
    EXPECT_EQ(man_->InvalidateDevice(), 0);
    EXPECT_EQ(Obj(h)->Piece(0)->page->texture, nullptr);
    EXPECT_TRUE(RenderLog().empty());
    D3DPRESENT_PARAMETERS pp = control_->PresentParameters();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(man_->ValidateDevice(device_), 0);
    EXPECT_EQ(pagePixels(), before);
    EXPECT_EQ(Draws(RenderLog()).size(), 1u);
    EXPECT_EQ(man_->ValidateDevice(nullptr), static_cast<int32_t>(0xF1FFFFFF));
}

// The texture page pool is shared state that lives only as long as some object uses it: the first
// open starts it and the last close stops it.
TEST_F(CGManTest, ClosingTheLastObjectReleasesTheSharedState) {
    Start();
    void* h = Open(SolidPicture(4, 4));
    EXPECT_TRUE(GetTexturePagePoolInfo().started);
    man_->CloseGObj(h);
    EXPECT_FALSE(GetTexturePagePoolInfo().started);
    control_->ClearCallLog();
    h = Open(SolidPicture(4, 4));
    EXPECT_TRUE(GetTexturePagePoolInfo().started);
    // The second open has to query the device afresh, which shows that nothing was kept from the
    // first round.
    EXPECT_EQ(Count(control_->CallLog(), "GetCreationParameters()"), 1);
    // Copies share the page allocation; the cells go with the last one.
    void* copy = man_->CopyGObj(h, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Obj(copy)->Piece(0)->allocation, Obj(h)->Piece(0)->allocation);
    man_->CloseGObj(h);
    // The page survives the original because the copy still holds the same allocation.
    EXPECT_EQ(GetTexturePagePoolInfo().pages, 1u);
    man_->CloseGObj(copy);
    EXPECT_FALSE(GetTexturePagePoolInfo().started);
}

}  // namespace

namespace {

TEST_F(CGManTest, ObjectsMoveBetweenManagersAndThreadSafeManagersReenterTheirLock) {
    Start();
    CGMan other;
    // Thread-safe: nested members (open -> open from bytes -> insert) re-enter the shared lock.
    ASSERT_EQ(other.Init(window_, device_, 0, nullptr, true), 0);
    void* h = Open(SolidPicture(4, 4));
    man_->SetPriority(h, 9);
    // An import moves the object itself: the handle stays valid, now in the new manager, and the
    // priority goes along. A second import fails because the source no longer has it.
    EXPECT_EQ(other.ImportGObj(*man_, h), 0);
    EXPECT_EQ(man_->GetType(h), 0u);  // gone from the source
    EXPECT_EQ(other.EnumGObj(0), h);
    EXPECT_EQ(other.GetPriority(h), 9u);
    EXPECT_EQ(other.ImportGObj(*man_, h), static_cast<int32_t>(0xF1FFFFFF));
    // This goes through nested members under the lock. Were the lock not re-entrant, the call
    // would never return.
    EXPECT_EQ(other.OpenGObj("", 1), nullptr);
    EXPECT_EQ(other.GetLastError(), 0x410D0201u);
    void* copy = other.CopyGObj(h, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(other.IsShow(copy), 0);
    const uint32_t before = other.GetStamp();
    other.Render();
    EXPECT_GT(other.GetStamp(), before);
    // The manager drawn last gets input first.
    EXPECT_EQ(CGManRegistry::InputOrder().front(), &other);
    man_->Render();  // nothing to draw: the order stays
    EXPECT_EQ(CGManRegistry::InputOrder().front(), &other);
    Open(SolidPicture(4, 4));
    man_->Render();
    EXPECT_EQ(CGManRegistry::InputOrder().front(), man_.get());
    // A copy clones every object, sharing the pages; an assignment replaces the contents.
    CGMan copied(other);
    void* first = copied.EnumGObj(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, other.EnumGObj(0));
    EXPECT_EQ(Obj(first)->Piece(0)->allocation, Obj(other.EnumGObj(0))->Piece(0)->allocation);
    EXPECT_EQ(copied.EnumGObj(2), nullptr);
    EXPECT_EQ(copied.GetPriority(first), other.GetPriority(other.EnumGObj(0)));
    // The former clones are closed by the assignment, so their handles are unknown afterwards, and
    // only a clone of the single object in man_ remains.
    copied = *man_;
    EXPECT_EQ(copied.EnumGObj(1), nullptr);
    EXPECT_EQ(copied.GetType(first), 0u);
    EXPECT_EQ(copied.GetType(copied.EnumGObj(0)), 0x200u);
    const CGMan& same = copied;
    // Assignment clears the target before filling it, so a manager assigned to itself has to be
    // left alone or it would lose its objects.
    copied = same;  // assignment to itself changes nothing
    EXPECT_NE(copied.EnumGObj(0), nullptr);
    // Release closes whatever the manager still holds, including the object it had imported.
    other.Release();
    EXPECT_EQ(other.GetType(h), 0u);
}

}  // namespace
