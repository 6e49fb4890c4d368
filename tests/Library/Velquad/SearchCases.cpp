/*
 * Builds the list of named search runs by crossing scenes, half-pel flags, and ranges or counts
 * with the search routines. Each run is stored as a closure that owns its parameter record and
 * keeps its pictures alive through a shared pointer. The routine is picked from the table passed
 * in at run time, so the inputs are identical whichever table is tested. EachBlock then calls it
 * block by block and appends the records in a fixed order, which lets two result vectors be
 * compared index by index.
 */
#include "SearchCases.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "MotionSearchRef.h"
#include "SyntheticScene.h"

namespace mstest {
namespace {

struct Scene {
    std::string name;
    Picture cur;
    Picture ref;
    bool big = false;  // used for the largest counts
};

struct Chain {
    std::string name;
    std::shared_ptr<PictureChain> chain;
};

std::vector<std::shared_ptr<Scene>> MakeScenes() {
    // With the default refMotion the reference shows the texture unmoved. MakePicture subtracts
    // the motion when it samples, so the match lies the opposite way: for {3, -2} the block at (x,
    // y) in cur is found at (x - 3, y + 2) in ref.
    const auto scene = [](std::string name, int w, int h, Motion curMotion, Motion refMotion = {},
                          bool big = false) {
        auto s = std::make_shared<Scene>();
        s->name = std::move(name);
        s->cur = MakePicture(w, h, curMotion);
        s->ref = MakePicture(w, h, refMotion);
        s->big = big;
        return s;
    };
    Motion translate{3, -2};
    Motion subpel{-5.5, 2.5};
    Motion zoom;
    // A zoom has no single vector: the shift is zero at the centre and grows outwards. At width 96
    // the left edge samples the texture at 48 - 48 / 1.08, about 3.6 samples inwards.
    zoom.zoom = 1.08;
    Motion noisy{2, 1};
    noisy.noise = 12;
    noisy.noiseSeed = 3;
    Motion refNoise;
    refNoise.noise = 12;
    refNoise.noiseSeed = 4;
    Motion interlaced{2, 1};
    // Even rows move by (2, 1) and odd rows by (-3, 2), so no single frame vector fits both
    // fields.
    interlaced.interlaced = true;
    interlaced.dxBottom = -3;
    interlaced.dyBottom = 2;
    Motion large{13, -9};
    Motion flatNoise;
    flatNoise.flat = true;
    flatNoise.noise = 3;
    flatNoise.noiseSeed = 5;
    Motion flatNoise2 = flatNoise;
    flatNoise2.noiseSeed = 6;
    // The 16x16 picture holds exactly one macroblock, so its largest block position is 0 in both
    // directions and a search has no room to move.
    return {
        scene("translated", 96, 64, translate, {}, true),
        scene("subpel", 96, 64, subpel),
        scene("zoomed", 96, 64, zoom),
        scene("noisy", 96, 64, noisy, refNoise),
        scene("interlaced", 96, 64, interlaced),
        scene("large", 96, 64, large, {}, true),
        scene("still", 64, 48, {}),
        scene("tiny", 16, 16, translate),
        scene("narrow", 48, 32, subpel),
        scene("flatnoise", 64, 48, flatNoise, flatNoise2),
    };
}

std::vector<Chain> MakeChains() {
    std::vector<Chain> chains;
    const auto add = [&](std::string name, const Motion& step, int32_t firstNumber) {
        std::vector<Picture> pictures;
        for (int k = 0; k < 5; ++k) {
            // Picture k lies k steps away from the unmoved picture 0, so motion grows with the
            // distance: a step of 3.5 gives 10.5 between pictures 0 and 3. Zoom grows linearly,
            // not by powers: 1.04 becomes 1.16 at k = 4.
            Motion m = step;
            m.dx *= k;
            m.dy *= k;
            m.dxBottom *= k;
            m.dyBottom *= k;
            m.zoom = 1 + (step.zoom - 1) * k;
            pictures.push_back(MakePicture(96, 64, m));
        }
        // Allocated before it is filled, because BuildChain stores the address of the chain in its
        // records. Copying the finished object into a Chain by value would leave them pointing at
        // the old one.
        auto chain = std::make_shared<PictureChain>();
        BuildChain(*chain, std::move(pictures), firstNumber);
        chains.push_back({std::move(name), chain});
    };
    add("pan", Motion{3.5, -2}, 0);
    Motion fields{2, 1};
    fields.interlaced = true;
    fields.dxBottom = -1.5;
    fields.dyBottom = 2;
    add("fields", fields, -2);
    Motion zoom{1, 0};
    zoom.zoom = 1.04;
    add("zoom", zoom, 100);
    return chains;
}

const HalfPelFlags kFlagSets[] = {{0, -1}, {-1, -1}, {0, 0}};

std::string FlagName(const HalfPelFlags& f) {
    return "/always" + std::to_string(f.alwaysHalfPel != 0) + "/enabled" +
           std::to_string(f.halfPelEnabled != 0);
}

// Runs a frame form over every macroblock, or a field form over every macroblock and field.
template <class Call>
void EachBlock(const Picture& p, Form form, std::vector<TMotionSearchResult>& out,
               const Call& call) {
    // Visits whole macroblocks only, row by row. A 96x64 picture gives 6 x 4 = 24 records, or 48
    // in field form, where the two fields of a block follow each other.
    for (int y = 0; y + 16 <= p.height; y += 16) {
        for (int x = 0; x + 16 <= p.width; x += 16) {
            for (int d = 0; d < (form == Form::kField ? 2 : 1); ++d) {
                TMotionSearchResult r{kUntouched, kUntouched, kUntouched,
                                      kUntouched, kUntouched, -1};
                call(x, y, d, &r);
                out.push_back(r);
            }
        }
    }
}

const uint16_t* FieldQuarter(const Picture& p, int d) {
    return d == 0 ? p.quarterTop.data() : p.quarterBottom.data();
}

}  // namespace

// Without full there are 1965 cases: 52 for each of the 10 scenes and 3 flag sets, plus 405 for
// the chains. Setting full adds 24, from the two scenes marked big.
std::vector<SearchCase> MakeSearchCases(bool full) {
    using motionsearch::SearchTable;
    std::vector<SearchCase> cases;
    // One case: `call` searches one block (x, y, field) with table t; `keep` holds the pictures.
    const auto add = [&cases](std::string name, Form form, std::shared_ptr<const void> keep,
                              const Picture* picture, auto call) {
        // The closure owns a copy of keep, so the raw picture pointer and the pointers inside the
        // parameters stay valid after this function returns. The const void type lets scenes and
        // chains share this path, and the shared pointer still destroys the original type.
        cases.push_back({std::move(name), form,
                         [form, keep, picture, call](const SearchTable& t,
                                                     std::vector<TMotionSearchResult>& out) {
                             EachBlock(*picture, form, out,
                                       [&](int x, int y, int d, TMotionSearchResult* r) {
                                           call(t, x, y, d, r);
                                       });
                         }});
    };
    using R = TMotionSearchResult*;
    using T = const SearchTable&;
    for (const auto& s : MakeScenes()) {
        const Picture* cur = &s->cur;
        for (const HalfPelFlags& flags : kFlagSets) {
            const std::string suffix = "/" + s->name + FlagName(flags);
            // Fast: 2 (B pictures) and 4 (others), and the edges of the range.
            for (int32_t range : {2, 4, 0, 1, 3, 8}) {
                // Each closure copies p and passes the address of its own copy, so the record
                // lives as long as the case.
                const auto p = FastParams(s->cur, s->ref, range, range, flags);
                const std::string n = "/range" + std::to_string(range) + suffix;
                add("FastSearch_FrameSearch" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.fastSearchFrame(&p, x, y, r); });
                add("FastSearch_FieldSearch_Frame" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.fastSearchFieldFrame(&p, x, y, r); });
                add("FastSearch_FieldSearch_Field" + n, Form::kField, s, cur,
                    [p](T t, int x, int y, int d, R r) { t.fastSearchFieldField(&p, x, y, d, r); });
            }
            // FastWide: all ranges 4, and the edges.
            for (int32_t range : {4, 2, 0, 7}) {
                const auto p = FastZoomParams(s->cur, s->ref, range, flags);
                const std::string n = "/range" + std::to_string(range) + suffix;
                add("FastZoomSearch_FrameSearch" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.fastZoomSearchFrame(&p, x, y, r); });
                add("FastZoomSearch_FieldSearch_Frame" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.fastZoomSearchFieldFrame(&p, x, y, r); });
                // The parameters hold no field sums of the current picture, only those of the
                // reference, so cur is captured as well and the sums of field d are passed
                // separately.
                add("FastZoomSearch_FieldSearch_Field" + n, Form::kField, s, cur,
                    [p, cur](T t, int x, int y, int d, R r) {
                        t.fastZoomSearchFieldField(&p, FieldQuarter(*cur, d), x, y, d, r);
                    });
            }
            // Zoom: normal, slow and high-quality counts of both modes, and edge counts.
            const int side = std::max(s->cur.width, s->cur.height);
            // The second count follows the longer side: for 96 it is 279, 287 and 303 in the first
            // three sets. The cap of 1024 would first be reached by "highq" at a side of 1538, far
            // above these scenes.
            std::vector<std::pair<std::string, ZoomCounts>> counts = {
                {"normal", {256, std::min(side / 4 + 255, 1024), 64, 64, 0, 64}},
                {"slow", {256, std::min(side / 3 + 255, 1024), 256, 256, 144, 144}},
                {"highq", {256, std::min(side / 2 + 255, 1024), 256, 256, 256, 256}},
                {"none", {0, 0, 0, 0, 0, 0}},
                {"ones", {1, 1, 1, 1, 1, 1}},
                {"squares", {9, 25, 25, 9, 49, 9}},
            };
            if (full && s->big) counts.push_back({"all", {3969, 3969, 3969, 3969, 3969, 3969}});
            for (const auto& [countName, c] : counts) {
                const auto p = ZoomParams(s->cur, s->ref, c, flags);
                const std::string n = "/" + countName + suffix;
                add("ZoomSearch_FrameSearch" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.zoomSearchFrame(&p, x, y, r); });
                add("ZoomSearch_FieldSearch_Frame" + n, Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.zoomSearchFieldFrame(&p, x, y, r); });
                add("ZoomSearch_FieldSearch_Field" + n, Form::kField, s, cur,
                    [p, cur](T t, int x, int y, int d, R r) {
                        t.zoomSearchFieldField(&p, FieldQuarter(*cur, d), x, y, d, r);
                    });
            }
            // RGB zoom: both counts 256, and edge counts.
            std::vector<std::pair<int32_t, int32_t>> rgbCounts = {
                {256, 256}, {0, 0}, {1, 1}, {64, 25}};
            if (full && s->big) rgbCounts.push_back({3969, 3969});
            for (const auto& [coarse, fine] : rgbCounts) {
                const auto p = RgbZoomParams(s->cur, s->ref, coarse, fine, flags);
                add("RGBZoomSearch_FrameSearch/" + std::to_string(coarse) + "x" +
                        std::to_string(fine) + suffix,
                    Form::kFrame, s, cur,
                    [p](T t, int x, int y, int, R r) { t.rgbZoomSearchFrame(&p, x, y, r); });
            }
        }
    }

    // Motion estimate: forward and backward walks of one to three pictures, and none.
    for (const Chain& c : MakeChains()) {
        for (const HalfPelFlags& flags : kFlagSets) {
            // These are walks of +1, +3, -3, 0 and -1 pictures. For {2, 2} current and reference
            // are the same picture, so the zero vector matches exactly.
            for (const auto& [from, to] : {std::pair{0, 1}, {0, 3}, {4, 1}, {2, 2}, {3, 2}}) {
                for (int32_t walk : {28, 7, 0}) {
                    // The record points to the infos inside the chain, and following their links
                    // counts up nextCalls and prevCalls there. Cases on one chain share these
                    // counters, so a check of them has to start from a reset.
                    const auto p = MotionEstimateParams(*c.chain, from, to, walk, flags);
                    const Picture* cur = &c.chain->pictures[static_cast<size_t>(from)];
                    const std::string n = "/" + c.name + "/cur" + std::to_string(from) + "ref" +
                                          std::to_string(to) + "/walk" + std::to_string(walk) +
                                          FlagName(flags);
                    add("MotionEstimateSearch_FrameSearch" + n, Form::kFrame, c.chain, cur,
                        [p](T t, int x, int y, int, R r) { t.motionEstimateFrame(&p, x, y, r); });
                    add("MotionEstimateSearch_FieldSearch_Frame" + n, Form::kFrame, c.chain, cur,
                        [p](T t, int x, int y, int, R r) {
                            t.motionEstimateFieldFrame(&p, x, y, r);
                        });
                    add("MotionEstimateSearch_FieldSearch_Field" + n, Form::kField, c.chain, cur,
                        [p, cur](T t, int x, int y, int d, R r) {
                            t.motionEstimateFieldField(&p, FieldQuarter(*cur, d), x, y, d, r);
                        });
                }
            }
        }
    }
    return cases;
}

