// Frame trees and keyframe tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "engine/graphics3d/models/Animation.h"
#include "engine/graphics3d/models/Frame.h"
#include "platform/d3d9/D3DXTransforms.h"

namespace {

using Key = AnimationTrack;

// The bytes are copied straight across, so this relies on XMath::Matrix having the size and row
// order of D3DXMATRIX. The offset lands in row 3, which is why the tests read positions from that
// row.
XMath::Matrix Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    XMath::Matrix r;
    std::memcpy(&r, &m, sizeof r);
    return r;
}

XMath::Matrix Scaling(float s) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, s, s, s);
    XMath::Matrix r;
    std::memcpy(&r, &m, sizeof r);
    return r;
}

// Compares the first three columns and leaves the fourth unchecked. With the default tolerance of
// 0, EXPECT_NEAR passes only on equal values, so callers pass a tolerance where sines and cosines
// are involved.
void ExpectRow(const XMath::Matrix& m, int row, float x, float y, float z, float tolerance = 0) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_NEAR(m.m[row][0], x, tolerance);
    EXPECT_NEAR(m.m[row][1], y, tolerance);
    EXPECT_NEAR(m.m[row][2], z, tolerance);
}

// A track driving `frame` with position keys (time, x): translations along x.
void PositionTrack(AnimationTrack& track, Frame& frame,
                   std::initializer_list<std::pair<float, float>> keys, bool loop) {
    std::vector<Key::PositionKey> k;
    for (auto [time, x] : keys) k.push_back({time, {x, 0, 0}});
    // The vector dies when this helper returns, yet callers evaluate the track afterwards, so
    // SetPositionKeys has to take its own copy of the keys.
    track.SetPositionKeys(k.data(), static_cast<uint32_t>(k.size()));
    track.target = &frame;
    track.loop = loop;
}

TEST(AnimationTest, KeyLookupAndBlending) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<float, float>> keys;
        bool loop;
        float time;
        float x;
    };
    // Between two keys the value is linear: time 0.5 of 2 is a quarter of the way from 0 to 4,
    // giving 1. A looping track wraps at its last key's time, so 2 mod 2 = 0 shows the first key
    // and not the last.
    const Case cases[] = {
        {"between two keys", {{0, 0}, {2, 4}}, false, 0.5f, 1},
        {"on a key", {{0, 0}, {2, 4}, {3, 10}}, false, 2, 4},
        {"after the last key holds it", {{0, 0}, {2, 4}}, false, 5, 4},
        {"before the first key", {{1, 6}, {2, 8}}, false, 0, 6},
        // 5 mod 2 = 1: half-way.
        {"looping past the end", {{0, 0}, {2, 4}}, true, 5, 2},
        {"looping at the last key's time", {{0, 0}, {2, 4}}, true, 2, 0},
        // fmod by 0 is not a number: no key is later and the first key is used.
        {"looping with the last key at 0", {{0, 1}, {0, 2}}, true, 3, 1},
        {"not looping with the last key at 0", {{0, 1}, {0, 2}}, false, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh frame and track for each case, so that a pose left by one case cannot satisfy
        // the next.
        Frame frame("bone");
        AnimationTrack track;
        PositionTrack(track, frame, c.keys, c.loop);
        track.Evaluate(c.time);
        ExpectRow(frame.local, 3, c.x, 0, 0);
    }
}

TEST(AnimationTest, MatrixKeysSwitchAfterHalfWayAndDecideAlone) {
    Frame frame("bone");
    AnimationTrack track;
    const Key::MatrixKey keys[] = {{0, Translation(1, 0, 0)}, {1, Translation(2, 0, 0)}};
    track.SetMatrixKeys(keys, 2);
    // The values 50 and 60 are far from the matrix keys' 1 and 2, so a position key leaking into
    // the result would show at once.
    PositionTrack(track, frame, {{0, 50}, {1, 60}}, false);  // ignored beside matrix keys
    // Matrix keys are picked, not blended: 0.25 still gives 1 and not 1.25. Exactly half-way
    // belongs to the earlier key; 0.5001 already takes the later one.
    for (auto [time, x] :
         {std::pair{0.0f, 1.0f}, {0.25f, 1.0f}, {0.5f, 1.0f}, {0.5001f, 2.0f}, {0.9f, 2.0f}}) {
        SCOPED_TRACE(time);
        track.Evaluate(time);
        ExpectRow(frame.local, 3, x, 0, 0);
    }
}

