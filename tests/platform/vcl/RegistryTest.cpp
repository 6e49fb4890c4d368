/*
 * Runs TRegistry and TRegIniFile against a store placed in a scratch folder. TRegistry is tested
 * as a tree of keys holding typed values, with relative and absolute key names. TRegIniFile is
 * tested as an ini-style view of the same store, where a section is a subkey, and the two classes
 * read what the other wrote.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../win32/TempFolder.h"
#include "VclTestHelpers.h"
#include "platform/vcl/Registry.h"

using vcl_test::Lines;
using vcl_test::Strings;

namespace {

// Points XDG_CONFIG_HOME at a folder of its own for each test and puts the former state back
// afterwards, so that tests neither see each other's keys nor touch the user's settings.
class RegistryClassesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pointer from getenv may go stale once setenv runs, so the text is copied first.
        // hadOld_ tells an unset variable from an empty one, which TearDown has to restore
        // differently.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    TempFolder folder_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(RegistryClassesTest, TRegistryTypedValues) {
    TRegistry reg;
    // With false as second argument OpenKey only opens and reports a missing key by its result;
    // with true it creates the key.
    EXPECT_FALSE(reg.OpenKey("Software\\Ligos\\LSX-MPEG Player", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Ligos\\LSX-MPEG Player", true));
    EXPECT_EQ("Software\\Ligos\\LSX-MPEG Player", reg.CurrentPath());
    EXPECT_FALSE(reg.ValueExists("UseOverlayMixer"));
    // A missing string reads as empty, while a missing integer raises, as checked further down.
    EXPECT_EQ("", reg.ReadString("Missing"));
    reg.WriteInteger("UseOverlayMixer", -2);
    reg.WriteString("Path", "/opt/x y");
    EXPECT_EQ(REG_DWORD, reg.GetDataType("UseOverlayMixer"));
    EXPECT_EQ(-2, reg.ReadInteger("useoverlaymixer"));
    EXPECT_TRUE(reg.ReadBool("UseOverlayMixer"));
    EXPECT_EQ("/opt/x y", reg.ReadString("PATH"));
    // Wrong types raise with the value's name.
    try {
        reg.ReadString("UseOverlayMixer");
        ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_EQ("Invalid data type for 'UseOverlayMixer'", e.Message());
    }
    EXPECT_THROW(reg.ReadInteger("Path"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    TStringList names;
    reg.GetValueNames(names);
    // Value names come back in the order of writing with their first spelling, not sorted: Path
    // would otherwise stand first.
    EXPECT_EQ((Strings{"UseOverlayMixer", "Path"}), Lines(names));
    EXPECT_TRUE(reg.DeleteValue("path"));
    EXPECT_FALSE(reg.DeleteValue("path"));

    // Relative and absolute key names.
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    // A name without a leading backslash is taken from the current key; the next call starts with
    // one and so begins again at the root.
    EXPECT_EQ("Software\\Ligos\\LSX-MPEG Player\\Sub", reg.CurrentPath());
    ASSERT_TRUE(reg.OpenKey("\\Software\\Ligos", false));
    reg.GetKeyNames(names);
    EXPECT_EQ((Strings{"LSX-MPEG Player"}), Lines(names));
    EXPECT_TRUE(reg.KeyExists("LSX-MPEG Player\\Sub"));
    // The name is relative to the open key, Software\Ligos, and the subkey Sub goes along with its
    // parent.
    EXPECT_TRUE(reg.DeleteKey("LSX-MPEG Player"));
    EXPECT_FALSE(reg.KeyExists("LSX-MPEG Player"));
    EXPECT_FALSE(reg.KeyExists("LSX-MPEG Player\\Sub"));
}

TEST_F(RegistryClassesTest, ClassesRootAnswersAbsent) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(
        reg.OpenKeyReadOnly("CLSID\\{CB51EFC2-40D6-11D3-B265-00A0C9A3A56F}\\InprocServer32"));
    // Even a request to create the key fails under this root.
    EXPECT_FALSE(reg.OpenKey("CLSID\\x", true));
}

TEST_F(RegistryClassesTest, TRegIniFileSectionsAreSubkeys) {
    {
        TRegIniFile ini("Software\\FsrvPlugin");
        EXPECT_EQ("Software\\FsrvPlugin", ini.FileName());
        ini.WriteString("", "Vidrune", "/opt/vidrune/Vidrune.fsp");
        ini.WriteString("", "Other", "/opt/other.fsp");
        ini.WriteInteger("Settings", "Priority", 7);
        ini.WriteBool("Settings", "Enabled", true);
    }
    {
        // Integers and Booleans are stored as text.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\FsrvPlugin\\Settings", false));
        EXPECT_EQ(REG_SZ, reg.GetDataType("Priority"));
        EXPECT_EQ("1", reg.ReadString("Enabled"));
    }
    // Other case than at creation, yet the same key opens.
    TRegIniFile ini("software\\fsrvplugin");
    // How the reader list scans the key: value names, then each string value.
    TStringList names;
    ini.GetValueNames(names);
    // Only the values stored on the key itself are listed; Priority and Enabled live in the
    // Settings subkey.
    ASSERT_EQ((Strings{"Vidrune", "Other"}), Lines(names));
    EXPECT_EQ("/opt/vidrune/Vidrune.fsp", ini.ReadString("", names[0], ""));
    EXPECT_EQ(7, ini.ReadInteger("settings", "priority", 0));
    EXPECT_TRUE(ini.ReadBool("Settings", "Enabled", false));
    EXPECT_EQ(5, ini.ReadInteger("Settings", "Missing", 5));
    // A missing section gives the default just as a missing value does.
    EXPECT_EQ("d", ini.ReadString("NoSection", "x", "d"));
    ini.ReadSections(names);
    EXPECT_EQ((Strings{"Settings"}), Lines(names));
    ini.ReadSectionValues("Settings", names);
    EXPECT_EQ((Strings{"Priority=7", "Enabled=1"}), Lines(names));
    ini.DeleteKey("", "Vidrune");
    EXPECT_EQ("gone", ini.ReadString("", "Vidrune", "gone"));
    ini.EraseSection("Settings");
    ini.ReadSections(names);
    EXPECT_EQ(0, names.Count());
    // A 32-bit value written by another program reads as its number.
    TRegistry reg;
    // The key is created after ini was opened, so ini must find it in the store at the time of
    // reading.
    ASSERT_TRUE(reg.OpenKey("Software\\FsrvPlugin\\Numbers", true));
    reg.WriteInteger("Dword", 42);
    EXPECT_EQ(42, ini.ReadInteger("Numbers", "Dword", 0));
}

}  // namespace
