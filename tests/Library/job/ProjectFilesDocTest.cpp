// docs/project-files.md against the readers: every key that a project, a template or a batch list
// may hold is listed in the section of the object or item list it belongs to, and every stored
// enumeration identifier is there too. The keys come from the settings classes' own property
// tables and from what the project writer writes for a job with every optional part present.
// VR_DUMP_PROJECT_KEYS=1 prints the keys (section, name, kind, default) instead of checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Library/config/MPEGConfigProperties.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/MPEGConfigStreaming.h"
#include "encoder/batch/BatchEncodeList.h"

namespace {

// One key that the document must list. Section and Name decide where and what to search for; Kind
// and Default serve only the failure messages and the printed table.
struct DocKey {
    std::string Section;  // the object or item list: "MPEG.Video", "Job.SourceList"
    std::string Name;     // relative to it: "Width", "Video.SourceFileName"
    std::string Kind;
    std::string Default;
};

// The names are indexed by the enumeration's value, so their order must follow its declaration,
// and a new kind needs a name at the matching place.
const char* KindName(TConfigPropertyKind kind) {
    static const char* const kNames[] = {"Integer", "Boolean", "Enumeration",
                                         "String",  "Object",  "Collection"};
    return kNames[static_cast<int>(kind)];
}

// Gives the default as the project text would spell it. For an enumeration the default is an index
// into its names. Objects and collections have no single default and give an empty text.
template <class T>
std::string DefaultText(const TConfigProperty<T>& p) {
    switch (p.Kind) {
        case TConfigPropertyKind::Integer:
            return std::to_string(p.Default);
        case TConfigPropertyKind::Boolean:
            return p.Default != 0 ? "True" : "False";
        case TConfigPropertyKind::Enumeration:
            return p.EnumType->Names[p.Default];
        case TConfigPropertyKind::String:
            return "(empty)";
        default:
            return "";
    }
}

// A value of the property's own kind, for asking the reader whether it takes the key.
template <class T>
TStreamValue SampleValue(const TConfigProperty<T>& p) {
    // Uses the property's own default, which avoids offering a number or an identifier outside its
    // range. Objects and collections would end up with a string here, so callers must leave them
    // out.
    switch (p.Kind) {
        case TConfigPropertyKind::Integer:
            return TStreamValue::Integer(p.Default);
        case TConfigPropertyKind::Boolean:
            return TStreamValue::Boolean(p.Default != 0);
        case TConfigPropertyKind::Enumeration:
            return TStreamValue::Ident(p.EnumType->Names[p.Default]);
        default:
            return TStreamValue::String("x");
    }
}

// Declared ahead because the two walks call each other: a table can hold objects and lists that
// have tables of their own.
void WalkConfigTable(const std::string& section, const std::string& kind, std::vector<DocKey>& out);

template <class T>
void WalkTable(std::span<const TConfigProperty<T>> table, const std::string& section,
               std::vector<DocKey>& out) {
    for (const auto& p : table) {
        // Objects and lists are recorded as keys too, before their contents, so their names must
        // appear in the section of their parent.
        out.push_back({section, p.Name, KindName(p.Kind), DefaultText(p)});
        // Video within MPEG is walked as section MPEG.Video with the kind Video. A list's items
        // are looked up by their class instead, while the section still carries the list's name.
        if (p.Kind == TConfigPropertyKind::Object)
            WalkConfigTable(section + "." + p.Name, p.Name, out);
        if (p.Kind == TConfigPropertyKind::Collection)
            WalkConfigTable(section + "." + p.Name, p.Collection->ItemClass, out);
    }
}

// The owned objects and item classes of the settings, by the name they are reached under.
void WalkConfigTable(const std::string& section, const std::string& kind,
                     std::vector<DocKey>& out) {
    // The kind selects the table and the section only labels the keys. A kind without a branch
    // fails the test, so a newly added object or item class cannot go unchecked.
    if (kind == "MPEG")
        WalkTable(MPEGConfigProperties(), section, out);
    else if (kind == "Video") {
        WalkTable(MPEGVideoConfigProperties(), section, out);
        // These values are not in the property table and need a walk of their own. Float defaults
        // print with six decimals, so 20 shows as 20.000000.
        for (const auto& d : MPEGVideoConfigDefinedValues()) {
            out.push_back(
                {section, d.Name,
                 d.Kind == TConfigDefinedKind::Binary ? "Binary (64 bytes)" : "Float",
                 d.Kind == TConfigDefinedKind::Float ? std::to_string(d.DefaultFloat) : ""});
        }
        // Read only means here that the reader still accepts the key but the writer does not
        // produce it. It has nothing to do with the settings whose names end in ReadOnly.
        for (const auto& l : MPEGVideoConfigLegacyProperties())
            out.push_back({section, l.Name, "Boolean (read only)", ""});
    } else if (kind == "Audio")
        WalkTable(MPEGAudioConfigProperties(), section, out);
    else if (kind == "System")
        WalkTable(MPEGSystemConfigProperties(), section, out);
    else if (kind == "WizardAutoChooseList")
        WalkTable(WizardAutoChooseListProperties(), section, out);
    else if (kind == "TMPEGConfig_WizardAutoChooseVideoSizeItem")
        WalkTable(WizardAutoChooseVideoSizeItemProperties(), section, out);
    else if (kind == "TMPEGConfig_WizardAutoChooseVideoGOPItem")
        WalkTable(WizardAutoChooseVideoGOPItemProperties(), section, out);
    else
        ADD_FAILURE() << "no property table for " << kind << " (" << section << ")";
}

// Judges by the stored value, since written properties come without a table. The different integer
// widths and string kinds are folded into one word each.
const char* ValueKind(const TStreamValue& v) {
    switch (v.Type) {
        case vaFalse:
        case vaTrue:
            return "Boolean";
        case vaIdent:
            return "Enumeration";
        case vaExtended:
        case vaSingle:
            return "Float";
        case vaBinary:
            return "Binary";
        case vaCollection:
            return "Collection";
        default:
            return v.IsInteger() ? "Integer" : v.IsString() ? "String" : "?";
    }
}

// Written properties: item lists get a section of their own, named by the list's key.
void WalkWritten(const std::vector<TStreamProperty>& props, const std::string& section,
                 std::vector<DocKey>& out, std::vector<std::string>& identifiers) {
    // Dotted names stay whole within their section; only a list opens a new one. Items that repeat
    // the same keys record them again, which merely repeats the check.
    for (const TStreamProperty& p : props) {
        // The default stays empty because a written value is the filled job's value, not the
        // default.
        out.push_back({section, p.Name, ValueKind(p.Value), ""});
        if (p.Value.Type == vaIdent) identifiers.push_back(p.Value.Text);
        if (p.Value.Type != vaCollection) continue;
        // A list at the top becomes, for instance, Job.SourceList. A list inside an item is met
        // under another section and is named by its own key alone.
        const std::string list = section == "Job" ? "Job." + p.Name : p.Name;
        for (const TStreamItem& item : p.Value.Items)
            WalkWritten(item.Properties, list, out, identifiers);
    }
}

// A job with every part that is written only when present.
void FillFullJob(TMPEGEncodeJob& job) {
    // The values themselves do not matter, only that they make the writer produce their keys. An
    // optional part added to the job needs a line here, or its key escapes the check.
    job.OutputFileName = "out.mpg";
    job.OutputConfig_AVI.OutputFileName = "out.avi";
    job.OutputConfig_Wave.OutputFileName = "out.wav";
    job.OutputConfig_Graphic.OutputFileName = "out0000.bmp";
    auto& v = job.SourceList[0].Video;
    v.SourceFileName = "in.avi";
    v.SourceRange.StartTime = 1.25L;
    v.SourceRange.SubRangeList = {{0.5L, 2.0L}};
    v.SourceRange.LastSourceFileName = "in.avi";
    auto& f = v.ForceIPict.Add();
    f.ForcePictType = false;
    f.IPStillImage = true;
    f.BitRate = 2000000;
    f.ForceQuantizeMatrix = true;
    // An item with default values is enough: the list is no longer empty, so the keys of its items
    // can be written.
    v.GhostReduction.Add();
    v.ColorCorrection.Customs.Items.emplace_back();
    auto& a = job.SourceList[0].Audio;
    a.SourceFileName = "in.wav";
    a.SourceRange.StartTime = 1.0L;
    a.SourceRange.SubRangeList = {{0.5L, 2.0L}};
    a.SourceRange.LastSourceFileName = "in.wav";
    a.Effect.Volume = 0.5L;
}

// Lets a filled job be made within one expression. As a temporary it is gone at the end of the
// statement, so nothing may keep a reference to it.
struct TFullJob {
    TFullJob() { FillFullJob(Job); }
    TMPEGEncodeJob Job;
};

// A missing file is not reported here. The stream then yields nothing and the text is empty, which
// the first test asserts against.
std::string ReadDoc() {
    std::ifstream in(std::string(VR_TEST_DATA_DIR) + "/../../docs/project-files.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text from the first heading that names `section` up to the next heading.
std::string SectionText(const std::string& doc, const std::string& section) {
    std::istringstream lines(doc);
    std::string line;
    std::string text;
    bool inside = false;
    while (std::getline(lines, line)) {
        // A line that starts with # counts as a heading of whatever level, so a subheading also
        // ends the section.
        const bool heading = !line.empty() && line[0] == '#';
        // Tested before the section is opened, otherwise its own heading would end it at once.
        if (heading && inside) break;
        // The backquotes make the match exact: a search for MPEG does not stop at a heading that
        // names MPEG.Video. One heading may name several sections.
        if (heading && line.find("`" + section + "`") != std::string::npos) inside = true;
        if (inside) text += line + "\n";
    }
    return text;
}

// Gathers keys from three sources: the settings tables, the properties written for a full job, and
// those written for a batch list. The identifiers come from the job's own properties only.
std::vector<DocKey> AllKeys(std::vector<std::string>& identifiers) {
    std::vector<DocKey> keys;
    WalkConfigTable("MPEG", "MPEG", keys);
    std::vector<TStreamProperty> written;
    WriteEncodeJobProperties(TFullJob().Job, "", written);
    std::vector<TStreamProperty> project;
    // Settings keys are dropped because the table walk above has them already, including strings
    // that are not written while empty.
    for (TStreamProperty& p : written)
        if (p.Name.rfind("MPEG.", 0) != 0) project.push_back(std::move(p));
    WalkWritten(project, "Job", keys, identifiers);
    TBatchEncodeList batch;
    batch.Add().SetJob(TFullJob().Job);
    batch.Items(0).InformationText = "done";
    // The root's properties go under the list's class name and those of its items under the
    // property that holds them. Item keys that start with Job. are left out, as the project walk
    // covers them.
    for (const TStreamProperty& root : batch.ToStreamObject().Properties) {
        keys.push_back(
            {std::string(kBatchEncodeListClassName), root.Name, ValueKind(root.Value), ""});
        for (const TStreamItem& item : root.Value.Items)
            for (const TStreamProperty& p : item.Properties)
                if (p.Name.rfind("Job.", 0) != 0)
                    keys.push_back({root.Name, p.Name, ValueKind(p.Value), ""});
    }
    return keys;
}

TEST(ProjectFilesDoc, EveryKeyTheReadersTakeIsDocumentedInItsSection) {
    std::vector<std::string> identifiers;
    const std::vector<DocKey> keys = AllKeys(identifiers);
    // Only the presence of the variable counts, so setting it to 0 prints the keys as well.
    if (std::getenv("VR_DUMP_PROJECT_KEYS") != nullptr) {
        for (const DocKey& k : keys)
            std::cout << k.Section << '\t' << k.Name << '\t' << k.Kind << '\t' << k.Default << '\n';
        TMPEGEncodeJob defaults;
        TMemoryStream text;
        // A default job follows the table as text, showing which keys are written without any
        // optional part.
        SaveEncodeJobToStream(defaults, text, true);
        std::cout << std::string(static_cast<const char*>(text.Memory()),
                                 static_cast<size_t>(text.Size()));
        // Skipped rather than passed, because nothing was checked.
        GTEST_SKIP() << "keys printed";
    }
    const std::string doc = ReadDoc();
    ASSERT_FALSE(doc.empty()) << "docs/project-files.md is missing";
    // A floor, not the exact number: it stops a walk that finds few or no keys from passing
    // without checking much.
    ASSERT_GT(keys.size(), 150u);
    for (const DocKey& k : keys) {
        const std::string& section = k.Section;
        const std::string text = SectionText(doc, section);
        EXPECT_FALSE(text.empty()) << "no section naming `" << section << "`";
        // One failure about the section is enough for this key; searching an empty text would only
        // add a second.
        if (text.empty()) continue;
        // Searched with its backquotes, so a mention of Width_ReadOnly does not pass for Width.
        EXPECT_NE(text.find("`" + k.Name + "`"), std::string::npos)
            << "`" << k.Name << "` (" << k.Kind << ") is not in the section of `" << section << "`";
    }
    // Identifiers may stand anywhere in the document, since several keys can share one
    // enumeration.
    for (const std::string& id : identifiers)
        EXPECT_NE(doc.find("`" + id + "`"), std::string::npos) << id << " is not documented";
}

TEST(ProjectFilesDoc, EveryStoredEnumerationIdentifierIsDocumented) {
    const std::string doc = ReadDoc();
    // The enumerations are listed by hand, so a new stored one has to be added here to be checked.
    for (const TConfigEnumType* e :
         {&kOutputStreamTypeEnum, &kTargetMediaTypeEnum, &kVideoStreamTypeEnum,
          &kVideoEncodeModeEnum, &kRateControlModeEnum, &kMultipassVBRAlgorithmEnum,
          &kMotionSearchSpeedEnum, &kAudioStreamTypeEnum, &kSystemStreamTypeEnum}) {
        for (const char* name : e->Names)
            EXPECT_NE(doc.find(std::string("`") + name + "`"), std::string::npos)
                << e->TypeName << " " << name << " is not documented";
    }
}

// The keys listed are the keys the readers take: a documented key that a reader skipped would
// be as wrong as one left out.
TEST(ProjectFilesDoc, TheReadersTakeTheListedKeys) {
    std::vector<DocKey> settings;
    WalkConfigTable("MPEG", "MPEG", settings);
    // Starts from fresh settings for each question, so no answer depends on a key read earlier.
    const auto ask = [](const std::string& name, const TStreamValue& value) {
        TMPEGConfig config;
        return ReadMPEGConfigProperty(config, name, value);
    };
    // Generic because the four tables describe different classes. Names are given without the
    // leading MPEG., which is why the first prefix is empty.
    const auto walk = [&](auto table, const std::string& prefix) {
        for (const auto& p : table) {
            if (p.Kind == TConfigPropertyKind::Object || p.Kind == TConfigPropertyKind::Collection)
                continue;
            EXPECT_TRUE(ask(prefix + p.Name, SampleValue(p))) << prefix << p.Name;
        }
    };
    walk(MPEGConfigProperties(), "");
    walk(MPEGVideoConfigProperties(), "Video.");
    walk(MPEGAudioConfigProperties(), "Audio.");
    walk(MPEGSystemConfigProperties(), "System.");
    std::vector<TStreamProperty> written;
    WriteEncodeJobProperties(TFullJob().Job, "", written);
    // Here the settings keys stay in: whatever the writer produces for a full job, the reader must
    // accept, one property at a time on a fresh job.
    for (const TStreamProperty& p : written) {
        TMPEGEncodeJob job;
        EXPECT_TRUE(ReadEncodeJobProperty(job, p.Name, p.Value)) << p.Name;
    }
    // The counter-check: a reader that answered true to any name would pass everything above.
    EXPECT_FALSE(ask("Video.NoSuchKey", TStreamValue::Integer(1)));
}

}  // namespace
