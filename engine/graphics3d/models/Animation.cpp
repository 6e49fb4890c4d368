// Key lookup is a linear scan from the first key, as the tracks are short; nothing allocates
// during evaluation.
#include "engine/graphics3d/models/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/models/Frame.h"

using Farhollow::kFail;

namespace {

// Turns a playback time into frame matrices. AnimationSet::Update advances the clock and passes it
// to its tracks; a track's Evaluate asks FindBracket which two keys surround that time and how far
// between them it lies, then writes the result into the target frame's local matrix. Tracks own
// copies of their keys, and sets own their tracks. Bind has to follow the creation or copying of
// tracks, since a new or copied track has a null target and poses nothing.
struct Bracket {
    uint32_t previous;
    uint32_t next;
    float factor;
};

// Needs a count of at least 1, which Evaluate tests before each call. With keys at 0, 10 and 20
// and time 25, a looping track looks up 5 and gets keys 0 and 1 with factor 0.5; a non-looping one
// finds no later key and holds key 2 with factor 0.
template <class Key>
Bracket FindBracket(const Key* keys, uint32_t count, float time, bool loop) {
    // fmod by a last key at time 0 is not a number: no key compares later, and the first key
    // is used.
    const float lookup = loop ? std::fmod(time, keys[count - 1].time) : time;
    const uint32_t fallback = loop ? 0 : count - 1;
    uint32_t next = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (keys[i].time > lookup) {
            next = i;
            break;
        }
    }
    Bracket b;
    if (next == count) {
        b.previous = b.next = fallback;
    } else {
        b.next = next;
        // Ahead of the first key both ends are key 0, so its pose is held; a looping track does
        // not blend from its last key back to its first.
        b.previous = next == 0 ? 0 : next - 1;
    }
    const float t0 = keys[b.previous].time, t1 = keys[b.next].time;
    // Both ends are the same key when a pose is held, and the test then avoids a division by zero.
    b.factor = t0 == t1 ? 0.0f : (lookup - t0) / (t1 - t0);
    return b;
}

XMath::Vector3 Blend(const XMath::Vector3& a, const XMath::Vector3& b, float f) {
    return a + (b - a) * f;
}

template <class Key>
void CopyKeys(Key*& keys, uint32_t& count, const Key* source, uint32_t sourceCount) {
    // The copy is made before the old array is freed, so a failed allocation leaves the old keys
    // and count in place.
    Key* copy = nullptr;
    if (source && sourceCount) {
        copy = new Key[sourceCount];
        std::copy(source, source + sourceCount, copy);
    }
    delete[] keys;
    keys = copy;
    count = copy ? sourceCount : 0;
}

void CopyName(char (&destination)[AnimationTrack::kNameLength + 1], const char* source) {
    // strncpy writes no terminator when the source has 31 characters or more; the zeroed last byte
    // supplies it.
    std::memset(destination, 0, sizeof destination);
    if (source) std::strncpy(destination, source, AnimationTrack::kNameLength);
}

}  // namespace

AnimationTrack::AnimationTrack()
    : positionKeys(nullptr),
      positionCount(0),
      rotationKeys(nullptr),
      rotationCount(0),
      scaleKeys(nullptr),
      scaleCount(0),
      matrixKeys(nullptr),
      matrixCount(0),
      targetName{},
      target(nullptr),
      loop(false) {}

AnimationTrack::~AnimationTrack() {
    delete[] positionKeys;
    delete[] rotationKeys;
    delete[] scaleKeys;
    delete[] matrixKeys;
}

void AnimationTrack::SetPositionKeys(const PositionKey* keys, uint32_t count) {
    CopyKeys(positionKeys, positionCount, keys, count);
}
void AnimationTrack::SetRotationKeys(const RotationKey* keys, uint32_t count) {
    CopyKeys(rotationKeys, rotationCount, keys, count);
}
void AnimationTrack::SetScaleKeys(const ScaleKey* keys, uint32_t count) {
    CopyKeys(scaleKeys, scaleCount, keys, count);
}
void AnimationTrack::SetMatrixKeys(const MatrixKey* keys, uint32_t count) {
    CopyKeys(matrixKeys, matrixCount, keys, count);
}
void AnimationTrack::SetTargetName(const char* name) { CopyName(targetName, name); }

