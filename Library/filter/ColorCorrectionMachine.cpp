/*
 * Turns a list of colour and filter steps into groups and applies them to a picture in place.
 * Compile discards tables the list no longer needs, plans each run of colour steps as operations
 * and, where it can, emits native code for them into reusable pages. Run then recurses from the
 * last group down to the source picture, and each group works on what the groups before it left in
 * the target. A temporal noise step starts the same recursion for the frames on either side and
 * keeps those results in a cache. Groups point into the tables and pages, so steps changed after a
 * compile take effect only with the next one.
 */
#include "Library/filter/ColorCorrectionMachine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/filter/GhostKernels.h"
#include "Library/filter/x86/HsvConversionAvx2.h"

using filter::TFilterImage;

namespace {

uint8_t* MapWritable(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// Copies row by row, so the two pictures may have different strides. The loop is bounded by dest
// alone, so both must have the same size; Source checks this for the frames it returns, and cache
// pictures are made in the size of the current frame.
void CopyImage(const TFilterImage& dest, const TFilterImage& source) {
    for (int32_t y = 0; y < dest.Height; ++y)
        std::memmove(dest.Row(y), source.Row(y), dest.RowBytes());
}

bool SameSize(const TFilterImage& a, const TFilterImage& b) {
    return a.Width == b.Width && a.Height == b.Height;
}

}  // namespace

// Four pictures keyed by frame index, each with a use count; the least recently used picture
// that nobody holds is the one reused.
class TColorCorrectionMachine::TNoiseCache {
public:
    struct TItem {
        int64_t Key = 0;
        bool Filled = false;
        // Keeps a fresh item, whose Key is 0, from passing for a cached frame 0.
        bool Valid = false;
        // Users holding the picture now; Acquire gives an item to another frame only when this is
        // 0.
        int Refs = 0;
        // Value of clock_ at the last Acquire. An item never used has 0 and so is taken before any
        // that was.
        uint64_t LastUse = 0;
        std::vector<uint8_t> Bytes;
        TFilterImage Image;
    };

    size_t FilledCount() const {
        size_t n = 0;
        for (const TItem& it : items_) n += it.Valid && it.Filled;
        return n;
    }

