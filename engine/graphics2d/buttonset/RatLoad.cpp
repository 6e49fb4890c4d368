// Reading a button-set file: header, element records, layers and keyframe tracks, each bounded by
// the data; and the deep copy of sets without buttons.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/GObjImageCache.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/object/GObjShared.h"

using namespace rat;

namespace {

CGTexObj* CreateRat(IDirect3DDevice9* device, const int imageSize[2]) {
    return new CRat(device, imageSize);
}

// Registers the tag so that GObjImageCache::Open can build child sets by it, which is how loads
// come to nest.
const GObjKindRegistration kRatRegistration({MakeGObjTag("RAT ")}, CreateRat);

// An element record starts with a 32-byte name and ends with the pivot at offsets 48 and 52, 56
// bytes in all; a key is ten 32-bit fields, 40 bytes.
constexpr size_t kHeaderSize = 24, kElementSize = 56, kKeySize = 40;
// Child sets nest at most this deep; a set met again inside its own load is refused.
constexpr size_t kMaxNesting = 8;

std::vector<uint32_t>& LoadingSets() {
    static std::vector<uint32_t> ids;
    return ids;
}

// The U32, U16 and I32 reads check no bounds, so a caller proves the range first with Has or a
// count test. Null data gets size 0, which makes Has fail for any n above 0.
class Reader {
  public:
    explicit Reader(const CMem& data)
        : b_(static_cast<const uint8_t*>(data.GetPtr())), size_(b_ ? data.GetSize() : 0) {}
    // Subtracting instead of adding at and n keeps large values from wrapping: with size 100, at
    // 96 and n 8 the second test is 8 <= 4.
    bool Has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
    uint32_t U32(size_t at) const {
        return b_[at] | b_[at + 1] << 8 | b_[at + 2] << 16 |
               static_cast<uint32_t>(b_[at + 3]) << 24;
    }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(b_[at] | b_[at + 1] << 8); }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    const uint8_t* At(size_t at) const { return b_ + at; }
    size_t Size() const { return size_; }

  private:
    const uint8_t* b_;
    size_t size_;
};

void Unite(float rect[4], const float r[4], bool* any) {
    if (!*any) {
        std::memcpy(rect, r, 4 * sizeof(float));
        *any = true;
        return;
    }
    rect[0] = std::min(rect[0], r[0]);
    rect[1] = std::min(rect[1], r[1]);
    rect[2] = std::max(rect[2], r[2]);
    rect[3] = std::max(rect[3], r[3]);
}

// Keeps a set's file ID on the stack of loads in progress for the scope.
class NestingGuard {
  public:
    // A load without a name gets ID 0, which is exempt from the repeat test but counts towards the
    // depth. The ID is pushed even when refused, since the destructor pops one entry regardless.
    NestingGuard(const char* name) : id_(name && *name ? MakeFileID(name) : 0) {
        auto& ids = LoadingSets();
        refused_ = ids.size() >= kMaxNesting;
        for (uint32_t id : ids) refused_ = refused_ || (id_ != 0 && id == id_);
        ids.push_back(id_);
    }
    ~NestingGuard() { LoadingSets().pop_back(); }
    bool Refused() const { return refused_; }

  private:
    uint32_t id_;
    bool refused_ = false;
};

}  // namespace

uint32_t CRat::Load(const CMem& data, const char* name, int show) {
    // A set loaded again drops its old content first.
    if (data_->list || !data_->children.empty()) {
        auto fresh = std::make_unique<RatData>();
        // Elements hold bare pointers, so their pictures are deleted by hand before the old data
        // goes; the button list goes with data_.
        for (RatElementState& e : data_->elements) delete e.picture;
        data_ = std::move(fresh);
        anim_ = 0;
        flags_ &= ~gobj::kLoaded;
    }
    data_->list = std::make_unique<CGButtonList>(this);
    GObjImageCache* source = GObjImageCache::Acquire(Shared().device, imageSize_);
    uint32_t code;
    {
        NestingGuard guard(name);
        code = guard.Refused() ? kRefused : LoadSet(data, name, source);
    }
    // Runs on failure as well, so that the Acquire above is matched and the cache can go with the
    // last load.
    GObjImageCache::Release();
    if (code != 0) return code;
    if (show)
        StartEffect(1, 0, 0, 0, 0);
    else
        Show(0);
    return 0;
}

