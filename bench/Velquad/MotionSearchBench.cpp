// Time per macroblock of each search, as the encoder calls them with its default settings, on a
// 352x288 picture pair with sub-pel motion and noise: the scalar reference, each instruction
// set's table, and the two shared libraries through their exports.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "MotionSearchLocal.h"
#include "MotionSearchRef.h"
#include "SyntheticScene.h"

namespace {

using motionsearch::SearchTable;

// Both sizes are multiples of 16, so the picture divides into 22 * 18 = 396 whole macroblocks.
// RunSearch relies on the same division when it counts blocks.
constexpr int kWidth = 352;
constexpr int kHeight = 288;

// Input shared by all benchmarks. The parameter blocks are built from cur, ref and chain, and
// keeping them all in one object gives them the same lifetime.
struct Fixture {
    mstest::Picture cur;
    mstest::Picture ref;
    mstest::PictureChain chain;  // reference three pictures before the current one
    TFastSearchParams fast;
    TFastZoomSearchParams fastZoom;
    TZoomSearchParams zoom;
    TRGBZoomSearchParams rgb;
    TMotionEstimateParams me;

    // The pictures have to exist before the parameter blocks, which are made from them at the end.
    Fixture() {
        // The bottom field gets a displacement of its own, 4.5 and -3 against 5.5 and -3.5, so the
        // two fields of a block do not share one best match.
        mstest::Motion moved{5.5, -3.5};
        moved.noise = 6;
        moved.interlaced = true;
        moved.dxBottom = 4.5;
        moved.dyBottom = -3;
        cur = mstest::MakePicture(kWidth, kHeight, moved);
        ref = mstest::MakePicture(kWidth, kHeight, {});
        std::vector<mstest::Picture> pictures;
        // The shift grows evenly with k, so picture 3 lies 5.25 and -3.75 away from picture 0.
        // Each picture has its own noise seed, 1 to 4, so the noise pattern is not simply carried
        // along.
        for (int k = 0; k < 4; ++k) {
            mstest::Motion m{1.75 * k, -1.25 * k};
            m.noise = 4;
            m.noiseSeed = static_cast<uint32_t>(k + 1);
            pictures.push_back(mstest::MakePicture(kWidth, kHeight, m));
        }
        // The vector is given away here and must not be used afterwards; later code reaches the
        // pictures through chain.pictures.
        mstest::BuildChain(chain, std::move(pictures));
        const mstest::HalfPelFlags flags{0, -1};
        fast = mstest::FastParams(cur, ref, 4, 4, flags);
        fastZoom = mstest::FastZoomParams(cur, ref, 4, flags);
        // Normal speed: frame counts 256, 64, 64; field counts from the larger side.
        zoom = mstest::ZoomParams(cur, ref, {256, kWidth / 4 + 255, 64, 64, 0, 64}, flags);
        rgb = mstest::RgbZoomParams(cur, ref, 256, 256, flags);
        // The 3 picks the current picture of the chain and the 0 its reference. Routines passes
        // quarter data of chain.pictures[3] to the field form, so the two places must change
        // together.
        me = mstest::MotionEstimateParams(chain, 3, 0, 28, flags);
    }
};

// The static is built on the first call and reused afterwards. RunSearch makes that call before
// its timing loop, so making the pictures is not part of any measured time.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

// A routine over every macroblock (and both fields for field forms) of the picture.
using Runner = std::function<void(const SearchTable&, const Fixture&, TMotionSearchResult*)>;

// Call is a template parameter rather than a std::function, so the compiler can inline the lambda
// into the loops. The indirect std::function call is then paid once per picture, not once per
// block. All calls receive the same out pointer, so each result overwrites the previous one.
template <class Call>
void EachBlock(int fields, TMotionSearchResult* out, const Call& call) {
    for (int y = 0; y + 16 <= kHeight; y += 16) {
        for (int x = 0; x + 16 <= kWidth; x += 16) {
            // Both fields of a macroblock are searched before moving to the next one. With fields
            // at 2 a picture takes 792 calls instead of 396.
            for (int d = 0; d < fields; ++d) call(x, y, d, out);
        }
    }
}

// The fields value must equal the count that run passes to EachBlock. RunSearch multiplies by it
// to get the number of searches, and a mismatch would scale per_block wrongly without any error.
struct Routine {
    const char* name;
    int fields;
    Runner run;
};

// Field 0 is the top field and any other value the bottom. The pointer leads into the picture's
// own storage and is good only while that picture lives unchanged.
const uint16_t* FieldQuarter(const mstest::Picture& p, int d) {
    return d == 0 ? p.quarterTop.data() : p.quarterBottom.data();
}

// The outer lambdas capture nothing and get the table and fixture as arguments, so one list serves
// every implementation. The name becomes the first part of the benchmark name.
std::vector<Routine> Routines() {
    return {
        {"FastSearch_FrameSearch", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             // Capturing by reference is fine because EachBlock has finished with the lambda
             // before it returns. The unnamed third parameter is the field index, which is 0
             // throughout for a frame form.
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 t.fastSearchFrame(&f.fast, x, y, o);
             });
         }},
        {"FastSearch_FieldSearch_Field", 2,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(2, r, [&](int x, int y, int d, TMotionSearchResult* o) {
                 t.fastSearchFieldField(&f.fast, x, y, d, o);
             });
         }},
        {"FastZoomSearch_FrameSearch", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 t.fastZoomSearchFrame(&f.fastZoom, x, y, o);
             });
         }},
        {"FastZoomSearch_FieldSearch_Field", 2,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(2, r, [&](int x, int y, int d, TMotionSearchResult* o) {
                 // The zoom field forms take the current picture's quarter data for the field as a
                 // separate argument, which must match the d passed later in the same call.
                 t.fastZoomSearchFieldField(&f.fastZoom, FieldQuarter(f.cur, d), x, y, d, o);
             });
         }},
        {"ZoomSearch_FrameSearch", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 t.zoomSearchFrame(&f.zoom, x, y, o);
             });
         }},
        {"ZoomSearch_FieldSearch_Field", 2,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(2, r, [&](int x, int y, int d, TMotionSearchResult* o) {
                 t.zoomSearchFieldField(&f.zoom, FieldQuarter(f.cur, d), x, y, d, o);
             });
         }},
        {"RGBZoomSearch_FrameSearch", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 t.rgbZoomSearchFrame(&f.rgb, x, y, o);
             });
         }},
        {"MotionEstimateSearch_FrameSearch", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 t.motionEstimateFrame(&f.me, x, y, o);
             });
         }},
        {"MotionEstimateSearch_FieldSearch_Frame", 1,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(1, r, [&](int x, int y, int, TMotionSearchResult* o) {
                 // This form takes no field index, so it runs once per macroblock and its
                 // per_block figure covers the whole macroblock.
                 t.motionEstimateFieldFrame(&f.me, x, y, o);
             });
         }},
        {"MotionEstimateSearch_FieldSearch_Field", 2,
         [](const SearchTable& t, const Fixture& f, TMotionSearchResult* r) {
             EachBlock(2, r, [&](int x, int y, int d, TMotionSearchResult* o) {
                 // The quarter data comes from the chain and not from f.cur, because f.me was
                 // built from the chain.
                 t.motionEstimateFieldField(&f.me, FieldQuarter(f.chain.pictures[3], d), x, y, d,
                                            o);
             });
         }},
    };
}

