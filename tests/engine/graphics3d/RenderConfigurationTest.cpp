// The XML render configuration: which effects a device gets, how option presets apply, where
// the file is looked for, and what a configuration does to the render device it starts.
#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/render/RenderConfiguration.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;

namespace {

// The modelfx elements run from the highest named profile down to one with no profile. The empty
// PS30 element appears in none of the expected lists.
const char kProfiles[] = R"(<?xml version="1.0"?>
<render>
  <setup>
    <globalfx>fx/global</globalfx>
    <phasefx>fx/phase</phasefx>
    <modelfx profile="PS20">fx/model20</modelfx>
    <modelfx profile="PS11">fx/model11</modelfx>
    <modelfx profile="FIXED">fx/modelfixed</modelfx>
    <modelfx>fx/plain</modelfx>
    <modelfx profile="PS30"/>
  </setup>
</render>)";

// Parses with the fixed base "/base/", so expected effect paths carry that prefix. The
// configuration is returned even when parsing fails, and callers that care about the outcome pass
// ok.
RenderConfiguration Parse(const std::string& text, unsigned long ps, bool* ok = nullptr) {
    RenderConfiguration c;
    const bool parsed = ParseRenderConfiguration(text.data(), text.size(), ps, "/base/", &c);
    if (ok) *ok = parsed;
    return c;
}

TEST(RenderConfigurationTest, ModelEffectsByProfile) {
    struct Case {
        unsigned long ps;
        std::vector<std::string> models;
    };
    // A device gets the effects of its own shader version and of the lower ones, in document
    // order, not just the best match. Version 1.4 drops PS20 but still takes PS11; version 0
    // leaves the FIXED entry and the one without a profile.
    const Case cases[] = {
        {D3DPS_VERSION(2, 0),
         {"/base/fx/model20", "/base/fx/model11", "/base/fx/modelfixed", "/base/fx/plain"}},
        {D3DPS_VERSION(1, 4), {"/base/fx/model11", "/base/fx/modelfixed", "/base/fx/plain"}},
        {0, {"/base/fx/modelfixed", "/base/fx/plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps);
        const RenderConfiguration conf = Parse(kProfiles, c.ps);
        EXPECT_EQ(conf.globalEffect, "/base/fx/global");
        EXPECT_EQ(conf.phaseEffect, "/base/fx/phase");
        EXPECT_EQ(conf.modelEffects, c.models);
    }
}

TEST(RenderConfigurationTest, DocumentsThatSetUpLittleOrNothing) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        std::string global;
        size_t options;
    };
    // Parsing succeeds for any well-formed document here, even with a foreign root element, and
    // fails only on broken markup. In the last case the nameless option comes first and the named
    // "Glare" after it is not counted either, so one bad entry costs the later one too.
    const Case cases[] = {
        {"bad XML", "<render><setup></render>", false, "", 0},
        {"not XML", "\x01\x02 plain bytes", false, "", 0},
        {"no render", "<other><setup><globalfx>g</globalfx></setup></other>", true, "", 0},
        {"empty globalfx", "<render><setup><globalfx/></setup></render>", true, "", 0},
        {"no setup, options read",
         "<render><options><option name=\"Glare\" default=\"Off\"/></options></render>", true, "", 1},
        {"option without name",
         "<render><options><option default=\"Off\"/><option name=\"Glare\"/></options></render>",
         true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        // Version 2.0 would admit most model profiles, so the empty model list below comes from
        // the documents and not from the version filter.
        const RenderConfiguration conf = Parse(c.text, D3DPS_VERSION(2, 0), &ok);
        EXPECT_EQ(ok, c.parses);
        EXPECT_EQ(conf.globalEffect, c.global);
        EXPECT_TRUE(conf.modelEffects.empty());
        EXPECT_EQ(conf.options.size(), c.options);
    }
}

TEST(RenderConfigurationTest, ParserStopsAtTheGivenSize) {
    const std::string text = "<render><setup><globalfx>g</globalfx></setup></render>";
    // The bytes after the document are not read: the cut document is incomplete.
    RenderConfiguration c;
    // The nine bytes cut off are exactly "</render>". They still follow in memory, so a parser
    // that ran on to the terminating null instead of honouring the size would succeed here.
    EXPECT_FALSE(ParseRenderConfiguration(text.data(), text.size() - 9, 0, "", &c));
    // The same object is filled after a failed parse, and with an empty base the effect name comes
    // through unchanged as "g".
    EXPECT_TRUE(ParseRenderConfiguration(text.data(), text.size(), 0, "", &c));
    EXPECT_EQ(c.globalEffect, "g");
}

TEST(RenderConfigurationTest, FixedWinsOverDefault) {
    // Both "Glare" entries are kept, in document order, rather than merged. The first has default
    // "On" and fixed "Off" and ends up as "Off" with the fixed flag set; the second has only a
    // default and stays changeable.
    const RenderConfiguration c = Parse(
        R"(<render><options>
             <option name="Glare" default="On" fixed="Off"/>
             <option name="Glare" default="On"/>
             <option name="Texture Filter" default="Point"/>
           </options></render>)",
        0);
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(c.options.size(), 3u);
    EXPECT_EQ(c.options[0].value, "Off");
    EXPECT_TRUE(c.options[0].fixed);
    EXPECT_EQ(c.options[1].value, "On");
    EXPECT_FALSE(c.options[1].fixed);
}

