// Keyframed animation tracks that pose one frame each, and the animation sets that group them.
//
// A track's keys lie in ascending time. Evaluating a track at time t finds, in each key array,
// the first key later than the lookup time (`next`) and the key before it (`previous`); a
// looping track looks up t modulo the array's last key time and falls back to its first key,
// a non-looping one to its last key. Matrix keys alone decide when present (no blending: the
// later key after the half-way point); otherwise scale, rotation and translation are blended
// and applied in that order, and a track without translation keys keeps the frame's
// translation. Rotation keys store the opposite sense of rotation to the one applied.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

class Frame;

class TESSARINE_API AnimationTrack {
  public:
    static constexpr int kNameLength = 31;

    struct PositionKey {
        float time;
        XMath::Vector3 translation;
    };
    struct RotationKey {
        float time;
        float x, y, z, w;  // quaternion
    };
    struct ScaleKey {
        float time;
        XMath::Vector3 scale;
    };
    struct MatrixKey {
        float time;
        XMath::Matrix matrix;
    };

    AnimationTrack();
    ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // Replace a key array by a copy of `count` keys (0 or null: no keys of that kind).
    void SetPositionKeys(const PositionKey* keys, uint32_t count);
    void SetRotationKeys(const RotationKey* keys, uint32_t count);
    void SetScaleKeys(const ScaleKey* keys, uint32_t count);
    void SetMatrixKeys(const MatrixKey* keys, uint32_t count);
    // Cut to 31 characters.
    void SetTargetName(const char* name);

    // Writes the target frame's local matrix; a track without a target does nothing.
    void Evaluate(float time);
    // Copies the four key arrays, the target name and `loop`; the target is bound afterwards
    // (null until then). May throw std::bad_alloc.
    void Copy(const AnimationTrack& source);

    PositionKey* positionKeys;
    uint32_t positionCount;
    RotationKey* rotationKeys;
    uint32_t rotationCount;
    ScaleKey* scaleKeys;
    uint32_t scaleCount;
    MatrixKey* matrixKeys;
    uint32_t matrixCount;
    char targetName[kNameLength + 1];
    Frame* target;
    bool loop;
};

class TESSARINE_API AnimationSet {
  public:
    static constexpr int kNameLength = 31;
    static constexpr int32_t kPlaying = 0;
    static constexpr int32_t kPaused = 1;

    // Paused at time 0 with time scale 1. The name is cut to 31 characters.
    explicit AnimationSet(const char* name = "");
    ~AnimationSet();
    AnimationSet(const AnimationSet&) = delete;
    AnimationSet& operator=(const AnimationSet&) = delete;

    // Paused: nothing. Playing: time += elapsed x timeScale. Then, unless paused, every track
    // in order is evaluated at `time` (a state other than playing and paused holds the time).
    void Update(float elapsed);
    // Binds every track to the frame of its target name under `root`; 0x80004005 at the first
    // track that finds none (the tracks before it stay bound), else 0.
    int32_t Bind(Frame& root);
    // Takes the source's name and a copy of each of its tracks in order, in place of this
    // set's tracks; the caller binds them. May throw std::bad_alloc.
    void Copy(const AnimationSet& source);
    // Destroys every track.
    void Clear();
    // A new empty track at the end, owned by the set.
    AnimationTrack* AddTrack();

    char name[kNameLength + 1];
    std::vector<AnimationTrack*> tracks;
    int32_t state;
    float time;
    float timeScale;
};