void AnimationTrack::Evaluate(float time) {
    if (!target) return;
    if (matrixCount) {
        const Bracket b = FindBracket(matrixKeys, matrixCount, time, loop);
        target->local = matrixKeys[b.factor > 0.5f ? b.next : b.previous].matrix;
        return;
    }
    if (!scaleCount && !rotationCount && !positionCount) return;

    D3DXMATRIX m, step;
    D3DXMatrixIdentity(&m);
    if (scaleCount) {
        const Bracket b = FindBracket(scaleKeys, scaleCount, time, loop);
        const XMath::Vector3 s =
            Blend(scaleKeys[b.previous].scale, scaleKeys[b.next].scale, b.factor);
        // D3DX transforms row vectors, so a matrix multiplied on the right acts later. Keeping m
        // on the left in each step gives scale, then rotation, then translation.
        D3DXMatrixMultiply(&m, &m, D3DXMatrixScaling(&step, s.x, s.y, s.z));
    }
    if (rotationCount) {
        const Bracket b = FindBracket(rotationKeys, rotationCount, time, loop);
        const RotationKey& p = rotationKeys[b.previous];
        const RotationKey& n = rotationKeys[b.next];
        // Negating x, y and z gives the conjugate, which reverses a unit quaternion's rotation.
        // Both ends are reversed before the slerp.
        const D3DXQUATERNION qa{-p.x, -p.y, -p.z, p.w};
        const D3DXQUATERNION qb{-n.x, -n.y, -n.z, n.w};
        D3DXQUATERNION q;
        D3DXQuaternionSlerp(&q, &qa, &qb, b.factor);
        D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationQuaternion(&step, &q));
    }
    if (positionCount) {
        const Bracket b = FindBracket(positionKeys, positionCount, time, loop);
        const XMath::Vector3 t =
            Blend(positionKeys[b.previous].translation, positionKeys[b.next].translation, b.factor);
        D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&step, t.x, t.y, t.z));
    } else {
        // Row 3 holds the translation. Scale and rotation leave that row of m at zero, so the
        // frame's old translation passes through unchanged; it must be read before the assignment
        // below replaces the matrix.
        const float(&row)[4] = target->local.m[3];
        D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&step, row[0], row[1], row[2]));
    }
    target->local = XMath::FromD3DX(m);
}

void AnimationTrack::Copy(const AnimationTrack& source) {
    if (&source == this) return;
    CopyKeys(positionKeys, positionCount, source.positionKeys, source.positionCount);
    CopyKeys(rotationKeys, rotationCount, source.rotationKeys, source.rotationCount);
    CopyKeys(scaleKeys, scaleCount, source.scaleKeys, source.scaleCount);
    CopyKeys(matrixKeys, matrixCount, source.matrixKeys, source.matrixCount);
    std::memcpy(targetName, source.targetName, sizeof targetName);
    loop = source.loop;
    target = nullptr;
}

AnimationSet::AnimationSet(const char* setName)
    : name{}, state(kPaused), time(0.0f), timeScale(1.0f) {
    CopyName(name, setName);
}

AnimationSet::~AnimationSet() { Clear(); }

void AnimationSet::Update(float elapsed) {
    if (state == kPaused) return;
    // The time is not wrapped here. FindBracket wraps it per key array, so in one looping track
    // position keys ending at 10 and rotation keys ending at 15 repeat at their own lengths.
    if (state == kPlaying) time += elapsed * timeScale;
    for (AnimationTrack* track : tracks) track->Evaluate(time);
}

int32_t AnimationSet::Bind(Frame& root) {
    for (AnimationTrack* track : tracks) {
        // A failed search also clears that track's target, while the tracks after it keep whatever
        // target they had.
        track->target = root.Find(track->targetName);
        if (!track->target) return kFail;
    }
    return 0;
}

// The state, time and time scale of this set stay as they were.
void AnimationSet::Copy(const AnimationSet& source) {
    if (&source == this) return;
    Clear();
    std::memcpy(name, source.name, sizeof name);
    tracks.reserve(source.tracks.size());
    for (const AnimationTrack* track : source.tracks) AddTrack()->Copy(*track);
}

void AnimationSet::Clear() {
    for (AnimationTrack* track : tracks) delete track;
    tracks.clear();
}

AnimationTrack* AnimationSet::AddTrack() {
    // With the room reserved first, push_back cannot throw and leak the new track.
    tracks.reserve(tracks.size() + 1);
    AnimationTrack* track = new AnimationTrack;
    tracks.push_back(track);
    return track;
}
