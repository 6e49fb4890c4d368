// Reading scene files into scene models: both versions share the frame tree and the animation
// block and differ in how levels, meshes and materials are stored.
#include "engine/graphics3d/objects/SceneFile.h"

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/Animation.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"
#include "engine/graphics3d/objects/SceneModel.h"

namespace Farhollow {
namespace {

// Turns the bytes of a scene into frames, animation sets, levels and mesh placements inside a
// CSceneModel. LoadSceneFile brings a file into memory and hands it to LoadSceneData, which picks
// the V0 or V1 reader by the first four bytes. One Reader moves through the data and is shared by
// the helpers, so they must run in the order in which the sections are stored. The frame tree
// comes first because tracks and placements look up their frames by name. Frames, sets and level
// placements join the model as they are read, so a reader can stop midway with kFail and leave
// their ownership settled.
constexpr uint32_t kMagicV0 = 0x304E4353u;  // "SCN0"
constexpr uint32_t kMagicV1 = 0x314E4353u;  // "SCN1"
// Does not count the terminator, so name buffers are one longer: 32 bytes.
constexpr std::size_t kMaxSceneNameLength = 31;
constexpr std::size_t kMeshRecordHeader = 8;  // total length, id

// A bounds-checked cursor over the file's bytes: every read fails instead of passing the end.
class Reader {
  public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The position never exceeds the size, so the subtraction cannot wrap around; comparing pos_ +
    // 4 with the size could overflow. Assembling the value byte by byte keeps it independent of
    // alignment and of the machine's byte order.
    bool U32(uint32_t& out) {
        if (size_ - pos_ < 4) return false;
        out = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
              uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool F32(float& out) {
        uint32_t bits;
        if (!U32(bits)) return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // On failure the floats already read stay in `out`, and the position stays behind them.
    bool Floats(float* out, int count) {
        for (int i = 0; i < count; ++i)
            if (!F32(out[i])) return false;
        return true;
    }
    // A zero-terminated name of at most 31 characters.
    bool Name(char (&out)[kMaxSceneNameLength + 1]) {
        const std::size_t left = size_ - pos_;
        // The search covers at most 32 bytes, or fewer near the end of the data. A name of 31
        // characters with its zero just fits; without a zero in that window the read fails and the
        // position does not move.
        const void* end = std::memchr(
            data_ + pos_, 0, left < kMaxSceneNameLength + 1 ? left : kMaxSceneNameLength + 1);
        if (!end) return false;
        const std::size_t length = static_cast<const uint8_t*>(end) - (data_ + pos_);
        // The terminator is copied along, and the position moves past it to the next field.
        std::memcpy(out, data_ + pos_, length + 1);
        pos_ += length + 1;
        return true;
    }
    bool Skip(std::size_t n) {
        if (size_ - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    // Whether `count` records of `each` bytes can still follow.
    bool Holds(uint32_t count, std::size_t each) const { return count <= (size_ - pos_) / each; }
    // A mesh record at the position: its total length, checked against the data.
    bool MeshRecord(const uint8_t*& record, uint32_t& length) {
        // The length field may be read only once eight bytes are known to remain.
        if (size_ - pos_ < kMeshRecordHeader) return false;
        record = data_ + pos_;
        length = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                 uint32_t(record[3]) << 24;
        // The length counts its own header, so anything below 8 is malformed. With 100 bytes left,
        // lengths from 8 to 100 pass. `record` points into the file's bytes and is valid only as
        // long as they are.
        if (length < kMeshRecordHeader || length > size_ - pos_) return false;
        pos_ += length;
        return true;
    }
    std::size_t Position() const { return pos_; }
    void Rewind(std::size_t pos) { pos_ = pos; }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

XMath::Matrix ToMatrix(const float (&f)[16]) {
    XMath::Matrix m;
    // `f` is a reference to an array, so sizeof gives all 64 bytes rather than the size of a
    // pointer.
    std::memcpy(m.m, f, sizeof f);
    return m;
}

// Frame records: a frame, its child subtree (hasChild 1), then its next sibling (hasSibling 1).
// Walked with an explicit stack of parents whose frame's hasSibling is still to come, so that a
// deep file cannot exhaust the call stack.
bool ReadFrameTree(CSceneModel& model, Reader& in) {
    // One entry per open ancestor: the parent to return to when that ancestor's children are done.
    // Null stands for the top level.
    std::vector<Frame*> pending;
    Frame* parent = nullptr;
    for (;;) {
        char name[kMaxSceneNameLength + 1];
        float matrix[16];
        uint32_t hasChild;
        if (!in.Name(name) || !in.Floats(matrix, 16) || !in.U32(hasChild)) return false;
        Frame* frame;
        if (parent)
            frame = parent->AddChild(name);
        else if (model.root)
            frame = model.root->AddChild(name);  // a second top-level tree hangs under the root
        else
            frame = model.root = new Frame(name);
        frame->initialLocal = frame->local = ToMatrix(matrix);
        // Frames are listed in file order, each parent before its children; the position in this
        // list is the frame index that placements store.
        model.frames.push_back(frame);
        // The hasSibling of this frame follows its whole subtree, so it is left unread here and
        // the current parent is saved. For A with children B and C: A pushes null, B and C are
        // added under A, and C's hasSibling 0 pops null, after which A's own hasSibling is read.
        if (hasChild == 1) {
            pending.push_back(parent);
            parent = frame;
            continue;
        }
        for (;;) {
            uint32_t hasSibling;
            if (!in.U32(hasSibling)) return false;
            if (hasSibling == 1) break;  // the next record is this frame's sibling
            // No open ancestor is left, so this was the hasSibling of the last top-level frame and
            // the tree is complete.
            if (pending.empty()) return true;
            parent = pending.back();
            pending.pop_back();
        }
    }
}

template <class Key, int kFloats>
bool ReadKeys(Reader& in, std::vector<Key>& keys) {
    uint32_t count;
    // Checking the count against the remaining bytes before the resize keeps a corrupt count from
    // requesting a huge allocation. With 160 bytes left and 4 floats per key, 10 keys pass and 11
    // fail.
    if (!in.U32(count) || !in.Holds(count, 4 * kFloats)) return false;
    keys.resize(count);
    for (Key& key : keys) {
        // The key must be exactly its floats without padding, or the memcpy below would fill the
        // wrong members.
        static_assert(sizeof(Key) == 4 * kFloats);
        float f[kFloats];
        if (!in.Floats(f, kFloats)) return false;
        std::memcpy(&key, f, sizeof f);
    }
    return true;
}

bool ReadAnimationBlock(CSceneModel& model, Reader& in) {
    uint32_t setCount;
    if (!in.U32(setCount)) return false;
    for (uint32_t s = 0; s < setCount; ++s) {
        char name[kMaxSceneNameLength + 1];
        uint32_t trackCount;
        if (!in.Name(name)) return false;
        auto* set = new AnimationSet(name);
        // Handed to the model before anything else is read, so a failure further on leaves the set
        // with an owner.
        model.animationSets.push_back(set);
        if (!in.U32(trackCount)) return false;
        for (uint32_t t = 0; t < trackCount; ++t) {
            char target[kMaxSceneNameLength + 1];
            uint32_t loop;
            if (!in.Name(target) || !in.U32(loop)) return false;
            AnimationTrack* track = set->AddTrack();
            track->SetTargetName(target);
            track->loop = loop == 1;
            // Needs the finished frame tree. A model without a root leaves the track without a
            // target.
            track->target = model.root ? model.root->Find(target) : nullptr;
            std::vector<AnimationTrack::PositionKey> position;
            std::vector<AnimationTrack::RotationKey> rotation;
            std::vector<AnimationTrack::ScaleKey> scale;
            std::vector<AnimationTrack::MatrixKey> matrix;
            // The four key lists are stored in this fixed order, each with its own count, which
            // may be 0. The short-circuit stops at the first list that fails.
            if (!ReadKeys<AnimationTrack::PositionKey, 4>(in, position) ||
                !ReadKeys<AnimationTrack::RotationKey, 5>(in, rotation) ||
                !ReadKeys<AnimationTrack::ScaleKey, 4>(in, scale) ||
                !ReadKeys<AnimationTrack::MatrixKey, 17>(in, matrix))
                return false;
            track->SetPositionKeys(position.data(), static_cast<uint32_t>(position.size()));
            track->SetRotationKeys(rotation.data(), static_cast<uint32_t>(rotation.size()));
            track->SetScaleKeys(scale.data(), static_cast<uint32_t>(scale.size()));
            track->SetMatrixKeys(matrix.data(), static_cast<uint32_t>(matrix.size()));
        }
    }
    return true;
}

// A second load into a model replaces its level lists; the replaced placements' references go
// back first.
void ResetLevels(CSceneModel& model, std::size_t count) {
    for (const auto& level : model.levels)
        for (const MeshPlacement& p : level)
            if (!p.mesh.IsNull()) model.DrawContainers().DeleteContainer(p.mesh);
    model.levels.assign(count, {});
}

// The third value, farEnd, is also the distance beyond which CheckLevel answers -1.
bool ReadFog(CSceneModel& model, Reader& in) {
    float f[3];
    if (!in.Floats(f, 3)) return false;
    model.fog.near = f[0];
    model.fog.farBegin = f[1];
    model.fog.farEnd = f[2];
    return true;
}

int ReadSceneV0(CSceneModel& model, Reader& in, const char* basePath) {
    CDCMgr& containers = model.DrawContainers();
    if (!ReadFrameTree(model, in) || !ReadAnimationBlock(model, in)) return kFail;
    uint32_t block[7];
    for (uint32_t& v : block)
        if (!in.U32(v)) return kFail;
    // Entries 3 and 5 are read only to keep the position right; nothing uses them.
    const uint32_t blendMode = block[0], hemisphereLit = block[1], specularity = block[2],
                   cullMode = block[4], luminosityMap = block[6];

    uint32_t recordCount;
    // Each record is two floats, 8 bytes.
    if (!in.U32(recordCount) || !in.Holds(recordCount, 8)) return kFail;
    std::vector<float> records(std::size_t(recordCount) * 2);
    if (!in.Floats(records.data(), static_cast<int>(records.size()))) return kFail;
    // Level 0 reaches up to the largest float, the last down to 0.
    model.levelRanges.clear();
    // N records describe N + 1 levels: level k takes its upper bound from the record before it and
    // its lower bound from its own. Records (12, 10) and (6, 5) give level 0 from 10 up, level 1
    // from 5 to 12 and level 2 from 0 to 6. The overlaps let CheckLevel keep the current level
    // near a border.
    for (uint32_t k = 0; k <= recordCount; ++k) {
        const float upper = k == 0 ? FLT_MAX : records[2 * (k - 1)];
        const float lower = k == recordCount ? 0.0f : records[2 * k + 1];
        model.levelRanges.push_back({upper, lower});
    }
    if (!ReadFog(model, in)) return kFail;

    ResetLevels(model, std::size_t(recordCount) + 1);
    // Marks the first mesh count. Only a single level with a count of 0 advances the position by
    // exactly 4; two empty levels already take 8.
    const std::size_t levelSection = in.Position();
    for (auto& level : model.levels) {
        uint32_t meshCount;
        if (!in.U32(meshCount)) return kFail;
        for (uint32_t i = 0; i < meshCount; ++i) {
            char frameName[kMaxSceneNameLength + 1];
            const uint8_t* record;
            uint32_t length;
            if (!in.Name(frameName) || !in.Skip(4) || !in.MeshRecord(record, length)) return kFail;
            unsigned long size = 0;
            // A frame name that is not found gives index 0xFFFFFFFF, which places the mesh by the
            // model's own world matrix.
            const Handle<tagDrawContainer> h = containers.LoadMesh(0, record, basePath, &size, false);
            // LoadMesh's reference becomes the placement's.
            level.push_back({static_cast<uint32_t>(model.GetFrameIndex(frameName)), h});
        }
    }
    // One level without meshes: its count doubles as the detail count.
    if (in.Position() - levelSection == 4) in.Rewind(levelSection);

    // One material serves the meshes of every level, so it is applied after all levels are loaded.
    // Detail meshes are read later and do not receive it.
    Material material;
    material.SetBlendMode(static_cast<BlendMode>(blendMode));
    material.SetCullMode(static_cast<CullMode>(cullMode));
    material.ExcludeLight(LightType_Hemisphere, hemisphereLit == 0);
    material.ExcludeLight(LightType_Point, true);
    material.MarkTechniqueDirty();
    // The suffixes are added in a fixed order: with both flags set the name is
    // "_LuminosityMap_Specularity".
    std::string technique;
    if (luminosityMap) technique += "_LuminosityMap";
    if (specularity) technique += "_Specularity";
    material.SetTechniqueName(technique);
    for (const auto& level : model.levels)
        for (const MeshPlacement& p : level)
            if (!p.mesh.IsNull()) containers.SetMaterial(p.mesh, material);

    uint32_t detailCount;
    if (!in.U32(detailCount)) return kFail;
    for (uint32_t i = 0; i < detailCount; ++i) {
        char frameName[kMaxSceneNameLength + 1];
        const uint8_t* record;
        uint32_t length;
        if (!in.Name(frameName) || !in.Skip(4) || !in.MeshRecord(record, length)) return kFail;
        unsigned long size = 0;
        // Unlike level meshes, these get no base path in this version.
        const Handle<tagDrawContainer> h = containers.LoadMesh(0, record, nullptr, &size, true);
        model.detailMeshes.push_back({static_cast<uint32_t>(model.GetFrameIndex(frameName)), h});
    }
    // Comes last because it needs the frames and the placements.
    model.ComputeBoundary();
    return 0;
}

int ReadSceneV1(CSceneModel& model, Reader& in, const char* basePath) {
    CDCMgr& containers = model.DrawContainers();
    uint32_t version;
    if (!in.U32(version) || version != 0) return kFail;
    if (!ReadFrameTree(model, in) || !ReadAnimationBlock(model, in)) return kFail;
    uint32_t levelCount;
    // Each level takes 12 bytes: four skipped, then the upper and the lower bound. Both bounds are
    // stored, so no neighbouring record is needed as in V0.
    if (!in.U32(levelCount) || !in.Holds(levelCount, 12)) return kFail;
    model.levelRanges.clear();
    for (uint32_t k = 0; k < levelCount; ++k) {
        float range[2];
        if (!in.Skip(4) || !in.Floats(range, 2)) return kFail;
        model.levelRanges.push_back({range[0], range[1]});
    }
    ResetLevels(model, levelCount);
    if (!ReadFog(model, in)) return kFail;

    uint32_t poolCount;
    if (!in.U32(poolCount) || !in.Holds(poolCount, kMeshRecordHeader)) return kFail;
    std::vector<Handle<tagDrawContainer>> pool;
    // The pool's own references go back however the load ends: placements hold their own.
    struct PoolGuard {
        CDCMgr& containers;
        std::vector<Handle<tagDrawContainer>>& pool;
        ~PoolGuard() {
            // Runs on every return, success included. A mesh placed three times has four
            // references, one from LoadMesh and three from AddRef; this gives back the first and
            // leaves one per placement.
            for (Handle<tagDrawContainer> h : pool)
                if (!h.IsNull()) containers.DeleteContainer(h);
        }
    } guard{containers, pool};
    for (uint32_t i = 0; i < poolCount; ++i) {
        const uint8_t* record;
        uint32_t length;
        if (!in.MeshRecord(record, length)) return kFail;
        unsigned long size = 0;
        // A null handle is kept too, so that later mesh indices still match the file.
        pool.push_back(containers.LoadMesh(1, record, basePath, &size, false));
    }
    uint32_t placementCount;
    if (!in.U32(placementCount)) return kFail;
    for (uint32_t i = 0; i < placementCount; ++i) {
        uint32_t level, meshIndex;
        char frameName[kMaxSceneNameLength + 1];
        if (!in.U32(level) || !in.U32(meshIndex) || !in.Name(frameName)) return kFail;
        // Both indices come from the file and must be checked before they are used below.
        if (level >= model.levels.size() || meshIndex >= pool.size()) return kFail;
        const Handle<tagDrawContainer> h = pool[meshIndex];
        model.levels[level].push_back({static_cast<uint32_t>(model.GetFrameIndex(frameName)), h});
        if (!h.IsNull()) containers.AddRef(h);
    }
    uint32_t detailCount;
    if (!in.U32(detailCount)) return kFail;
    for (uint32_t i = 0; i < detailCount; ++i) {
        const uint8_t* record;
        uint32_t length;
        char frameName[kMaxSceneNameLength + 1];
        if (!in.MeshRecord(record, length)) return kFail;
        unsigned long size = 0;
        const Handle<tagDrawContainer> h = containers.LoadMesh(1, record, basePath, &size, true);
        // Here the name follows the record, so the mesh is already loaded when the name fails. No
        // placement holds its reference yet, so it must be given back here.
        if (!in.Name(frameName)) {
            if (!h.IsNull()) containers.DeleteContainer(h);
            return kFail;
        }
        model.detailMeshes.push_back({static_cast<uint32_t>(model.GetFrameIndex(frameName)), h});
    }
    model.ComputeBoundary();
    return 0;
}

}  // namespace

int LoadSceneData(CSceneModel& model, const uint8_t* data, std::size_t size, const char* basePath) {
    if (!data) return kFail;
    Reader in(data, size);
    uint32_t magic;
    if (!in.U32(magic)) return kFail;
    // Read little-endian, the bytes 53 43 4E 30 give 0x304E4353.
    if (magic == kMagicV0) return ReadSceneV0(model, in, basePath ? basePath : "");
    if (magic == kMagicV1) return ReadSceneV1(model, in, basePath ? basePath : "");
    return kFail;
}

int LoadSceneFile(CSceneModel& model, const char* path) {
    if (!path || std::strlen(path) > kMaxPathLength) return kFail;
    // Owns the bytes that the Reader and the mesh records point into, so it must outlive the
    // LoadSceneData call.
    CMem mem;
    if (LoadToCMem(path, &mem) != 0) return kFail;
    // Keeps only the leading part of the path, to which texture names are joined.
    const std::string basePath(path, PathPrefixLength(path, true, false));
    return LoadSceneData(model, static_cast<const uint8_t*>(mem.GetPtr()), mem.GetSize(),
                         basePath.c_str());
}

}  // namespace Farhollow
