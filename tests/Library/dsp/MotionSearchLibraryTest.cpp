// The library binding's failure paths, with stand-in libraries loaded by path.
#include <gtest/gtest.h>

#include "Library/base/Exceptions.h"
#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/dsp/PixelDispatch.h"

namespace {

// Nothing here checks that the file exists, so the same helper also builds paths that are meant to
// fail.
std::string FakePath(const char* folder, const char* file) {
    return std::string(VR_FAKE_LIB_ROOT) + "/" + folder + "/" + file;
}

dsp::TMotionSearchLibraryInfo VelquadAt(const std::string& path) {
    return {path.c_str(), "P4_", mpeg_error::kCannotLoadSSE2Library, true};
}
// With the last flag false, a missing search export is expected to cost just its own table entry,
// while a missing Initialize still refuses the library.
dsp::TMotionSearchLibraryInfo VeltrioAt(const std::string& path) {
    return {path.c_str(), "P3_", mpeg_error::kCannotLoadSSELibrary, false};
}

// Runs Action, which must raise EMPEGError with Code and Message.
template <typename Action>
void ExpectLoadError(Action action, uint32_t code, const std::u16string& message) {
    // An exception of another type is not caught here; it leaves the helper and GoogleTest fails
    // the test. ADD_FAILURE records the absent exception without returning from the function.
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const EMPEGError& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.WideMessage(), message);
    }
}

TEST(MotionSearchLibraryTest, MissingFileNamesTheFileLookedFor) {
    const std::string path = FakePath("nowhere", "libVelquad.so");
    dsp::TMotionSearchLibrary library(VelquadAt(path));
    // The braces zero the table, so the null check after the failure proves that BindInto did not
    // fill that entry before it threw.
    TPixelPrimitives t{};
    ExpectLoadError([&] { library.BindInto(t); }, mpeg_error::kCannotLoadSSE2Library,
                    u"Can't load \"" + Utf8ToWide(path) + u"\"");
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(t.FastSearch_FrameSearch, nullptr);

    // A bare name is looked for as libName.so; the text equals the code's own message.
    dsp::TMotionSearchLibrary absent(
        {"VelquadAbsent.dll", "P4_", mpeg_error::kCannotLoadSSE2Library, true});
    ExpectLoadError([&] { absent.Load(); }, mpeg_error::kCannotLoadSSE2Library,
                    u"Can't load \"libVelquadAbsent.so\"");
    // This library is never loaded. The check keeps the text built from the library name equal to
    // the text that the error code gives by itself.
    dsp::TMotionSearchLibrary velquad(
        {kVelquadLibraryName, "P4_", mpeg_error::kCannotLoadSSE2Library, true});
    EXPECT_EQ(velquad.LoadFailureMessage(),
              EMPEGError(mpeg_error::kCannotLoadSSE2Library).WideMessage());
    dsp::TMotionSearchLibrary veltrio(
        {kVeltrioLibraryName, "P3_", mpeg_error::kCannotLoadSSELibrary, false});
    EXPECT_EQ(veltrio.LoadFailureMessage(),
              EMPEGError(mpeg_error::kCannotLoadSSELibrary).WideMessage());
}

TEST(MotionSearchLibraryTest, VelquadMissingAnExportFailsOnEveryBinding) {
    const std::string path = FakePath("missing-export", "libVelquad.so");
    dsp::TMotionSearchLibrary library(VelquadAt(path));
    const std::u16string message = u"Can't load \"" + Utf8ToWide(path) + u"\"";
    TPixelPrimitives t{};
    ExpectLoadError([&] { library.BindInto(t); }, mpeg_error::kCannotLoadSSE2Library, message);
    EXPECT_TRUE(library.Loaded());  // the file itself loaded
    EXPECT_FALSE(library.Initialized());
    // The second call on the same object must fail again: a file that is already open must not be
    // taken for a bound library. Load reports the same error for the same reason.
    ExpectLoadError([&] { library.BindInto(t); }, mpeg_error::kCannotLoadSSE2Library, message);
    ExpectLoadError([&] { library.Load(); }, mpeg_error::kCannotLoadSSE2Library, message);
}

TEST(MotionSearchLibraryTest, VeltrioMissingASearchLeavesItsEntryEmpty) {
    dsp::TMotionSearchLibrary library(VeltrioAt(FakePath("without-rgb", "libVeltrio.so")));
    // The plain layer leaves the search entries null, so the non-null checks below can be
    // satisfied only by the binding.
    TPixelPrimitives t;
    FillPlainPrimitives(t);
    library.BindInto(t);
    EXPECT_TRUE(library.Initialized());
    for (int i = dsp::kFirstLibrarySearchEntry;
         i < dsp::kFirstLibrarySearchEntry + dsp::kLibrarySearchCount; ++i) {
        if (i == 128) {
            EXPECT_EQ(dsp::EntryCell(t, i), nullptr);
        } else {
            EXPECT_NE(dsp::EntryCell(t, i), nullptr) << i;
        }
    }
    TMotionSearchResult r{};
    t.ZoomSearch_FrameSearch(nullptr, 0, 0, &r);
    EXPECT_EQ(r.Cost, 3125);
}

TEST(MotionSearchLibraryTest, VeltrioWithoutInitializeIsRejected) {
    const std::string path = FakePath("without-initialize", "libVeltrio.so");
    dsp::TMotionSearchLibrary library(VeltrioAt(path));
    TPixelPrimitives t{};
    // All searches could be present and the library would still be refused, since Initialize is
    // required. The table must stay empty.
    ExpectLoadError([&] { library.BindInto(t); }, mpeg_error::kCannotLoadSSELibrary,
                    u"Can't load \"" + Utf8ToWide(path) + u"\"");
    EXPECT_EQ(t.FastSearch_FrameSearch, nullptr);
}

TEST(MotionSearchLibraryTest, FinalizedBindingLeavesTheTableAlone) {
    dsp::TMotionSearchLibrary library(VeltrioAt(FakePath("binding", "libVeltrio.so")));
    // The first binding has to succeed, otherwise the empty table after Finalize would prove
    // nothing. The entries in this table are not called once the library is finalized.
    TPixelPrimitives t{};
    library.BindInto(t);
    EXPECT_NE(t.FastSearch_FrameSearch, nullptr);
    library.Finalize();
    EXPECT_FALSE(library.Loaded());
    TPixelPrimitives fresh{};
    library.BindInto(fresh);  // no file name any more: nothing is loaded or copied
    EXPECT_EQ(fresh.FastSearch_FrameSearch, nullptr);
    EXPECT_FALSE(library.Loaded());
}

}  // namespace
