/*
 * Feeds ini text through the settings reader and writer and compares the fields or the text that
 * come out. Loaded turns a text into settings on top of the machine defaults, and Written turns
 * settings back into text, so tests chain the two to check what a load leaves behind. Both work in
 * memory on a TMemIniFileEx; only the missing-file and Python tests go to disk, in a TempFolder.
 * TestHooks gives both directions the same placement default, and a counter passed through it
 * records CPU reset messages.
 */
#include "encoder/main/MainSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Library/base/CPUFeatures.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The hooks keep the resets pointer itself, so the counter must outlive every load that uses them.
// Without a counter CPUReset stays as constructed, and a reset in such a test is not counted.
TSettingsHooks TestHooks(int* resets = nullptr) {
    TSettingsHooks hooks;
    hooks.ApplyProcessSwitches = false;
    if (resets) hooks.CPUReset = [resets](const std::string& text) {
        EXPECT_EQ(text, kCPUResetText);
        ++*resets;
    };
    // The missing-file and malformed-placement tests expect exactly these numbers where the ini
    // gives no usable placement.
    hooks.DefaultPlacement.Left = 10;
    hooks.DefaultPlacement.Right = 650;
    hooks.DefaultPlacement.Top = 20;
    hooks.DefaultPlacement.Bottom = 500;
    return hooks;
}

// The defaults go in before the load, so a key that the text omits or spoils still has a known
// value to expect.
TMainSettings Loaded(const std::string& text, int* resets = nullptr) {
    TMemIniFileEx ini("");
    ini.SetText(text);
    TMainSettings settings;
    settings.SetMachineDefaults();
    settings.Load(ini, TestHooks(resets));
    return settings;
}

// Each line ends in its own newline, so a search for "Count=2\n" cannot match Count=20, and
// neighbouring keys can be searched as one string to prove their order.
std::string Written(const TMainSettings& settings) {
    TMemIniFileEx ini("");
    settings.Save(ini, TestHooks());
    TStringList lines;
    ini.GetStrings(lines);
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) text += lines.Strings(i) + "\n";
    return text;
}

// PrevEnv matches the machine running the test, so a load takes the stored CPU choices instead of
// resetting them. The text ends in a newline, so callers can append more CPUOption keys directly.
std::string CurrentCPUSection() {
    return "[CPUOption]\nPrevEnv=" + std::to_string(GetCPUEnvironmentCode(DefaultCPUFlags())) + "\n";
}

// The folder starts without the ini file, so LoadFile has to keep the defaults and also create the
// file.
TEST(MainSettings, MissingFileGivesDefaultsAndIsWritten) {
    TempFolder folder;
    const std::string name = folder.File("vidrune.ini");
    TMainSettings settings;
    settings.SetMachineDefaults();
    settings.LoadFile(name, TestHooks());
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(settings.MPEGVideoBitRateEditStep, 1000);
    EXPECT_EQ(settings.PreviewFrequency, 10);
    EXPECT_TRUE(settings.DisableOSFileCacheMode);
    EXPECT_EQ(settings.FetchSize, 16777216);
    EXPECT_EQ(settings.ForcePictType_PatternText, THistoryList{"BBPBBPBBPBBI"});
    EXPECT_EQ(settings.MatrixTemplates, BuiltInQuantizeMatrixTemplates());
    EXPECT_EQ(settings.MainFormPlacement, TestHooks().DefaultPlacement);
    EXPECT_TRUE(settings.WizardAutoStart);
}

// Other numbers are not moved to the nearest accepted value: 5 becomes 1000, not 1, and so does
// text that is no number.
TEST(MainSettings, BitRateEditStepAcceptsOnlyOneOrThousand) {
    const struct {
        const char* stored;
        int32_t expected;
    } cases[] = {{"1", 1}, {"1000", 1000}, {"5", 1000}, {"0", 1000}, {"x", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Loaded(std::string("[Option]\nMPEGVideoBitRateEditStep=") + c.stored + "\n")
                      .MPEGVideoBitRateEditStep,
                  c.expected);
    }
}

// Of the five stored entries the second is empty and the fourth repeats the first, which leaves A,
// B, C with the first A keeping its place.
TEST(MainSettings, HistoryKeepsOrderSkipsEmptyAndRepeatedEntries) {
    const TMainSettings settings = Loaded(
        "[ExternalTool]\nResamplerFileNameHistoryCount=5\nResamplerFileNameHistory1=\"A\"\n"
        "ResamplerFileNameHistory2=\"\"\nResamplerFileNameHistory3=B\n"
        "ResamplerFileNameHistory4=\"A\"\nResamplerFileNameHistory5=\"C\"\n");
    EXPECT_EQ(settings.ResamplerFileNameHistory, (THistoryList{"A", "B", "C"}));
    // Saving renumbers without gaps: B, read unquoted from key 3, comes out quoted as key 2, and
    // the count drops from 5 to 3.
    const std::string text = Written(settings);
    EXPECT_NE(text.find("ResamplerFileNameHistoryCount=3\nResamplerFileNameHistory1=\"A\"\n"
                        "ResamplerFileNameHistory2=\"B\"\nResamplerFileNameHistory3=\"C\"\n"),
              std::string::npos)
        << text;
}