// The entries are matched to SearchTable's members by position. Frame and field-frame members of a
// family share one pointer type, so swapping two of them would still compile and would time the
// wrong routine.
const SearchTable& RefTable() {
    static const SearchTable table{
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

// Binds a shared library's exports; null when it cannot be loaded.
std::unique_ptr<SearchTable> LoadLibraryTable(const char* file, const char* prefix) {
    // VR_BIN_DIR is a macro that has to be set when compiling.
    const std::string path = std::string(VR_BIN_DIR) + "/" + file;
    // RTLD_NOW resolves the library's functions at once, so an unresolved one shows up here as a
    // failed load and not in the middle of a timing. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded later. The handle stays open because the table's pointers lead into the
    // library.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    // Joins prefix and name, so "P4_" and "Initialize" look up P4_Initialize.
    const auto sym = [&](const char* name) {
        return dlsym(handle, (std::string(prefix) + name).c_str());
    };
    // The library's own setup runs once, ahead of any search called through the table.
    reinterpret_cast<TMotionSearchLibProc>(sym("Initialize"))();
    auto t = std::make_unique<SearchTable>();
    // dlsym gives an untyped pointer, so nothing checks these casts. Each type must agree with the
    // signature of the export named beside it.
    t->fastSearchFrame = reinterpret_cast<TFastSearchProc>(sym("FastSearch_FrameSearch"));
    t->fastSearchFieldFrame =
        reinterpret_cast<TFastSearchProc>(sym("FastSearch_FieldSearch_Frame"));
    t->fastSearchFieldField =
        reinterpret_cast<TFastSearchFieldProc>(sym("FastSearch_FieldSearch_Field"));
    t->fastZoomSearchFrame =
        reinterpret_cast<TFastZoomSearchProc>(sym("FastZoomSearch_FrameSearch"));
    t->fastZoomSearchFieldFrame =
        reinterpret_cast<TFastZoomSearchProc>(sym("FastZoomSearch_FieldSearch_Frame"));
    t->fastZoomSearchFieldField =
        reinterpret_cast<TFastZoomSearchFieldProc>(sym("FastZoomSearch_FieldSearch_Field"));
    t->zoomSearchFrame = reinterpret_cast<TZoomSearchProc>(sym("ZoomSearch_FrameSearch"));
    t->zoomSearchFieldFrame =
        reinterpret_cast<TZoomSearchProc>(sym("ZoomSearch_FieldSearch_Frame"));
    t->zoomSearchFieldField =
        reinterpret_cast<TZoomSearchFieldProc>(sym("ZoomSearch_FieldSearch_Field"));
    t->rgbZoomSearchFrame = reinterpret_cast<TRGBZoomSearchProc>(sym("RGBZoomSearch_FrameSearch"));
    t->motionEstimateFrame =
        reinterpret_cast<TMotionEstimateSearchProc>(sym("MotionEstimateSearch_FrameSearch"));
    t->motionEstimateFieldFrame =
        reinterpret_cast<TMotionEstimateSearchProc>(sym("MotionEstimateSearch_FieldSearch_Frame"));
    t->motionEstimateFieldField = reinterpret_cast<TMotionEstimateSearchFieldProc>(
        sym("MotionEstimateSearch_FieldSearch_Field"));
    return t;
}

// Times one routine of one table, with a whole picture as one iteration. It keeps only pointers to
// both, so they must live until the benchmarks have run.
void RunSearch(benchmark::State& state, const Routine* routine, const SearchTable* table) {
    const Fixture& f = GetFixture();
    const int blocks = (kWidth / 16) * (kHeight / 16) * routine->fields;
    // One element is enough, since every search writes to the same place and the results are not
    // compared.
    std::vector<TMotionSearchResult> results(1);
    for (auto _ : state) {
        routine->run(*table, f, results.data());
        // Together these two calls make the compiler treat the result as read, so the searches
        // cannot be dropped as dead code.
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    // Seconds per searched block (per field for field forms), shown in the time unit chosen.
    state.counters["per_block"] = benchmark::Counter(
        blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registration only stores pointers to the routines and tables, and the benchmarks run after this
// function has returned. That is why the containers are static; routines must not grow once its
// elements' addresses are taken.
void RegisterAll() {
    // Called before any benchmark can run a search.
    motionsearch::BuildFrameSearchOrder();
    static const std::vector<Routine> routines = Routines();
    static std::vector<std::pair<std::string, const SearchTable*>> tables;
    static std::unique_ptr<SearchTable> velquad = LoadLibraryTable("libVelquad.so", "P4_");
    static std::unique_ptr<SearchTable> veltrio = LoadLibraryTable("libVeltrio.so", "P3_");
    tables.push_back({"ref", &RefTable()});
    tables.push_back({"sse", &motionsearch::SearchTableSse()});
    tables.push_back({"sse2", &motionsearch::SearchTableSse2()});
    // The AVX2 table is left out on a processor without those instructions, where running it would
    // fault.
    if (motionsearch::CpuHasAvx2()) tables.push_back({"avx2", &motionsearch::SearchTableAvx2()});
    // A library that did not load is null and simply has no rows in the output.
    if (veltrio) tables.push_back({"Veltrio", veltrio.get()});
    if (velquad) tables.push_back({"Velquad", velquad.get()});
    // Routines form the outer loop, so the implementations of one search are listed next to each
    // other, as in FastSearch_FrameSearch/ref and then FastSearch_FrameSearch/sse.
    for (const Routine& r : routines) {
        for (const auto& [name, table] : tables) {
            benchmark::RegisterBenchmark((std::string(r.name) + "/" + name).c_str(), RunSearch, &r,
                                         table)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

// Registration happens at run time because the set of tables depends on the processor and the
// libraries found. It must come before RunSpecifiedBenchmarks, which runs only what is registered
// by then.
int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