TEST(RenderConfigurationTest, WhereTheFileIsLookedFor) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string text;
        std::string base;
        std::vector<std::string> tried;
    };
    // A relative name is tried only under the executable's folder, with its subfolders kept, and
    // the "render.xml" entry of the working directory is not asked for. For a rooted name the file
    // part is tried beside the executable first, then the full path. The base is the folder of the
    // file that was found, and for a pack it runs up to and including '+'. When nothing is found,
    // the base is still "/exe/".
    const Case cases[] = {
        {"render.xml", {{"/exe/render.xml", "A"}, {"render.xml", "cwd"}}, "A", "/exe/",
         {"/exe/render.xml"}},
        {"dat/3d/render.xml", {}, "", "/exe/", {"/exe/dat/3d/render.xml"}},
        {"/data/cfg/render.xml", {{"/exe/render.xml", "A"}, {"/data/cfg/render.xml", "B"}}, "A",
         "/exe/", {"/exe/render.xml"}},
        {"/data/cfg/render.xml", {{"/data/cfg/render.xml", "B"}}, "B", "/data/cfg/",
         {"/exe/render.xml", "/data/cfg/render.xml"}},
        {"/data/pack.pak+render.xml", {{"/data/pack.pak+render.xml", "C"}}, "C", "/data/pack.pak+",
         {"/exe/render.xml", "/data/pack.pak+render.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tried;
        std::string base;
        // The reader stands in for the file system: it notes each path asked for and returns an
        // empty string for an absent file, which sends the loader to its next candidate.
        const std::string text = LoadRenderConfiguration(
            c.name, "/exe/",
            [&](const std::string& path) {
                tried.push_back(path);
                auto found = c.files.find(path);
                return found == c.files.end() ? std::string() : found->second;
            },
            &base);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(base, c.base);
        // Comparing the whole list checks the order and also that the search stops at the first
        // hit: in the third case the copy under /data/cfg/ exists but is not asked for.
        EXPECT_EQ(tried, c.tried);
    }
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F to share
// one.
class RenderConfigurationDeviceTest : public CoreFixture {};

TEST_F(RenderConfigurationDeviceTest, EffectsAndPresetsReachTheRenderDevice) {
    CopyDemoEffect("global");
    CopyDemoEffect("phase");
    // A null argument only queries the locale. The result is copied at once, since a later
    // setlocale call may overwrite the string it points to.
    const char* locale = std::setlocale(LC_ALL, nullptr);
    const std::string before = locale ? locale : "";
    Start({}, R"(<render>
      <setup><globalfx>global</globalfx><phasefx>phase</phasefx>
             <modelfx profile="PS20">missing-model</modelfx></setup>
      <options>
        <option name="Glare Type" fixed="Natural Bloom"/>
        <option name="Glare Type" default="Disable"/>
        <option name="Texture Filter" default="Point"/>
        <option name="Pixel Shader" default="PS3.0"/>
        <option name="Unknown" default="On"/>
      </options></render>)");
    RenderDeviceRecord& rec = RenderDeviceTestAccess::Record(Render());
    // The model effect names a file that was not copied, yet the device still becomes valid.
    EXPECT_TRUE(Render().IsValid());
    ASSERT_NE(rec.globalEffect, nullptr);
    EXPECT_EQ(rec.globalEffect->GetEffectCount(), 1u);
    ASSERT_NE(rec.phaseEffect, nullptr);
    EXPECT_EQ(rec.phaseEffect->GetEffectCount(), 1u);
    // The later entry with default "Disable" does not displace the fixed value, and the attempt to
    // set it by hand is refused with E_INVALIDARG, 0x80070057.
    EXPECT_EQ(Render().GetCurrentParameter("Glare Type"), "Natural Bloom");
    EXPECT_EQ(core_->SetOptionParameter("Glare Type", "Disable"), static_cast<long>(0x80070057u));
    EXPECT_EQ(Render().GetCurrentParameter("Texture Filter"), "Point");
    EXPECT_EQ(Render().GetCurrentParameter("Pixel Shader"), "Off");  // "PS3.0" is not offered
    // Options are not applied by the start: the flags keep their start values.
    EXPECT_EQ(rec.dynamicVertexBuffer, nullptr);
    // Starting the device must leave the process locale as it was, since the locale is shared by
    // the whole program.
    locale = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(locale ? locale : "", before);
}

TEST_F(RenderConfigurationDeviceTest, UnparsableDocumentStillMakesOptions) {
    // The text breaks off before the option is closed, so its default "Off" is not applied. The
    // option exists all the same and reads "On".
    Start({}, "<render><options><option name=\"Glare\" default=\"Off\">");
    EXPECT_TRUE(Render().IsValid());
    EXPECT_EQ(Render().GetCurrentParameter("Glare"), "On");
    EXPECT_EQ(RenderDeviceTestAccess::Record(Render()).globalEffect, nullptr);
}

}  // namespace