// Keys carry the template and row number, so NonIntra0_3 is row 3 of template 0 and starts at
// index 3 * 8 = 24. Its three numbers fill 24 to 26, and the entries after them read 16.
TEST(MainSettings, MatrixTemplatesForceIntraDcAndFillMissingNumbers) {
    const TMainSettings settings = Loaded(
        "[Tools.QuantizeMatrix]\nCount=2\nName0=\"Mine\"\nReadOnly0=1\n"
        "Intra0_0=4 16 19 22 26 27 29 34\nNonIntra0_3=1 2 3\n");
    ASSERT_EQ(settings.MatrixTemplates.size(), 2u);
    const TQuantizeMatrixTemplate& t = settings.MatrixTemplates[0];
    EXPECT_EQ(t.Name, "Mine");
    EXPECT_TRUE(t.ReadOnly);
    // The file holds 4 here, but the first intra entry is forced to 8, while the rest of the row
    // is taken as stored.
    EXPECT_EQ(t.Intra[0], 8);
    EXPECT_EQ(t.Intra[1], 16);
    EXPECT_EQ(t.Intra[7], 34);
    EXPECT_EQ(t.Intra[8], 16);  // row 1 missing
    EXPECT_EQ(t.NonIntra[24], 1);
    EXPECT_EQ(t.NonIntra[26], 3);
    EXPECT_EQ(t.NonIntra[27], 16);  // short row
    // Template 1 has no keys, yet Count=2 still creates it, with a name numbered from 1.
    EXPECT_EQ(settings.MatrixTemplates[1].Name, "Matrix #2");
    EXPECT_FALSE(settings.MatrixTemplates[1].ReadOnly);

    const std::string text = Written(settings);
    EXPECT_NE(text.find("Intra0_0=8 16 19 22 26 27 29 34\n"), std::string::npos);
    EXPECT_NE(text.find("Count=2\n"), std::string::npos);
}

// Index 63 is row 7, column 7, the last entry, so a shifted table would show there. The positions
// in the list are checked along with the names.
TEST(MainSettings, BuiltInTemplatesHoldTheStandardMatrices) {
    const auto list = BuiltInQuantizeMatrixTemplates();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, "$$Default");
    EXPECT_EQ(list[0].Intra[63], 83);
    EXPECT_EQ(list[0].NonIntra[63], 33);
    EXPECT_EQ(list[1].Name, "$$MPEG_Standard");
    EXPECT_EQ(list[1].NonIntra[40], 16);
    EXPECT_EQ(list[2].Name, "$$CG_Animation");
    EXPECT_EQ(list[2].Intra[0], 8);
    EXPECT_EQ(list[2].Intra[1], 32);
    for (const auto& t : list) EXPECT_TRUE(t.ReadOnly);
}

TEST(MainSettings, CPUResetMessageOnlyWhenTheMachineChanged) {
    int resets = 0;
    // This relies on 123456789 not being the environment code of the machine that runs the test.
    TMainSettings settings = Loaded("[CPUOption]\nPrevEnv=123456789\nUseMultithread=0\n", &resets);
    EXPECT_EQ(resets, 1);
    // The stored choice is not taken over on another machine.
    EXPECT_EQ(settings.UseMultithread, ProcessorCount() > 1);

    resets = 0;
    // Saving stores the code of the current machine, so reading the same text back raises no
    // message.
    settings = Loaded(Written(settings), &resets);
    EXPECT_EQ(resets, 0);

    settings = Loaded(CurrentCPUSection() + "UseMultithread=0\nUseSSE2=0\n", &resets);
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(settings.UseMultithread);
    EXPECT_EQ(settings.CPUFeatureMask & cpu::kSSE2, 0);
}

// The hex digits form little-endian four-byte fields: 2C000000 is 44, the flags are 0, and
// 03000000 is 3. MinX has only the bytes FFFF before ZZ ends the reading, and Left and Bottom keep
// the values from TestHooks.
TEST(MainSettings, MalformedPlacementKeepsTheRestOfTheDefault) {
    // Length, flags and show command given; the fourth field breaks off at a bad pair.
    const TMainSettings settings =
        Loaded("[Form.MainForm]\nPlacement=2C0000000000000003000000FFFFZZ\n");
    EXPECT_EQ(settings.MainFormPlacement.Length, 44u);
    EXPECT_EQ(settings.MainFormPlacement.ShowCmd, 3u);
    EXPECT_EQ(settings.MainFormPlacement.MinX, static_cast<int32_t>(0xFFFFFFFFu));  // bytes kept
    EXPECT_EQ(settings.MainFormPlacement.Left, 10);
    EXPECT_EQ(settings.MainFormPlacement.Bottom, 500);
}