    // Returns the picture for a frame and counts the caller as a holder; the caller checks Filled
    // and fills it if needed. Running frame 10 acquires 10, 9 and 11; frame 11 finds 11 and 10 and
    // puts 12 in the unused fourth item; frame 12 finds 12 and 11 and puts 13 in the item of frame
    // 9, the oldest. In steady forward playback only one new picture is computed per frame.
    TItem* Acquire(int64_t key, int32_t width, int32_t height) {
        TItem* item = nullptr;
        for (TItem& it : items_)
            if (it.Valid && it.Key == key) item = &it;
        if (!item) {
            for (TItem& it : items_)
                if (it.Refs == 0 && (!item || it.LastUse < item->LastUse)) item = &it;
            // A step holds three pictures at most, so one of four is always free.
            if (!item) throw std::logic_error("every cached picture is held");
            item->Key = key;
            item->Valid = true;
            // The item still has the pixels of its former frame, so it must count as empty under
            // the new key.
            item->Filled = false;
        }
        // Also reached on a key hit: a cached frame of another size is useless, so its buffer is
        // replaced and marked empty. Rows are packed at three bytes a pixel: 720 x 480 gives a
        // stride of 2160 and 1036800 bytes.
        if (item->Image.Width != width || item->Image.Height != height) {
            item->Bytes.assign(size_t(width) * 3 * size_t(height), 0);
            item->Image = TFilterImage{item->Bytes.data(), width, height, ptrdiff_t(width) * 3};
            item->Filled = false;
        }
        ++item->Refs;
        item->LastUse = ++clock_;
        return item;
    }
    // Accepts null, because a step that ends early has not acquired all its pictures.
    static void Release(TItem* item) {
        if (item) --item->Refs;
    }

private:
    TItem items_[4];
    uint64_t clock_ = 0;
};

// WideGeneric reads CPUFlags, which works because CPUFlags is declared first in the class. Both
// WideGeneric and primitives_ are settled here; changing CPUFlags later alters neither.
TColorCorrectionMachine::TColorCorrectionMachine()
    : CPUFlags(ActiveCPUFlags()),
      WideGeneric((CPUFlags & cpu::kSSE2) != 0 && filter::x86::WideColorAvailable()) {
    dsp::FillLayerPrimitives(primitives_, dsp::LayerForFlags(CPUFlags));
    // The callback looks up OnProgress at each report, so the owner may replace it between frames.
    // It captures this, which stays valid because the machine cannot be copied.
    progress_.Report = [this](int32_t done, int32_t total) {
        if (OnProgress) OnProgress(this, done, total);
    };
}

TColorCorrectionMachine::~TColorCorrectionMachine() {
    Clear();
    for (const TCodePage& page : pages_) munmap(page.Bits, page.Size);
    if (constants_) munmap(constants_, constantSlots_ * 8);
}

// Code pages, tables, the constant pool and the noise caches stay for the next compile. With no
// groups left, Run returns at once until Compile is called.
void TColorCorrectionMachine::Clear() {
    steps_.clear();
    hasSteps_ = false;
    codeInfos_.clear();
}

// One user step can become several machine steps or none, so positions in steps_ need not match
// the owner's list.
void TColorCorrectionMachine::AddStep(const TVideoFilter_ColorCorrection& step) {
    for (const TVideoFilter_ColorCorrection& s : filter::ExpandColorCorrectionStep(step)) AppendStep(s);
}

void TColorCorrectionMachine::AppendStep(const TVideoFilter_ColorCorrection& step) {
    if (!filter::ChangesSomething(step)) return;
    steps_.push_back(filter::StoredStep(step));
    hasSteps_ = true;
}

// Finds or builds the table for a parameter. The tables are held through unique_ptr, so the
// returned pointer survives growth of tables_ and ends only when PurgeTables drops the table.
const uint16_t* TColorCorrectionMachine::GetTable(TVideoFilter_ColorCorrection_Method method,
                                                  bool shifted, long double param) {
    // A hit compares only method and parameter. This relies on PurgeTables, which Compile runs
    // first, having removed tables of another preview mode or the other shift setting.
    for (const auto& t : tables_)
        if (t->Method == method && std::fabs(t->Param - param) < 0.001L) return t->Data.data();
    auto t = std::make_unique<TColorCorrectionMachine_Table>();
    t->Used = true;
    t->PreviewMode = PreviewMode;
    t->Method = method;
    t->Param = param;
    t->Shifted = shifted;
    t->Data = filter::BuildColorTable(method, param, PreviewMode, shifted);
    // The wide routine reads each entry as four bytes: one spare entry stays readable.
    t->Data.reserve(t->Data.size() + 1);
    tables_.push_back(std::move(t));
    return tables_.back()->Data.data();
}

// Marks the tables that the current steps can still use and deletes the others. It uses the same
// 0.001 tolerance as GetTable: a table built for 1.2005 is kept for a step value of 1.2, and
// GetTable will then return it. Operations planned earlier may point to deleted tables, so the
// groups must be rebuilt afterwards.
void TColorCorrectionMachine::PurgeTables(bool fast) {
    for (auto& t : tables_) t->Used = false;
    for (const TVideoFilter_ColorCorrection& s : steps_) {
        const int n = filter::ChannelCount(s.ColorSpace);
        for (auto& t : tables_) {
            if (t->PreviewMode != PreviewMode || t->Method != s.Method || t->Shifted != fast) continue;
            for (int i = 0; i < n && i < 5; ++i)
                if (std::fabs(s.Values[i] - t->Param) < 0.001L) t->Used = true;
        }
    }
    std::erase_if(tables_, [](const auto& t) { return !t->Used; });
}

// Chooses one arithmetic for the whole list, then builds the groups. A single HSV, Low_Clip or
// High_Clip step, or a CMYK step without kMMXExt, moves every colour group to the generic routine,
// even groups separated from it by a filter.
void TColorCorrectionMachine::Compile() {
    bool fast = true;
    for (const TVideoFilter_ColorCorrection& s : steps_) {
        if (s.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_HSV ||
            (s.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_CMYK && !(CPUFlags & cpu::kMMXExt)) ||
            s.Method == VideoFilter_ColorCorrection_Method_Low_Clip ||
            s.Method == VideoFilter_ColorCorrection_Method_High_Clip) {
            fast = false;
            break;
        }
    }
    // Tables are kept by the arithmetic that will use them: without MMX the generic routine
    // (unshifted tables) serves even a list that the paired routine could take.
    fast_ = fast && (CPUFlags & cpu::kMMX);
    PurgeTables(fast_);
    // A compile that runs out of constant slots starts again with a pool twice as large.
    while (!CompileGroups(fast_)) {
        // Routines already emitted in this attempt may use the old pool, so CompileGroups has to
        // discard all groups and emit them again. The first retry goes from 4096 to 8192 slots, or
        // 65536 bytes.
        munmap(constants_, constantSlots_ * 8);
        constants_ = nullptr;
        constantSlots_ *= 2;
    }
}

// Splits the list into groups: steps RGB, YUV, Filter, RGB give three groups with LastStep 1, 2
// and 3. Returns false only when the constant pool is full, and Compile then calls it again with a
// larger one.
bool TColorCorrectionMachine::CompileGroups(bool fast) {
    // The code pages are about to be rewritten from the first one, so no group may keep an Entry
    // into them.
    codeInfos_.clear();
    if (!constants_ && !ForceReference) {
        if (constantSlots_ == 0) constantSlots_ = kConstantSlots;
        constants_ = MapWritable(constantSlots_ * 8);
    }
    filter::x86::TConstantPool pool(constants_, constants_ ? constantSlots_ : 0);
    const auto tables = [this](TVideoFilter_ColorCorrection_Method m, bool shifted, long double p) {
        return GetTable(m, shifted, p);
    };
    // Counts colour groups only. Filter groups need no code, so they take no page.
    size_t pageCursor = 0;
    const bool paired = fast;
    size_t j = 0;
    while (j < steps_.size()) {
        TColorCorrectionMachine_CodeInfo info;
        const TVideoFilter_ColorCorrection& s = steps_[j];
        if (s.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_Filter) {
            info.IsFilter = true;
            info.Method = s.Method;
            std::copy(std::begin(s.Values), std::end(s.Values), info.Values);
            info.LinePower = s.LinePower;
            info.LineMap = s.LineMap;
            info.LineCount = s.LineCount;
            info.Reserved = s.Reserved;
            ++j;
        } else {
            size_t end = j;
            while (end < steps_.size() &&
                   steps_[end].ColorSpace != VideoFilter_ColorCorrection_ColorSpace_Filter)
                ++end;
            info.Paired = paired;
            if (paired)
                info.PairedOps = filter::PlanPaired(&steps_[j], end - j,
                                                    (CPUFlags & cpu::kMMXExt) != 0, tables);
            else
                info.GenericOps = filter::PlanGeneric(&steps_[j], end - j, tables);
            // The planned operations stay in the group even when code is emitted, so ReferenceRow
            // can run any colour group.
            if (!ForceReference && constants_) {
                if (!EmitGroup(info, pageCursor, pool)) return false;
                ++pageCursor;
            }
            j = end;
        }
        // j is already past the group, so this is the index of its last step. For a filter group
        // it is the filter step itself, which ExecuteNoise3D relies on.
        info.LastStep = int32_t(j) - 1;
        codeInfos_.push_back(std::move(info));
    }
    return true;
}

// Emits one colour group into its page, with a larger page if needed. True means the group is
// settled, with Entry set or left null for the reference; false means the pool overflowed and the
// whole compile must restart.
bool TColorCorrectionMachine::EmitGroup(TColorCorrectionMachine_CodeInfo& info, size_t pageIndex,
                                        filter::x86::TConstantPool& pool) {
    if (pageIndex == pages_.size()) {
        uint8_t* bits = MapWritable(kCodePageSize);
        if (!bits) return true;  // no code memory: the group runs the reference
        pages_.push_back({bits, kCodePageSize});
    }
    TCodePage& page = pages_[pageIndex];
    // Pool level before this group, to which a repeated attempt returns.
    const size_t poolStart = pool.Count();
    for (;;) {
        // A page reused from an earlier compile is read+execute and must become writable before
        // the emitter touches it.
        if (mprotect(page.Bits, page.Size, PROT_READ | PROT_WRITE) != 0) return true;
        try {
            size_t used = 0;
            uint8_t* entry =
                info.Paired
                    ? filter::x86::EmitPairedRoutine(info.PairedOps, PreviewMode,
                                                     (CPUFlags & cpu::kMMXExt) != 0, pool,
                                                     page.Bits, page.Size, used)
                    : filter::x86::EmitGenericRoutine(info.GenericOps, PreviewMode, WideGeneric,
                                                      page.Bits, page.Size, used);
            if (mprotect(page.Bits, page.Size, PROT_READ | PROT_EXEC) != 0) return true;
            // Entry is set only after the page has become executable, so CorrectRow cannot jump
            // into a page that is still being written.
            info.CodePage = page.Bits;
            info.Entry = reinterpret_cast<filter::x86::TColorRoutine>(entry);
            return true;
        } catch (const filter::x86::TCodeOverflow&) {
            // The routine needs a larger page; the page keeps its place in the list.
            uint8_t* bits = MapWritable(page.Size * 2);
            if (!bits) return true;
            munmap(page.Bits, page.Size);
            page.Bits = bits;
            page.Size *= 2;
            // Drops the constants added by the abandoned attempt, which would otherwise take up
            // slots a second time.
            pool.Reset(poolStart);
        } catch (const filter::x86::TPoolOverflow&) {
            mprotect(page.Bits, page.Size, PROT_READ | PROT_EXEC);
            return false;
        }
    }
}

void TColorCorrectionMachine::ReferenceRow(size_t group, uint8_t* row, intptr_t pixels) const {
    const TColorCorrectionMachine_CodeInfo& info = codeInfos_[group];
    if (info.Paired)
        filter::ref::CorrectRowPaired(info.PairedOps, PreviewMode, row, pixels);
    else
        filter::ref::CorrectRowGeneric(info.GenericOps, PreviewMode, row, pixels);
}

void TColorCorrectionMachine::CorrectRow(size_t group, uint8_t* row, intptr_t pixels) const {
    const TColorCorrectionMachine_CodeInfo& info = codeInfos_[group];
    if (info.Entry)
        info.Entry(row, pixels);
    else
        ReferenceRow(group, row, pixels);
}

// Pictures of four pixels or less in width are left unchanged. The frame pointers are stored for
// the recursion and refer to the caller's pictures, so they are meaningful only during this call.
void TColorCorrectionMachine::Run(const TFilterImage& current, const TFilterImage* previous,
                                  const TFilterImage* next, int32_t frameIndex, bool fieldBased) {
    if (current.Width <= 4 || current.Height <= 0 || codeInfos_.empty()) return;
    current_ = &current;
    previous_ = previous;
    next_ = next;
    frameIndex_ = frameIndex;
    fieldBased_ = fieldBased;
    progress_.Done = 0;
    progress_.Total = 0;
    const int32_t last = int32_t(codeInfos_.size()) - 1;
    // A dry pass adds up the rows that the noise filters will report, so that Total is known
    // before work starts. Without a listener it is skipped.
    if (OnProgress) Execute(frameIndex, last, current, TPass::Counting);
    Execute(frameIndex, last, current, TPass::Working);
}

size_t TColorCorrectionMachine::NoiseCacheFilled() const {
    return noiseSlots_.empty() || !noiseSlots_[0].Cache ? 0 : noiseSlots_[0].Cache->FilledCount();
}

// Maps a frame number to one of the three pictures given to Run. The result is null for a frame
// further away, for a missing neighbour, and for one whose size differs from the current picture.
const TFilterImage* TColorCorrectionMachine::Source(int32_t frame) const {
    const TFilterImage* source = frame == frameIndex_       ? current_
                                 : frame == frameIndex_ - 1 ? previous_
                                 : frame == frameIndex_ + 1 ? next_
                                                            : nullptr;
    if (!source || !source->Bits || !SameSize(*source, *current_)) return nullptr;
    return source;
}

// Brings target to the state of the given frame after the given group, by first running all
// earlier groups into the same target. Group -1 is the source picture itself. In the working pass
// false means that the frame has no source; in the counting pass it can also mean that a colour
// group ended the count.
bool TColorCorrectionMachine::Execute(int32_t frame, int32_t group, const TFilterImage& target,
                                      TPass pass) {
    if (group < 0) {
        const TFilterImage* source = Source(frame);
        if (!source) return false;
        // For the frame being run the target is normally the source itself, so nothing is copied;
        // a cache picture receives a copy, which leaves the neighbour's source untouched.
        if (pass == TPass::Working && source->Bits != target.Bits) CopyImage(target, *source);
        return true;
    }
    const TColorCorrectionMachine_CodeInfo& g = codeInfos_[size_t(group)];
    if (g.IsFilter && g.Method == VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D)
        return ExecuteNoise3D(frame, group, target, pass);
    if (!Execute(frame, group - 1, target, pass)) return false;
    if (!g.IsFilter) {
        // Counting ends at a colour group: what lies behind it adds nothing to Total.
        if (pass == TPass::Counting) return false;
        for (int32_t y = 0; y < target.Height; ++y) CorrectRow(size_t(group), target.Row(y), target.Width);
        return true;
    }
    if (pass == TPass::Counting) {
        if (g.Method == VideoFilter_ColorCorrection_Method_Filter_NoiseReduction)
            progress_.Total += current_->Height;
        return true;
    }
    int32_t p[5];
    // Filter parameters lose their fraction here: 2.9 becomes 2.
    for (int i = 0; i < 5; ++i) p[i] = int32_t(g.Values[i]);
    const filter::TKernelSet set = filter::GhostKernelSet(CPUFlags);
    switch (g.Method) {
        case VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge:
            if (p[2] == 0 && p[3] == 0)
                filter::EdgeShift(target, p[0], p[1], set);
            else
                filter::GhostReduceBlurred(target, filter::TGhostMode::Edge, p[0], p[1], p[2], set);
            break;
        case VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Lum:
            if (p[2] == 0 && p[3] == 0)
                filter::GhostShift(target, p[0], p[1], set);
            else
                filter::GhostReduceBlurred(target, filter::TGhostMode::Luminance, p[0], p[1], p[2], set);
            break;
        case VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine:
            if (g.LinePower && g.LineMap && g.LineCount)
                filter::VerticalLineGhost(target, g.LinePower, g.LineMap, g.LineCount, gainBuffer_);
            break;
        case VideoFilter_ColorCorrection_Method_Filter_EdgePower:
            if (g.Values[0] != 0) filter::EdgeShift(target, 1, p[0], set);
            if (g.Values[1] != 0) filter::EdgeVertical(target, p[1], p[2] != 0, set);
            break;
        case VideoFilter_ColorCorrection_Method_Filter_NoiseReduction:
            filter::NoiseReduce2D(target, p[0], p[1], fieldBased_, primitives_,
                                  filter::NoiseKernelSet(CPUFlags), &progress_);
            break;
        default: break;
    }
    return true;
}

// Computes the frame and both neighbours up to the preceding group in cache pictures, then blends
// them into target. Target may be the current source picture, so it is written only after all
// three have been prepared.
bool TColorCorrectionMachine::ExecuteNoise3D(int32_t frame, int32_t group,
                                             const TFilterImage& target, TPass pass) {
    const TColorCorrectionMachine_CodeInfo& g = codeInfos_[size_t(group)];
    // Number of temporal noise steps in front of this one, which selects its slot.
    size_t ordinal = 0;
    for (int32_t k = 0; k < group; ++k)
        ordinal += codeInfos_[size_t(k)].IsFilter &&
                   codeInfos_[size_t(k)].Method == VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D;
    // Recursion starts at the last group, so nested temporal steps have smaller ordinals and never
    // resize the vector while slot refers into it.
    if (noiseSlots_.size() <= ordinal) noiseSlots_.resize(ordinal + 1);
    TNoiseSlot& slot = noiseSlots_[ordinal];
    // The key holds the steps before the noise step, not the step itself. With the noise step at
    // index 3 it covers steps 0 to 2, so a new noise strength keeps the cached pictures while a
    // change to an earlier step discards them.
    TVideoFilter_ColorCorrectionList key(steps_.begin(), steps_.begin() + g.LastStep);
    if (!SameColorCorrectionList(key, slot.Steps)) {
        slot.Cache.reset();
        slot.Steps = std::move(key);
    }
    if (!slot.Cache) slot.Cache = std::make_unique<TNoiseCache>();
    TNoiseCache& cache = *slot.Cache;

    // The items go back to the cache however the step ends.
    struct THeld {
        TNoiseCache::TItem* items[3] = {};
        ~THeld() {
            for (auto* it : items) TNoiseCache::Release(it);
        }
    } held;
    const int32_t w = current_->Width, h = current_->Height;
    auto fill = [&](TNoiseCache::TItem* item, int32_t f) {
        if (item->Filled) return true;
        if (!Execute(f, group - 1, item->Image, pass)) return false;
        // The counting pass writes no pixels, so the picture must stay marked empty for the
        // working pass.
        item->Filled = pass == TPass::Working;
        return true;
    };
    held.items[0] = cache.Acquire(frame, w, h);
    if (!fill(held.items[0], frame)) return false;
    held.items[1] = cache.Acquire(int64_t(frame) - 1, w, h);
    // The result is ignored on purpose: at the first or last frame a neighbour has no source, its
    // picture stays empty, and the filter gets null for that side.
    fill(held.items[1], frame - 1);
    held.items[2] = cache.Acquire(int64_t(frame) + 1, w, h);
    fill(held.items[2], frame + 1);
    const TFilterImage* prev = held.items[1]->Filled ? &held.items[1]->Image : nullptr;
    const TFilterImage* next = held.items[2]->Filled ? &held.items[2]->Image : nullptr;
    // With neither neighbour there is nothing to average over time, and the frame passes through
    // as the earlier groups left it.
    if (prev || next) {
        if (pass == TPass::Counting)
            progress_.Total += h;
        else
            filter::NoiseReduce3D(target, held.items[0]->Image, prev, next, int32_t(g.Values[0]),
                                  int32_t(g.Values[1]) != 0, fieldBased_, &progress_);
    } else if (pass == TPass::Working) {
        CopyImage(target, held.items[0]->Image);
    }
    return true;
}
