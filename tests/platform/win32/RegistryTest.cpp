/*
 * Checks a registry kept in text files under the user's configuration folder: keys, values,
 * damaged input, deletion, and many writers at once. The fixture redirects XDG_CONFIG_HOME to a
 * temporary folder, so the user's own store stays out of it, and its helpers create keys and move
 * strings in and out. Tests often close a key and open it again, or read the file directly, so
 * that results come from the store and not from one handle. The concurrency tests create the key
 * first and then let the writers add values under names that cannot collide.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/win32/Registry.h"

namespace {

// Joins prefix, writer and index, so 't', 2, 7 gives "t2v7". The "v" keeps the numbers apart:
// writer 1 with index 12 and writer 11 with index 2 get different names.
std::string ValueName(char prefix, int writer, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%c%dv%d", prefix, writer, index);
    return name;
}

// Points the store at a fresh folder for each test.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied into old_ before setenv runs, because the pointer from getenv may
        // stop being valid once the variable changes.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Tells a variable that was unset from one set to an empty text, so that TearDown can
        // restore either state.
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    // Also undoes changes a test makes to the variable itself, as the folder test does.
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // A root key has one file, named after it.
    std::string StoreFile() const { return folder_.File("registry/HKEY_CURRENT_USER"); }

    // Opens the key, creating it when missing, and hands the caller a handle to close. A failure
    // is recorded without stopping the test, and the key returned is then still null unless the
    // call set it.
    static HKEY Create(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }
    // The stored size counts the terminating zero, hence the + 1.
    static void SetString(HKEY key, const char* name, const std::string& value) {
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)));
    }
    // Reads a string of up to 512 bytes including its zero. An error comes back as text such as
    // "<error 2>", so a failed comparison prints the code.
    static std::string GetString(HKEY key, const char* name) {
        char buffer[512] = {};
        DWORD size = sizeof buffer, type = 0;
        const LONG e =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (e != ERROR_SUCCESS) return "<error " + std::to_string(e) + ">";
        EXPECT_EQ(REG_SZ, type);
        // Drops the terminating zero that the size includes; a size of 0 must not be reduced, as
        // it would wrap around.
        return std::string(buffer, size ? size - 1 : 0);
    }

    TempFolder folder_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(RegistryTest, FolderFollowsConfigHome) {
    EXPECT_EQ(folder_.Path() + "/registry/", GetRegistryFolder());
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(std::string(home) + "/.config/registry/", GetRegistryFolder());
    }
}

TEST_F(RegistryTest, KeysAreCreatedOpenedAndMissing) {
    HKEY missing = nullptr;
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, KEY_READ, &missing));
    // A failed open leaves the caller's handle as it was.
    EXPECT_EQ(nullptr, missing);

    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(key);
    // The same key in other letter case and with a trailing backslash must be found, not created a
    // second time.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "software\\fsrvplugin\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);
    // The parent exists because its child does.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &key));
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, "FsrvPlugin", 0, KEY_READ, &child));
    char name[64];
    // The size goes in as the room in the buffer and comes out as the length of the name.
    DWORD size = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("FsrvPlugin", std::string(name, size));
    // Set again because the call before replaced it with a length.
    size = sizeof name;
    // The key has one child, so index 1 is already past the end.
    EXPECT_EQ(static_cast<LONG>(ERROR_NO_MORE_ITEMS),
              RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(child);
    RegCloseKey(key);
}

// This root can be asked but not changed: lookups find nothing, creation is refused, and no file
// may appear for it.
TEST_F(RegistryTest, ClassesRootHoldsNothing) {
    HKEY key = nullptr;
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CLASSES_ROOT,
                            "CLSID\\{E1F79440-812F-11D1-BFA2-00A024EC9DA6}\\InprocServer32", 0,
                            KEY_READ, &key));
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED),
              RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr));
    EXPECT_FALSE(FileExists(folder_.File("registry/HKEY_CLASSES_ROOT")));
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
    HKEY key = Create("Software\\Test");
    // Quotes, backslashes, a line break, a tab and bytes above 127 would each upset a line-based
    // text format if written without care.
    const std::string tricky = "a \"quoted\" \\ back\\slash\nnew line\t\xC3\xA9";
    SetString(key, "Text", tricky);
    SetString(key, "", "default value");
    const uint32_t number = 0xDEADBEEF;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Number", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&number), 4));
    // Contains a zero byte, so the data must be kept by its size, and characters that the file
    // format itself uses.
    const BYTE blob[] = {0, 1, 0xFF, '=', '"'};
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "we=ird\"name", 0, REG_BINARY, blob, sizeof blob));
    RegCloseKey(key);

    // Reopened in other letter case: lookups ignore case for keys as well as for values.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\test", 0, KEY_READ, &key));
    EXPECT_EQ(tricky, GetString(key, "text"));
    // A null name and an empty one mean the same default value.
    EXPECT_EQ("default value", GetString(key, nullptr));
    uint32_t readNumber = 0;
    DWORD size = 4, type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Number", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&readNumber), &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(number, readNumber);
    BYTE readBlob[5] = {};
    // Deliberately too small for the five bytes. The call must report the size needed, and that
    // size then serves the second, successful call.
    size = 2;
    EXPECT_EQ(static_cast<LONG>(ERROR_MORE_DATA),
              RegQueryValueExA(key, "WE=IRD\"NAME", nullptr, &type, readBlob, &size));
    EXPECT_EQ(5u, size);
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "we=ird\"name", nullptr, &type, readBlob, &size));
    EXPECT_EQ(REG_BINARY, type);
    EXPECT_EQ(0, std::memcmp(blob, readBlob, sizeof blob));

    // Enumeration in the order written; the name size does not count the zero.
    std::vector<std::string> names;
    // There is no count to ask for here, so the loop runs until the call fails past the last
    // value.
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD nameSize = sizeof name;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, nameSize);
    }
    // Names keep the letter case in which they were written, although lookups ignore it.
    EXPECT_EQ((std::vector<std::string>{"Text", "", "Number", "we=ird\"name"}), names);

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "TEXT"));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), RegDeleteValueA(key, "Text"));
    // Without a buffer or a size the query only asks whether the value exists.
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// A damaged line must cost only itself: values before and after it stay readable.
TEST_F(RegistryTest, DamagedLinesAreSkipped) {
    HKEY key = Create("Software\\Test");
    SetString(key, "Good", "yes");
    RegCloseKey(key);
    std::string text = ReadWholeFile(StoreFile());
    // The section header for the same key appears again, so its later values must join the earlier
    // ones. "Later" is refused for the character g, which is no hex digit, while the line after it
    // is sound.
    text +=
        "garbage line\n\"Bad\"=sz:\"unterminated\n\"Num\"=dword:12\n[Software\\Test]\n"
        "\"Later\"=hex(3):0g\n\"Fine\"=hex(4):2a000000\n";
    WriteWholeFile(StoreFile(), text);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key));
    EXPECT_EQ("yes", GetString(key, "Good"));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegQueryValueExA(key, "Bad", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegQueryValueExA(key, "Later", nullptr, nullptr, nullptr, nullptr));
    uint32_t fine = 0;
    DWORD size = 4;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Fine", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&fine), &size));
    // The bytes 2a 00 00 00 are read lowest first, which gives 0x2A, or 42.
    EXPECT_EQ(42u, fine);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletedKeyTakesItsValuesAndRefusesParents) {
    HKEY key = Create("A\\B");
    SetString(key, "v", "1");
    RegCloseKey(key);
    // A has the child B, so it cannot be deleted yet.
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_CURRENT_USER, "A"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "a\\b"));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key));
    // Creating the key again must give an empty one; a value left in the store would reappear
    // here.
    key = Create("A\\B");
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// Many writers at once, each adding its own values through a fresh read-modify-replace: none of
// the values may be lost, and the file is never seen half written.
TEST_F(RegistryTest, ConcurrentWritersInThreadsLoseNothing) {
    // Created before the threads start, so that they only have to open it.
    HKEY key = Create("Software\\FsrvPlugin");
    RegCloseKey(key);
    constexpr int kThreads = 4, kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The writer number is captured by value, because the loop changes t while the thread
        // runs.
        threads.emplace_back([t] {
            HKEY k = nullptr;
            // A failed assertion in here ends this thread's function only; the test still joins
            // the thread and checks the values below.
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0,
                                                   KEY_ALL_ACCESS, &k));
            for (int i = 0; i < kValues; ++i) {
                const std::string name = ValueName('t', t, i);
                SetString(k, name.c_str(), name);
                // A reader between writes sees a whole file with this writer's earlier values.
                ASSERT_EQ(name, GetString(k, name.c_str()));
            }
            RegCloseKey(k);
        });
    }
    // All writers must be done before the final check, which expects 4 x 25 = 100 values.
    for (auto& th : threads) th.join();
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, KEY_READ, &key));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kValues; ++i) {
            const std::string name = ValueName('t', t, i);
            EXPECT_EQ(name, GetString(key, name.c_str()));
        }
    RegCloseKey(key);
    // Only the store and its lock remain: temporary files were renamed or removed.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.File("registry")))
        files.insert(entry.path().filename());
    EXPECT_EQ((std::set<std::string>{"HKEY_CURRENT_USER", "HKEY_CURRENT_USER.lock"}), files);
}

// The same check across processes, where a lock held only in memory would not keep writers apart.
TEST_F(RegistryTest, ConcurrentWriterProcessesLoseNothing) {
    HKEY key = Create("Software\\FsrvPlugin");
    RegCloseKey(key);
    constexpr int kProcesses = 3, kValues = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The children inherit the changed environment and so write to the same store as the test.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HKEY k = nullptr;
            // A child reports through its exit code, 2 for a failed open and 3 for a failed write,
            // since assertion results in its memory would not reach the parent. Leaving with _exit
            // also keeps it from running the rest of the test and the fixture's cleanup.
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, KEY_ALL_ACCESS, &k) !=
                ERROR_SUCCESS)
                ::_exit(2);
            for (int i = 0; i < kValues; ++i) {
                const std::string name = ValueName('p', p, i);
                if (RegSetValueExA(k, name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>(name.size() + 1)) != ERROR_SUCCESS)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Waits for each child in turn, so the writers have finished before the values are counted.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, KEY_READ, &key));
    int found = 0;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        ++found;
    }
    // 3 x 20 = 60 values; a lost update would make the count smaller.
    EXPECT_EQ(kProcesses * kValues, found);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReplacementIsAtomic) {
    // The file is replaced, never rewritten in place: a reader holding the old file keeps
    // reading the complete old contents.
    HKEY key = Create("K");
    SetString(key, "v", "old");
    // The descriptor stays tied to the file as it is now, even when another file takes over its
    // name.
    const int oldFd = ::open(StoreFile().c_str(), O_RDONLY);
    ASSERT_GE(oldFd, 0);
    struct stat before {};
    ::fstat(oldFd, &before);
    SetString(key, "v", "new");
    struct stat after {};
    ASSERT_EQ(0, ::stat(StoreFile().c_str(), &after));
    // Different inode numbers prove a new file. The old one is still held open, so its number
    // cannot have been reused.
    EXPECT_NE(before.st_ino, after.st_ino);
    char buffer[256] = {};
    // One byte less than the buffer keeps a zero at the end, and reading at offset 0 does not
    // depend on the descriptor's position.
    const ssize_t n = ::pread(oldFd, buffer, sizeof buffer - 1, 0);
    ::close(oldFd);
    EXPECT_NE(std::string::npos, std::string(buffer, n > 0 ? n : 0).find("\"old\""));
    struct stat folder {};
    ASSERT_EQ(0, ::stat(folder_.File("registry").c_str(), &folder));
    // The folder and the store are open to their owner only, and the replacement file must keep
    // that restriction.
    EXPECT_EQ(0700u, folder.st_mode & 0777);
    EXPECT_EQ(0600u, after.st_mode & 0777);
    RegCloseKey(key);
}

}  // namespace