// The values include ones a round trip easily loses: leading blanks, quotes inside a text,
// non-ASCII bytes and a number too large for 32 bits. Comparing the whole text also covers
// settings without a check of their own, such as PreviewFrequency.
TEST(MainSettings, EverySettingReadsBackEqual) {
    TMainSettings a;
    a.SetMachineDefaults();
    a.PreviewFrequency = 0;
    a.PreviewSizeHistory = {"640 x 480", "320 x 240"};
    a.OutputFolderName = "  leading blank";
    a.TempFolderName = "/tmp/\xE6\x98\xA0 x";
    a.UseResampler = true;
    a.ResamplerFileName = "/usr/bin/sox";
    a.ProjectOpenDialogDir = "/home/u/projects";
    a.BMPSaveDialogJPEGQuality = 95;
    a.MatrixTemplates.push_back({"Custom", false, {}, {}});
    a.MatrixTemplates.back().Intra.fill(20);
    // This has to be 8, because the reader forces it; a 20 would come back as 8 and the templates
    // would differ.
    a.MatrixTemplates.back().Intra[0] = 8;
    a.MatrixTemplates.back().NonIntra.fill(24);
    a.Telecine_PatternText = {"10", "1001"};
    a.WizardCategoryHistory = {{"Kind", "DVD"}, {" spaced ", "\"q\""}};
    a.PluginSettings = {{"AVI", 5, false}, {"Media", 7, true}};
    a.AVIDVCodecColorSpace = 200;
    a.MaxMultipassVBRCacheSize = 5000000000LL;
    a.EnableFetchAudio = true;
    a.MainFormPlacement = {44, 0, 3, -1, -1, -1, -1, 5, 6, 700, 800};

    const std::string first = Written(a);
    TMemIniFileEx ini("");
    ini.SetText(first);
    TMainSettings b;
    // The names are listed before the load with other values, so AVI can only reach 5 and false
    // through the file.
    b.PluginSettings = {{"AVI", 0, true}, {"Media", 0, true}};
    b.Load(ini, TestHooks());
    EXPECT_EQ(Written(b), first);
    EXPECT_EQ(b.OutputFolderName, "  leading blank");
    EXPECT_EQ(b.WizardCategoryHistory, a.WizardCategoryHistory);
    EXPECT_EQ(b.MatrixTemplates, a.MatrixTemplates);
    EXPECT_EQ(b.PluginSettings, a.PluginSettings);
    EXPECT_EQ(b.MaxMultipassVBRCacheSize, 5000000000LL);
    EXPECT_EQ(b.MainFormPlacement, a.MainFormPlacement);
}

// The file is an ordinary ini file: another ini reader sees our quoting, hex and matrix rows.
TEST(MainSettingsInterop, ConfigParserReadsTheFile) {
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    TempFolder folder;
    const std::string name = folder.File("vidrune.ini");
    TMainSettings settings;
    settings.SetMachineDefaults();
    settings.OutputFolderName = "/out dir";
    settings.Telecine_PatternText = {"1001", "10"};
    settings.MainFormPlacement = {44, 0, 1, -1, -1, -1, -1, 1, 2, 3, 4};
    settings.SaveFile(name, TestHooks());
    const std::string script = folder.File("check.py");
    // The parser settings make a repeated section or key an error, keep the case of keys and leave
    // percent signs alone. configparser does not strip quotes, so the expected strings contain
    // them. The placement is eleven four-byte fields, 44 bytes, and bytes 28 to 31 are the eighth,
    // set to 1 above.
    WriteWholeFile(script,
                   "import configparser, sys\n"
                   "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
                   "c.optionxform = str\n"
                   "c.read(sys.argv[1], encoding='utf-8')\n"
                   "o = c['Option']\n"
                   "assert o['OutputFolderName'] == '\"/out dir\"', o['OutputFolderName']\n"
                   "assert o['MPEGVideoBitRateEditStep'] == '1000'\n"
                   "t = c['Tools.24fps']\n"
                   "assert t['PatternTextCount'] == '2' and t['PatternText1'] == '\"1001\"'\n"
                   "m = c['Tools.QuantizeMatrix']\n"
                   "assert [int(x) for x in m['Intra0_7'].split(' ')] == "
                   "[27, 29, 35, 38, 46, 56, 69, 83]\n"
                   "p = bytes.fromhex(c['Form.MainForm']['Placement'])\n"
                   "assert len(p) == 44 and int.from_bytes(p[28:32], 'little') == 1\n"
                   "assert int(c['CPUOption']['Multithread.FetchSize']) == 16777216\n");
    const std::string command = "python3 '" + script + "' '" + name + "'";
    // A failed assert makes Python exit with a nonzero status, and the whole ini file is then
    // printed with the failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(name);
}

}  // namespace
