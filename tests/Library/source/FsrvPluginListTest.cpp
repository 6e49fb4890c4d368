/*
 * Runs the plug-in list from finding files to closing sources, using test plug-ins copied into
 * temporary folders and the FakeReader slots compiled into the program. A typical test builds a
 * TFsrvPluginList over a folder, registers reader classes or lets the list find files, opens a
 * source, and checks which item served it and how its counts moved. The slots' settings are static
 * and shared by the whole process. Names, filters and support masks are set before a class is
 * registered, while open and read hooks may be set later because the fakes look them up at each
 * call.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "Library/source/FsrvPluginList.h"
#include "Library/source/PluginFileCheck.h"
#include "tests/Library/source/FakeReaders.h"
#include "tests/Library/source/SourceTestUtil.h"

namespace {

const TFsrv_GUID kFileCount = FSRV_QUERY_FILECOUNT;

// The folders and the store outlive the lists, which are locals of the test bodies and so are
// destroyed first.
class FsrvPluginListTest : public ::testing::Test {
  protected:
    // Hooks set by some tests capture that test's locals by reference. Without the reset, a later
    // open or read would call into variables that are gone.
    void SetUp() override { ResetFakeReaders(); }

    // Writes a source description and returns its path. The default text gives 3 frames of 4 by 2,
    // the numbers later checked through FileInfo and VideoInfo.
    std::string Source(const std::string& name,
                       const std::string& text = "TSRC frames=3 width=4 height=2 seed=5") {
        const std::string path = sources_.File(name);
        WriteTextFile(path, text);
        return path;
    }

    ScopedRegistryStore store_;
    TempFolder plugins_;
    TempFolder sources_;
};

std::vector<std::string> ItemNames(TFsrvPluginList& list, bool byPriority) {
    std::vector<std::string> names;
    // GetCount bounds both orders, so the priority view must hold exactly the same items as the
    // plain one.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        names.push_back((byPriority ? list.GetPriorityItem(i) : list.GetItem(i))->Name());
    return names;
}

TEST_F(FsrvPluginListTest, FindsRegisteredAndNeighbouringFilesOnce) {
    const std::string ex = InstallTestPlugin(plugins_.Path(), "TestReaderEx", "TestReaderEx.fsp");
    InstallTestPlugin(plugins_.Path(), "TestReaderPlain", "TestReaderPlain.fsp");
    // A folder with the plug-in extension and a text file without it lie beside the two plug-ins.
    // Neither may add to the count of 2.
    mkdir(plugins_.File("Folder.fsp").c_str(), 0755);
    WriteTextFile(plugins_.File("notes.txt"), "not a plug-in");
    // Named in the store with a detour through ".." and also lying in the folder.
    store_.AddPluginValue("a", plugins_.Path() + "/../" +
                                   plugins_.Path().substr(plugins_.Path().rfind('/') + 1) +
                                   "/TestReaderEx.fsp");
    // Files and store values are in place before the list is built, as nothing in the test asks it
    // to look again.
    TFsrvPluginList list(plugins_.Path());
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(ItemNames(list, false),
              (std::vector<std::string>{"TestReaderEx", "TestReaderPlain"}));
    // The kept path is the plain one: a store value of /t/p/../p/TestReaderEx.fsp has to end up as
    // /t/p/TestReaderEx.fsp, or the folder's copy would count as a second plug-in.
    EXPECT_EQ(list.GetItem(0)->Path(), ex);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list.GetItem(i)->IsFile());
        EXPECT_TRUE(list.GetItem(i)->IsUsable());
        EXPECT_EQ(list.GetItem(i)->LoadCount(), 0);  // the probe unloads again
    }
    // The catch-all reader sorts after the one naming its extension.
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"TestReaderEx", "TestReaderPlain"}));
    EXPECT_STREQ(list.GetItem(0)->GetPluginInfo().Name, "Test Source Reader");
    EXPECT_EQ(list.GetItem(0)->GetFileMasks(), std::vector<std::string>{"*.tsrc"});
}

TEST_F(FsrvPluginListTest, ListsTheFolderOfTheProgramHoldingTheList) {
    char exe[4096];
    // readlink does not terminate its result, so the string below is built from the returned
    // length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string program(exe, size_t(n));
    // Cutting at the last slash turns /a/b/test into /a/b, without a trailing slash.
    EXPECT_EQ(FsrvModuleFolder(), program.substr(0, program.rfind('/')));
}

TEST_F(FsrvPluginListTest, LoadsOnlyTrustedFilesByAbsolutePath) {
    struct Case {
        const char* what;
        const char* plugin;
        mode_t mode;
        bool relative;
        const char* error;  // empty: usable
    };
    // Only the write bits of the mode matter in these rows: 0775 adds group write (020) and 0757
    // adds write for others (002) to the accepted 0755.
    const Case cases[] = {
        {"owner-writable only", "TestReaderEx", 0755, false, ""},
        {"group-writable", "TestReaderEx", 0775, false, "The file can not be loaded."},
        {"writable by others", "TestReaderEx", 0757, false, "The file can not be loaded."},
        {"relative path", "TestReaderEx", 0755, true, "The file can not be loaded."},
        {"failing info entry", "TestReaderBroken", 0755, false, "This is not Framesrv plug-in."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folder and store live for one row only, so the next row does not see this row's value
        // and its count stays 1.
        TempFolder folder;
        const std::string name = "P" + std::to_string(n++) + ".fsp";
        const std::string path = InstallTestPlugin(folder.Path(), c.plugin, name, c.mode);
        ScopedRegistryStore store;
        // The relative value does not lead to the installed file, yet it still yields a listed
        // item that carries the error text.
        store.AddPluginValue("p", c.relative ? "some/where/" + name : path);
        // The list looks into sources_, which holds no plug-in, so its single item can only come
        // from the store.
        TFsrvPluginList list(sources_.Path());
        ASSERT_EQ(list.GetCount(), 1);
        TFsrvPluginListItem* item = list.GetItem(0);
        EXPECT_EQ(item->IsUsable(), std::string(c.error).empty());
        EXPECT_EQ(item->ErrorText(), c.error);
        if (!std::string(c.error).empty()) {
            EXPECT_THROW(item->GetPluginInfo(), EFsrvFileError);
            // Listed but never chosen.
            EXPECT_THROW(list.OpenFile(Source("x.tsrc"), 1), EFsrvFileError);
        }
    }
    // A file that is no library at all.
    WriteTextFile(plugins_.File("Text.fsp"), "hello");
    // 0644 has no write bit for group or others. The permission rule is therefore satisfied and
    // the refusal comes from the content.
    chmod(plugins_.File("Text.fsp").c_str(), 0644);
    TFsrvPluginList list(plugins_.Path());
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.GetItem(0)->Probe());
    EXPECT_EQ(list.GetItem(0)->ErrorText(), "The file can not be loaded.");
}

TEST_F(FsrvPluginListTest, RefusesReadersWithAnEmptyTableEntry) {
    // A plug-in file: refused by its file name, never offered a source.
    {
        const std::string path =
            InstallTestPlugin(plugins_.Path(), "TestReaderNullEntry", "NullEntry.fsp");
        ScopedRegistryStore store;
        store.AddPluginValue("p", path);
        TFsrvPluginList list(sources_.Path());
        ASSERT_EQ(list.GetCount(), 1);
        TFsrvPluginListItem* item = list.GetItem(0);
        EXPECT_FALSE(item->IsUsable());
        // A plug-in file is named by its full path in this message, whereas the built-in reader
        // further down is named by its class name.
        EXPECT_EQ(item->ErrorText(),
                  "The plug-in " + path + " leaves an entry of its function table empty.");
        // The refusal has to give back the load made for the check.
        EXPECT_EQ(item->LoadCount(), 0);
        EXPECT_THROW(list.OpenFile(Source("x.tsrc"), FSRV_STREAM_VIDEO), EFsrvFileError);
    }
    // A built-in reader the same; the next reader serves the source instead.
    auto& configs = FakeReaderConfigs();
    configs[0].nullRead = true;
    TFsrvPluginList list(sources_.Path());
    // Priority 9 puts the reader with the empty entry ahead of FAKE1 with priority 1. FAKE1 can
    // serve the source only because the first one is passed over.
    TFsrvPluginListItem* empty = list.RegisterPluginClass(FakeReader<0>::Class(9), false);
    list.RegisterPluginClass(FakeReader<1>::Class(1), false);
    // x.dat is never created. The fakes ignore the disk, so any name can be opened through them.
    TFsrvFile* file = list.OpenFile(sources_.File("x.dat"), FSRV_STREAM_VIDEO);
    EXPECT_EQ(file->Item().Name(), "FAKE1");
    // A null request is fine here because the fake's Read does not touch its buffer.
    EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, nullptr), FSRV_S_OK);
    list.Close(file);
    // No open was counted, so the table is checked before its OpenFile entry is called.
    EXPECT_EQ(configs[0].opens, 0);
    EXPECT_FALSE(empty->IsUsable());
    EXPECT_EQ(empty->ErrorText(), "The plug-in FAKE0 leaves an entry of its function table empty.");
}

TEST_F(FsrvPluginListTest, TwoFilesLoadedAtOnceStayTwoModules) {
    // Loaded one after the other, both through a descriptor of the same number: the second must
    // not be answered with the first module.
    const std::string ex = InstallTestPlugin(plugins_.Path(), "TestReaderEx", "A.fsp");
    const std::string plain = InstallTestPlugin(plugins_.Path(), "TestReaderPlain", "B.fsp");
    void* a = LoadPluginModule(ex);
    void* b = LoadPluginModule(plain);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Only TestReaderEx exports this entry. Looking it up shows which library each handle really
    // stands for, beyond the handles being different.
    EXPECT_NE(dlsym(a, "fsrvGetPluginFuncEx"), nullptr);
    EXPECT_EQ(dlsym(b, "fsrvGetPluginFuncEx"), nullptr);
    // The same file twice is one module, held until both are freed.
    void* again = LoadPluginModule(ex);
    EXPECT_EQ(again, a);
    // Gives back one of the two holds on the first module; a keeps the other until the end of this
    // block.
    FreePluginModule(again);
    void* c = LoadPluginModule(plain);
    EXPECT_EQ(c, b);
    FreePluginModule(c);
    FreePluginModule(b);
    FreePluginModule(a);

    // Freed modules stay mapped; a third file loaded afterwards (its descriptor may take a freed
    // number) is still its own module, and the first file loads as its first module again.
    const std::string third = InstallTestPlugin(plugins_.Path(), "TestReaderPlain", "C.fsp");
    void* d = LoadPluginModule(third);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_EQ(dlsym(d, "fsrvGetPluginFuncEx"), nullptr);
    // By now every earlier hold on the first file has been given back, so this is a new load that
    // must still yield the old handle.
    void* e = LoadPluginModule(ex);
    EXPECT_EQ(e, a);
    EXPECT_NE(dlsym(e, "fsrvGetPluginFuncEx"), nullptr);
    FreePluginModule(e);
    FreePluginModule(d);
}

TEST_F(FsrvPluginListTest, PlugInWithExtensionEntryServesOptionsAndQuestions) {
    const std::string path = InstallTestPlugin(plugins_.Path(), "TestReaderEx", "Ex.fsp");
    TFsrvPluginList list(plugins_.Path());
    TFsrvFile* file = list.OpenFile(Source("a.tsrc"), FSRV_STREAM_VIDEO);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Item().Name(), "Ex");
    // The open file holds its plug-in loaded, which the RTLD_NOLOAD lookup below relies on.
    EXPECT_EQ(file->Item().LoadCount(), 1);
    EXPECT_EQ(file->FileInfo().StreamMask, FSRV_STREAM_VIDEO);
    EXPECT_EQ(int64_t{file->VideoInfo().FrameCount}, 3);
    EXPECT_EQ(file->VideoInfo().Width, 4);

    // The options reach ReadDataEx: the plug-in keeps the flags of its last call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto funcEx = reinterpret_cast<TFsrv_GetPluginFuncExFunc>(dlsym(module, "fsrvGetPluginFuncEx"));
    // For this number the plug-in hands out a function returning its last flags, so the generic
    // pointer is cast to that signature before the call.
    auto lastFlags = reinterpret_cast<int32_t (*)()>(funcEx(0x7E570001u));
    uint8_t picture[4 * 2 * 3];
    // A row of 4 pixels at 3 bytes makes the pitch of 12, and 2 such rows fill the 24 bytes of
    // picture.
    TFsrv_VideoReadRequest request{sizeof request, 1, picture, 12};
    // Two different values are sent, so a constant or a left-over result can not pass both rounds.
    for (const int32_t flags : {0, -1}) {
        SCOPED_TRACE(flags);
        const TFsrv_ReadOptions options{8, flags};
        EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &request, &options), FSRV_S_OK);
        EXPECT_EQ(lastFlags(), flags);
    }
    dlclose(module);

    int32_t count = 0;
    // The plug-in writes its answer into count, whose 4 bytes are announced beside the pointer.
    TFsrv_QueryRequest query{sizeof query, kFileCount, 0, 4, &count, 0};
    EXPECT_EQ(file->Query(query), FSRV_S_OK);
    EXPECT_EQ(count, 1);
    list.Close(file);
}

TEST_F(FsrvPluginListTest, PlugInWithoutExtensionEntryIsFullyUsable) {
    InstallTestPlugin(plugins_.Path(), "TestReaderPlain", "Plain.fsp");
    TFsrvPluginList list(plugins_.Path());
    TFsrvFile* file = list.OpenFile(Source("b.any", "TSRC frames=2 width=3 height=3 seed=1"), 1);
    ASSERT_NE(file, nullptr);
    // Read with options falls back to the plain read; questions fail.
    uint8_t top[3 * 3 * 3], bottom[3 * 3 * 3];
    const TFsrv_ReadOptions options{8, 0};
    TFsrv_VideoReadRequest down{sizeof down, 1, top, 9};
    // Bottom-up reading starts at the last row in memory, 2 * 9 = 18 bytes in, and steps back by
    // 9: picture row 0 lands at offset 18, row 1 at 9 and row 2 at 0.
    TFsrv_VideoReadRequest up{sizeof up, 1, bottom + 18, -9};
    EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &down, &options), FSRV_S_OK);
    EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &up, nullptr), FSRV_S_OK);
    // A bottom-up buffer holds the same rows in reverse memory order.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(std::memcmp(top + row * 9, bottom + (2 - row) * 9, 9), 0) << row;
    int32_t count = 0;
    TFsrv_QueryRequest query{sizeof query, kFileCount, 0, 4, &count, 0};
    // The question fails with a code and does not throw, and the file can still be closed
    // normally.
    EXPECT_EQ(file->Query(query), FSRV_E_FAIL);
    list.Close(file);
    EXPECT_EQ(list.GetItem(0)->LoadCount(), 0);
}

TEST_F(FsrvPluginListTest, ChoosesByExtensionThenInPriorityOrder) {
    auto& configs = FakeReaderConfigs();
    configs[0].name = "A movie reader";
    configs[0].filter = "Movies(*.mov)|*.mov";
    configs[1].name = "B avi reader";
    configs[1].filter = "AVI(*.avi)|*.avi";
    configs[2].name = "C everything";
    configs[2].filter = "All files(*.*)|*.*";
    TFsrvPluginList list(sources_.Path());
    // Registered in reverse, so the expected order 0, 1, 2 can only come from sorting. All
    // priorities are 0; the catch-all reader goes last.
    list.RegisterPluginClass(FakeReader<2>::Class(), false);
    list.RegisterPluginClass(FakeReader<1>::Class(), false);
    list.RegisterPluginClass(FakeReader<0>::Class(), false);
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"FAKE0", "FAKE1", "FAKE2"}));
    struct Case {
        const char* file;
        const char* reader;
    };
    const Case cases[] = {
        {"clip.avi", "FAKE1"},  // first pass: the reader naming .avi, although FAKE0 comes first
        {"clip.AVI", "FAKE1"},  // extensions compare ignoring case
        {"clip.dat", "FAKE0"},  // no reader names it: second pass in priority order
        {"noext", "FAKE0"},     // no extension: straight to the second pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TFsrvFile* file = list.OpenFile(sources_.File(c.file), FSRV_STREAM_VIDEO);
        EXPECT_EQ(file->Item().Name(), c.reader);
        list.Close(file);
    }
    // A reader that refuses the file hands it on to the next one.
    configs[1].onOpen = [](const char*) { return false; };
    TFsrvFile* file = list.OpenFile(sources_.File("clip2.avi"), FSRV_STREAM_VIDEO);
    EXPECT_EQ(file->Item().Name(), "FAKE0");
    list.Close(file);
}

TEST_F(FsrvPluginListTest, OffersReadersOnlyWhatTheyServe) {
    auto& configs = FakeReaderConfigs();
    configs[0].name = "Audio only";
    configs[0].support = FSRV_STREAM_AUDIO;
    configs[0].streamMask = FSRV_STREAM_AUDIO;
    configs[1].name = "Disabled";
    configs[2].name = "Video";
    configs[2].filter = "Video(*.vid)|*.vid";
    configs[2].support = FSRV_STREAM_VIDEO;
    configs[3].name = "Broken";
    configs[3].infoFails = true;
    TFsrvPluginList list(sources_.Path());
    // The readers to be passed over get priorities 5, 5 and 9 against 0 for FAKE2. An unchecked
    // one would be tried first and show up in its opens counter.
    list.RegisterPluginClass(FakeReader<0>::Class(5), false);
    TFsrv_PluginClass disabled = FakeReader<1>::Class(5);
    disabled.Disabled = true;
    list.RegisterPluginClass(disabled, false);
    list.RegisterPluginClass(FakeReader<2>::Class(), false);
    TFsrvPluginListItem* broken = list.RegisterPluginClass(FakeReader<3>::Class(9), false);

    // No filter names .dat, so the choice falls to the priority pass and FAKE2's own *.vid mask
    // does not help it.
    TFsrvFile* file = list.OpenFile(sources_.File("x.dat"), FSRV_STREAM_VIDEO);
    EXPECT_EQ(file->Item().Name(), "FAKE2");
    list.Close(file);
    EXPECT_EQ(configs[0].opens, 0);  // support 2 is never offered a video open
    EXPECT_EQ(configs[1].opens, 0);
    EXPECT_EQ(configs[3].opens, 0);
    EXPECT_FALSE(broken->IsUsable());
    EXPECT_EQ(broken->ErrorText(), "This is not Framesrv plug-in.");

    struct Case {
        int32_t kinds;
        const char* filter;
    };
    // The first entry joins the masks of the readers serving the kind, then come those readers'
    // own filters, then the closing text. For audio only FAKE0 qualifies, so "All files" appears
    // twice: once as its filter and once as the closing text. The disabled and broken readers add
    // nothing.
    const Case cases[] = {
        {FSRV_STREAM_VIDEO, "Video source(*.vid)|*.vid|Video(*.vid)|*.vid|All files(*.*)|*.*"},
        {FSRV_STREAM_AUDIO, "Video source(*.*)|*.*|All files(*.*)|*.*|All files(*.*)|*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        EXPECT_EQ(list.GetOpenDialogFilter(c.kinds, "Video source(%s)|%s", "All files(*.*)|*.*"),
                  c.filter);
    }
}

TEST_F(FsrvPluginListTest, SplitsFilterIntoMasks) {
    struct Case {
        const char* filter;
        std::vector<std::string> masks;
    };
    // Masks are every second part between the bars, split at semicolons and trimmed. The second
    // row has four parts, of which the 2nd gives *.avi and *.mov and the 4th gives *.dv. A text
    // without a bar has no mask part.
    const Case cases[] = {
        {"Wave file(*.wav)|*.wav", {"*.wav"}},
        {"Movies(*.avi;*.mov)| *.avi ; *.mov |DV(*.dv)|*.dv", {"*.avi", "*.mov", "*.dv"}},
        {"No masks at all", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Set before the class is registered, with a new list and item for each row.
        FakeReaderConfigs()[0].filter = c.filter;
        TFsrvPluginList list(sources_.Path());
        TFsrvPluginListItem* item = list.RegisterPluginClass(FakeReader<0>::Class(), false);
        EXPECT_EQ(item->GetFileMasks(), c.masks);
    }
}

TEST_F(FsrvPluginListTest, SortsByPriorityAndKeepsEqualItemsInOrder) {
    TFsrvPluginList list(sources_.Path());
    // Same names and masks: only priority tells them apart.
    TFsrvPluginListItem* items[3] = {list.RegisterPluginClass(FakeReader<0>::Class(), false),
                                     list.RegisterPluginClass(FakeReader<1>::Class(), false),
                                     list.RegisterPluginClass(FakeReader<2>::Class(), false)};
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"FAKE0", "FAKE1", "FAKE2"}));
    items[2]->SetPriority(3);
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"FAKE2", "FAKE0", "FAKE1"}));
    // Higher numbers come first, so -1 moves this item behind the two still at 0.
    items[2]->SetPriority(-1);
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"FAKE0", "FAKE1", "FAKE2"}));
    // Items 1 and 2 now tie at -1 and item 1 comes first, although item 2 got the value earlier.
    // Ties follow the list's order, not the order of the SetPriority calls.
    items[1]->SetPriority(-1);
    EXPECT_EQ(ItemNames(list, true), (std::vector<std::string>{"FAKE0", "FAKE1", "FAKE2"}));
    // Class() builds a new record here, so the item is found by what the record holds and not by
    // its address.
    list.UnregisterPluginClass(FakeReader<1>::Class());
    EXPECT_EQ(ItemNames(list, false), (std::vector<std::string>{"FAKE0", "FAKE2"}));
}

TEST_F(FsrvPluginListTest, SharesOpenFilesByIdentifier) {
    TFsrvPluginList list(sources_.Path());
    TFsrvPluginListItem* item = list.RegisterPluginClass(FakeReader<0>::Class(), false);
    TFsrvFile* a = list.OpenFile(sources_.File("same.dat"), FSRV_STREAM_VIDEO);
    // Blanks around the name are trimmed before comparing, so this yields the file already open
    // and raises its count.
    TFsrvFile* b = list.OpenFile("  " + sources_.File("same.dat") + " ", FSRV_STREAM_VIDEO);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(FakeReaderConfigs()[0].opens, 1);
    // Another case of the name is another file.
    TFsrvFile* c = list.OpenFile(sources_.File("SAME.dat"), FSRV_STREAM_VIDEO);
    EXPECT_NE(c, a);
    list.Close(c);
    // The shared file lacks audio: reusing it for audio fails.
    EXPECT_THROW(list.OpenFile(sources_.File("same.dat"), FSRV_STREAM_AUDIO), EFsrvFileError);
    list.Close(a);
    // The load belongs to the shared file, not to each reference, so it stays until the last
    // reference is closed.
    EXPECT_EQ(item->LoadCount(), 1);
    list.Close(b);
    EXPECT_EQ(item->LoadCount(), 0);
    EXPECT_THROW(list.OpenFile("", FSRV_STREAM_VIDEO), EFsrvFileError);
}

TEST_F(FsrvPluginListTest, RefusesSourcesThatReadThemselves) {
    TFsrvPluginList list(sources_.Path());
    list.RegisterPluginClass(FakeReader<0>::Class(), false);
    const std::string name = sources_.File("loop.dat");
    std::string message;
    // Runs inside the reader's ReadData and tries to open the file being read. The exception is
    // caught here so that it does not travel through the reader's function table.
    FakeReaderConfigs()[0].onRead = [&] {
        try {
            // Closing at once means an open that did succeed would leave no reference; message
            // would stay empty and the comparison below would fail.
            list.Close(list.OpenFile(name, FSRV_STREAM_VIDEO));
        } catch (const EFsrvFileError& e) {
            message = e.what();
        }
    };
    TFsrvFile* file = list.OpenFile(name, FSRV_STREAM_VIDEO);
    uint8_t pixels[12];
    // The fake reports 2 by 2 pixels at 24 bits, hence a pitch of 6 and 12 bytes in all.
    TFsrv_VideoReadRequest request{sizeof request, 0, pixels, 6};
    file->ReadData(FSRV_STREAM_VIDEO, &request);
    EXPECT_EQ(message, "File " + name + " can not be opened.");
    list.Close(file);
}

TEST_F(FsrvPluginListTest, LimitsNestedOpens) {
    TFsrvPluginList list(sources_.Path());
    TFsrv_PluginClass cls = FakeReader<0>::Class();
    // The nested opens ask for the reader by this identifier, so it must be set before the class
    // is registered.
    cls.PluginGUID = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    list.RegisterPluginClass(cls, true);
    int depth = 0, deepest = 0;
    std::string message;
    // Every open opens the next name inside itself.
    FakeReaderConfigs()[0].onOpen = [&](const char*) {
        deepest = std::max(deepest, ++depth);
        bool ok = true;
        try {
            TVFS_FileAccessIdentifier next;
            next.SetNativeFile("/n" + std::to_string(depth));
            list.Close(list.OpenByPluginGUID(next, FSRV_STREAM_VIDEO, cls.PluginGUID));
        } catch (const EFsrvFileError& e) {
            // Only the innermost message is kept, since each outer level fails with an exception
            // of its own while the chain unwinds.
            if (message.empty()) message = e.what();
            ok = false;
        }
        // Reached on success and on failure alike, as the exception is caught above; otherwise
        // depth would drift.
        --depth;
        return ok;
    };
    TVFS_FileAccessIdentifier first;
    first.SetNativeFile("/n");
    EXPECT_THROW(list.OpenByPluginGUID(first, FSRV_STREAM_VIDEO, cls.PluginGUID), EFsrvFileError);
    EXPECT_EQ(deepest, 256);
    EXPECT_EQ(message, "The reflexive loop is too long.");
    // Hidden items never take part in the choice.
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_THROW(list.OpenFile("/n", FSRV_STREAM_VIDEO), EFsrvFileError);
}

}  // namespace