TEST(AnimationTest, RotationKeysAreConjugatedAndKeepTheTranslation) {
    Frame frame("bone");
    // Posed with scale 2 at (5, 6, 7).
    D3DXMATRIX posed;
    // The scale is there to be lost: the rows checked below have length 1, so the rotation
    // replaces the upper 3x3 part while row 3 survives.
    D3DXMatrixScaling(&posed, 2, 2, 2);
    posed.m[3][0] = 5;
    posed.m[3][1] = 6;
    posed.m[3][2] = 7;
    std::memcpy(&frame.local, &posed, sizeof posed);

    // The key stores a quarter turn about z; the opposite turn is applied: x goes to -y.
    const float s = std::sin(std::numbers::pi_v<float> / 4),
                c = std::cos(std::numbers::pi_v<float> / 4);
    // Fields are time, then x, y, z, w. Sine and cosine of 45 degrees make a 90 degree turn, as a
    // quaternion holds the half angle. Both keys are equal, so blending at 0.5 must return the
    // same turn.
    const Key::RotationKey keys[] = {{0, 0, 0, s, c}, {1, 0, 0, s, c}};
    AnimationTrack track;
    track.SetRotationKeys(keys, 2);
    track.target = &frame;
    track.Evaluate(0.5f);
    ExpectRow(frame.local, 0, 0, -1, 0, 1e-6f);
    ExpectRow(frame.local, 1, 1, 0, 0, 1e-6f);
    ExpectRow(frame.local, 2, 0, 0, 1, 1e-6f);
    ExpectRow(frame.local, 3, 5, 6, 7);

    // Half-way between no turn and that key: an eighth of a turn the other way.
    const Key::RotationKey ramp[] = {{0, 0, 0, 0, 1}, {1, 0, 0, s, c}};
    track.SetRotationKeys(ramp, 2);
    track.Evaluate(0.5f);
    // Half of 90 degrees is 45, so row 0 is about (0.707, -0.707, 0). The result must keep unit
    // length: a bare average of the two quaternions would be only about 0.924 long.
    ExpectRow(frame.local, 0, std::cos(std::numbers::pi_v<float> / 4),
              -std::sin(std::numbers::pi_v<float> / 4), 0, 1e-6f);
}

TEST(AnimationTest, ScaleRotationThenTranslation) {
    Frame frame("bone");
    AnimationTrack track;
    const Key::ScaleKey scales[] = {{0, {1, 1, 1}}, {2, {3, 3, 3}}};
    const Key::RotationKey rotations[] = {{0, 0, 0, 0, 1}};
    track.SetScaleKeys(scales, 2);
    track.SetRotationKeys(rotations, 1);
    PositionTrack(track, frame, {{0, 1}, {2, 1}}, false);
    // Time 1 is midway between scales 1 and 3, giving 2. Translating before scaling would put the
    // point at (1 + 1) * 2 = 4 instead of 1 * 2 + 1 = 3.
    track.Evaluate(1);
    // Scale 2, no turn, then moved by (1, 0, 0): the point (1, 0, 0) lands at (3, 0, 0).
    D3DXMATRIX m;
    std::memcpy(&m, &frame.local, sizeof m);
    D3DXVECTOR3 p(1, 0, 0);
    D3DXVec3TransformCoord(&p, &p, &m);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 0);

    // A track without keys, or without a target, leaves the frame alone.
    frame.local = Translation(8, 8, 8);
    AnimationTrack empty;
    empty.target = &frame;
    empty.Evaluate(1);
    ExpectRow(frame.local, 3, 8, 8, 8);
    // This track still has its keys, so the null target alone must stop the write.
    track.target = nullptr;
    track.Evaluate(1);
    ExpectRow(frame.local, 3, 8, 8, 8);
}