const motionsearch::SearchTable& RefSearchTable() {
    // Filled by position, so the order must follow the members of SearchTable. Entries such as the
    // first two have the same signature, and swapping them would still compile.
    static const motionsearch::SearchTable table{
        &ref::FastSearch_FrameSearch,
        &ref::FastSearch_FieldSearch_Frame,
        &ref::FastSearch_FieldSearch_Field,
        &ref::FastZoomSearch_FrameSearch,
        &ref::FastZoomSearch_FieldSearch_Frame,
        &ref::FastZoomSearch_FieldSearch_Field,
        &ref::ZoomSearch_FrameSearch,
        &ref::ZoomSearch_FieldSearch_Frame,
        &ref::ZoomSearch_FieldSearch_Field,
        &ref::RGBZoomSearch_FrameSearch,
        &ref::MotionEstimateSearch_FrameSearch,
        &ref::MotionEstimateSearch_FieldSearch_Frame,
        &ref::MotionEstimateSearch_FieldSearch_Field,
    };
    return table;
}

}  // namespace mstest

// Compares the cost too, so equal vectors with different costs count as a mismatch. It stands
// outside mstest, beside the record type, so that argument-dependent lookup finds it from inside
// library templates.
bool operator==(const TMotionSearchResult& a, const TMotionSearchResult& b) {
    return a.FieldSelect == b.FieldSelect && a.VectorX == b.VectorX && a.VectorY == b.VectorY &&
           a.PosX == b.PosX && a.PosY == b.PosY && a.Cost == b.Cost;
}

void PrintTo(const TMotionSearchResult& r, std::ostream* os) {
    *os << "{field " << r.FieldSelect << ", vector (" << r.VectorX << ", " << r.VectorY
        << "), pos (" << r.PosX << ", " << r.PosY << "), cost " << r.Cost << "}";
}