uint32_t CRat::LoadSet(const CMem& bytes, const char* name, GObjImageSource* source) {
    const Reader r(bytes);
    if (!r.Has(0, kHeaderSize) || r.U32(0) != MakeGObjTag("RAT ")) return kRefused;
    const uint16_t rate = r.U16(4);
    const uint32_t loop = r.U32(8);
    const uint32_t count = r.U32(20);
    // A rate of 0 would make frames endless; element tables past the data lie. A loop length of
    // 0 is fine: only looping tracks use it, and the update keeps their phase at 0.
    if (rate == 0 || count > (r.Size() - kHeaderSize) / kElementSize) return kRefused;
    // Element names are relative to the set's folder: a set ui\menu opens its element ok as ui\ok.
    // name_ keeps this prefix, not the file name.
    const std::string prefix = FolderPrefix(name);
    name_.Free();
    if (!prefix.empty())
        std::memcpy(name_.Alloc(static_cast<unsigned>(prefix.size() + 1)), prefix.c_str(),
                    prefix.size() + 1);
    RatData& d = *data_;
    d.loopLength = static_cast<float>(loop);
    d.wait = static_cast<float>(r.U16(12));
    // One past the stored end frame: 59 gives 60.
    d.end = static_cast<float>(r.U16(14)) + 1.0f;
    d.position = d.phase = 0.0f;
    d.frameMs = 1000.0f / static_cast<float>(rate);
    d.list->SetExclusive((r.At(6)[0] & 1) != 0);
    // Sized once here, so the references to elements taken in the loop stay valid.
    d.elements.resize(count);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kHeaderSize + kElementSize * i;
        const char* raw = reinterpret_cast<const char*>(r.At(at));
        if (!std::memchr(raw, 0, 32)) return kRefused;
        const std::string file = JoinDataName(prefix, raw);
        if (file.empty()) return kRefused;
        const int32_t layer = r.I32(at + 32);
        const uint32_t flags = r.U32(at + 40);
        const int32_t id = r.I32(at + 44);
        RatElementState& e = d.elements[i];
        // children and childSets just refer to objects; a plain picture is deleted through its
        // element's picture pointer.
        auto adopt = [&](CGTexObj* object) {
            object->SetOwner(this);
            d.children.push_back(object);
            if (object->GetType() == kType) d.childSets.push_back(static_cast<CRat*>(object));
        };
        CGTexObj* picture;
        // ID -1 marks a plain picture; any other value makes a button with that ID, whose current
        // image then stands for the element in the rectangle and base position.
        if (id == -1) {
            e.picture = source->Open(file.c_str());
            if (!e.picture) return kRefused;
            adopt(e.picture);
            picture = e.picture;
        } else {
            e.button = d.list->CreateButton(new CGButtonHandler, id, flags, file.c_str(), source);
            if (!e.button) return kRefused;
            for (int k = 0; k < 4; ++k)
                if (CGTexObj* image = e.button->Image(k)) adopt(image);
            picture = e.button->Current();
        }
        float rect[4], origin[2];
        picture->GetRect(rect, 1);
        Unite(rect_, rect, &any);
        picture->GetPos(origin, 1);
        e.baseX = static_cast<int32_t>(std::lround(origin[0]));
        e.baseY = static_cast<int32_t>(std::lround(origin[1]));
        e.flags = flags;
        e.pivotX = r.I32(at + 48);
        e.pivotY = r.I32(at + 52);
        // -1 opens a layer with this element as anchor; other values name an anchor's element
        // index, which must come earlier in the table. Values -1, 0, -1, 0 give the layers {0, 1,
        // 3} and {2}.
        if (layer == -1) {
            d.layers.push_back({static_cast<int>(i)});
        } else {
            // A key that names no layer's anchor leaves the element in no layer (never animated).
            for (auto& members : d.layers) {
                if (members.front() == layer) {
                    members.push_back(static_cast<int>(i));
                    break;
                }
            }
        }
    }
    size_t at = kHeaderSize + kElementSize * static_cast<size_t>(count);
    for (uint32_t t = 0; t < count; ++t) {
        if (!r.Has(at, 8)) return kRefused;
        const uint32_t index = r.U32(at), keys = r.U32(at + 4);
        at += 8;
        // After the Has test at cannot exceed the size, so the subtraction does not wrap, and
        // dividing avoids an overflow in keys times 40.
        if (index >= count || keys > (r.Size() - at) / kKeySize) return kRefused;
        std::vector<RatKeyF>& out = d.elements[index].keys;
        // A second track for the same element replaces the first.
        out.clear();
        for (uint32_t k = 0; k < keys; ++k, at += kKeySize) {
            out.push_back(RatKeyF{
                static_cast<float>(r.I32(at)), r.U32(at + 4), static_cast<float>(r.I32(at + 8)),
                static_cast<float>(r.I32(at + 12)), static_cast<float>(r.I32(at + 16)),
                static_cast<float>(r.I32(at + 20)), static_cast<float>(r.I32(at + 24)),
                r.I32(at + 28), r.I32(at + 32), r.I32(at + 36)});
        }
    }
    // Evaluate measures the set's later moves from this corner.
    loadLeft_ = rect_[0];
    loadTop_ = rect_[1];
    if (!d.children.empty()) CGObj::SetPriority(d.children.back()->GetPriority());
    anim_ |= kPending | kToWait;
    flags_ |= gobj::kLoaded | gobj::kDirty;
    return 0;
}

CRat::CRat(const CRat& other)
    : CGTexObj(other),
      anim_(other.anim_),
      loadLeft_(other.loadLeft_),
      loadTop_(other.loadTop_),
      data_(std::make_unique<RatData>()) {
    const RatData& s = *other.data_;
    RatData& d = *data_;
    d.list = std::make_unique<CGButtonList>(this);
    d.list->SetExclusive((s.list->Flags() & button_list::kExclusive) != 0);
    d.layers = s.layers;
    d.loopLength = s.loopLength;
    d.wait = s.wait;
    d.end = s.end;
    d.position = s.position;
    d.phase = s.phase;
    d.frameMs = s.frameMs;
    // This copies the source's picture pointers; the loop must swap each for a clone, or both sets
    // would own the same picture.
    d.elements = s.elements;
    for (RatElementState& e : d.elements) {
        e.button = nullptr;
        if (!e.picture) continue;
        e.picture = e.picture->Clone();
        // A picture that cannot be cloned leaves its element in place without one, so the indices
        // in layers still fit.
        if (!e.picture) continue;
        e.picture->SetOwner(this);
        d.children.push_back(e.picture);
        if (e.picture->GetType() == kType) d.childSets.push_back(static_cast<CRat*>(e.picture));
    }
}

// Sets with buttons refuse to be copied, so the image cache hands out the loaded set itself and
// reads the file again next time.
CGTexObj* CRat::Clone() {
    if (data_->list && data_->list->Count() > 0) return nullptr;
    return new CRat(*this);
}