// root
// +- arm          (child of root)
// |  +- hand      (child of arm)
// +- hand         (sibling of arm, met after arm's subtree)
TEST(FrameTest, FindIsPreOrderAndUpdateWorldCombinesDownTheTree) {
    Frame root("root");
    Frame* arm = root.AddChild("arm");
    Frame* innerHand = arm->AddChild("hand");
    Frame* outerHand = root.AddChild("hand");
    // AddChild appends, so siblings keep the order in which they were added; the pre-order search
    // below depends on that.
    EXPECT_EQ(arm->sibling, outerHand);
    EXPECT_EQ(outerHand->parent, &root);
    EXPECT_EQ(root.Find("root"), &root);
    // Two frames share this name. The one inside arm's subtree is met before arm's sibling, so it
    // wins.
    EXPECT_EQ(root.Find("hand"), innerHand);
    EXPECT_EQ(root.Find("Hand"), nullptr);
    EXPECT_EQ(root.Find("leg"), nullptr);
    EXPECT_EQ(arm->Find("hand"), innerHand);

    root.local = Translation(1, 0, 0);
    arm->local = Translation(0, 2, 0);
    innerHand->local = Translation(0, 0, 3);
    outerHand->local = Scaling(2);
    // The argument acts as the root's parent: 10 + 1 = 11 in x. Arm's y of 2 reaches its own child
    // but not its sibling.
    root.UpdateWorld(Translation(10, 0, 0));
    ExpectRow(root.world, 3, 11, 0, 0);
    ExpectRow(arm->world, 3, 11, 2, 0);
    ExpectRow(innerHand->world, 3, 11, 2, 3);
    // The local matrix is applied before the parent's, so the scale of 2 shows in row 0 while the
    // inherited x stays 11, not 22.
    ExpectRow(outerHand->world, 0, 2, 0, 0);
    ExpectRow(outerHand->world, 3, 11, 0, 0);

    // No initialLocal was set here, so the whole tree returns to the identity.
    root.ResetLocal();
    ExpectRow(innerHand->local, 3, 0, 0, 0);
    ExpectRow(outerHand->local, 0, 1, 0, 0);
}

TEST(FrameTest, CopyToTakesTheLoadedPose) {
    Frame root("root");
    Frame* a = root.AddChild("a");
    Frame* b = root.AddChild("b");
    Frame* c = a->AddChild("c");
    for (Frame* f : {&root, a, b, c}) {
        // The first letter's character code gives each frame its own offset, for example 97 for
        // "a", so a pose copied to the wrong frame is noticed.
        f->initialLocal = Translation(static_cast<float>(f->name[0]), 0, 0);
        f->local = Translation(-1, -1, -1);  // posed
    }
    Frame copy("NullFrame");
    EXPECT_EQ(root.CopyTo(copy), 0);
    EXPECT_STREQ(copy.name, "root");
    ASSERT_NE(copy.child, nullptr);
    EXPECT_STREQ(copy.child->name, "a");
    EXPECT_EQ(copy.child->parent, &copy);
    ASSERT_NE(copy.child->sibling, nullptr);
    EXPECT_STREQ(copy.child->sibling->name, "b");
    EXPECT_EQ(copy.child->sibling->parent, &copy);
    ASSERT_NE(copy.child->child, nullptr);
    EXPECT_STREQ(copy.child->child->name, "c");
    EXPECT_EQ(copy.child->child->parent, copy.child);
    for (Frame* f : {&copy, copy.child, copy.child->sibling, copy.child->child}) {
        SCOPED_TRACE(f->name);
        ExpectRow(f->local, 3, static_cast<float>(f->name[0]), 0, 0);
        ExpectRow(f->initialLocal, 3, static_cast<float>(f->name[0]), 0, 0);
    }
    // The copy has to build its own child frames, not link to those of the source.
    EXPECT_NE(copy.child, a);
}

TEST(FrameTest, LongNamesAreCutTo31Characters) {
    const std::string longName(40, 'n');
    Frame root(longName.c_str());
    EXPECT_EQ(std::strlen(root.name), 31u);
    // Find does not shorten its argument, so the 40-character name misses the stored 31-character
    // one.
    EXPECT_EQ(root.Find(longName.c_str()), nullptr);
    EXPECT_EQ(root.Find(longName.substr(0, 31).c_str()), &root);

    AnimationSet set(longName.c_str());
    EXPECT_EQ(std::strlen(set.name), 31u);
    AnimationTrack* track = set.AddTrack();
    track->SetTargetName(longName.c_str());
    EXPECT_EQ(std::strlen(track->targetName), 31u);
    // Binding works with over-long names because frame and track names are cut to the same length.
    EXPECT_EQ(set.Bind(root), 0);
    EXPECT_EQ(track->target, &root);
}

TEST(AnimationSetTest, UpdateFollowsTheState) {
    Frame root("root");
    AnimationSet set("walk");
    EXPECT_EQ(set.state, AnimationSet::kPaused);
    EXPECT_EQ(set.time, 0);
    EXPECT_EQ(set.timeScale, 1);
    AnimationTrack* track = set.AddTrack();
    track->SetTargetName("root");
    // These keys make x equal to the time, so the frame's position reads back the time that was
    // evaluated.
    const Key::PositionKey keys[] = {{0, {0, 0, 0}}, {10, {10, 0, 0}}};
    track->SetPositionKeys(keys, 2);
    ASSERT_EQ(set.Bind(root), 0);

    set.Update(1);  // paused: nothing
    EXPECT_EQ(set.time, 0);
    ExpectRow(root.local, 3, 0, 0, 0);

    set.state = AnimationSet::kPlaying;
    set.timeScale = 2;
    // 1.5 scaled by 2 advances the time to 3.
    set.Update(1.5f);
    EXPECT_EQ(set.time, 3);
    ExpectRow(root.local, 3, 3, 0, 0);

    // Another state holds the time but still evaluates.
    set.state = 2;
    // Clearing the pose first proves that the next Update writes it again, even though the time
    // stays at 3.
    root.local = Translation(0, 0, 0);
    set.Update(5);
    EXPECT_EQ(set.time, 3);
    ExpectRow(root.local, 3, 3, 0, 0);
}

TEST(AnimationSetTest, BindStopsAtTheFirstMissingFrameAndCopiesAreUnbound) {
    Frame root("root");
    root.AddChild("arm");
    AnimationSet set("wave");
    AnimationTrack* first = set.AddTrack();
    first->SetTargetName("arm");
    AnimationTrack* missing = set.AddTrack();
    missing->SetTargetName("tail");
    AnimationTrack* last = set.AddTrack();
    last->SetTargetName("root");
    const Key::ScaleKey scales[] = {{0, {1, 2, 3}}};
    last->SetScaleKeys(scales, 1);
    last->loop = true;

    // This is E_FAIL. Binding is not rolled back: "arm" stays bound, while the last track is never
    // reached although "root" exists.
    EXPECT_EQ(set.Bind(root), static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(first->target, root.child);
    EXPECT_EQ(missing->target, nullptr);
    EXPECT_EQ(last->target, nullptr);

    AnimationSet copy;
    copy.Copy(set);
    EXPECT_STREQ(copy.name, "wave");
    ASSERT_EQ(copy.tracks.size(), 3u);
    EXPECT_STREQ(copy.tracks[2]->targetName, "root");
    EXPECT_TRUE(copy.tracks[2]->loop);
    // The source track is bound at this point, so the null shows that the copy drops targets and
    // needs its own Bind.
    EXPECT_EQ(copy.tracks[0]->target, nullptr);
    ASSERT_EQ(copy.tracks[2]->scaleCount, 1u);
    // Separate key storage lets the source be cleared below without taking the copy's keys along.
    EXPECT_NE(copy.tracks[2]->scaleKeys, last->scaleKeys);
    EXPECT_EQ(copy.tracks[2]->scaleKeys[0].scale.z, 3);

    set.Clear();
    EXPECT_TRUE(set.tracks.empty());
    EXPECT_EQ(copy.tracks.size(), 3u);
}

}  // namespace
