#include "tools/kivopack/Manifest.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/base/archive/ZContainer.h"
#include "engine/base/table/IdxRead.h"
#include "engine/base/table/IndexAnalyzer.h"
#include "tools/kivopack/PictureLayouts.h"
#include "tools/kivopack/PngImage.h"
#include "tools/kivopack/TextCodes.h"

namespace kivopack {
namespace {

namespace fs = std::filesystem;

std::string FromMem(const CMem& m) { return std::string(static_cast<const char*>(m.GetPtr()), m.GetSize()); }

// A table read from a UTF-8 file; syntax errors are reported in UTF-8 with the file's name.
struct Table {
    explicit Table(const std::string& file) : path(file) {
        const std::string text = Utf8ToCp932(ReadWholeFile(path), path);
        try {
            CMem compiled;
            FundaraImpl::CompileIndexTable(text.data(), static_cast<unsigned>(text.size()), compiled);
            reader.Open(compiled);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ": " + Cp932ToUtf8(e.what(), path));
        }
    }
    const char* Get(const char* key) const { return reader.GetStrFromKey(key); }
    std::string Text(const char* key, const std::string& fallback = {}) const {
        const char* v = Get(key);
        return v ? v : fallback;
    }
    long long Number(const char* key, long long fallback) const {
        const char* v = Get(key);
        return v ? reader.GetIntFromKey(key) : fallback;
    }
    std::string path;
    CIdxRead reader;
};

std::string FindSource(const std::string& source, const fs::path& beside, const std::vector<std::string>& folders) {
    const std::string utf8 = Cp932ToUtf8(source, "source name");
    std::vector<fs::path> candidates{beside / utf8};
    for (const std::string& folder : folders) candidates.push_back(fs::path(folder) / utf8);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p)) return p.string();
    throw std::runtime_error("source '" + utf8 + "' not found");
}

PictureHeader ReadPictureHeader(const Table& t, const std::string& defaultTag) {
    PictureHeader h;
    h.tag = t.Text("Tag", defaultTag);
    h.tag.resize(4, ' ');
    h.flags = static_cast<uint32_t>(t.Number("Flags", 0));
    h.priority = static_cast<uint32_t>(t.Number("Priority", 0));
    h.originX = static_cast<int32_t>(t.Number("OriginX", 0));
    h.originY = static_cast<int32_t>(t.Number("OriginY", 0));
    h.placement = static_cast<uint32_t>(t.Number("Placement", 0));
    h.pieceSize = static_cast<uint32_t>(t.Number("PieceSize", 256));
    h.bits = static_cast<uint32_t>(t.Number("Bits", 24));
    return h;
}

std::string MakeAnimationMember(const std::string& descriptionPath, const std::vector<std::string>& folders) {
    Table t(descriptionPath);
    const fs::path beside = fs::path(descriptionPath).parent_path();
    if (!t.reader.OpenSection("Animation")) throw std::runtime_error(descriptionPath + ": no [Animation] section");
    AnimationHeader h;
    h.tag = t.Text("Tag", "TANB");
    h.tag.resize(4, ' ');
    h.flags = static_cast<uint32_t>(t.Number("Flags", 0));
    h.priority = static_cast<uint32_t>(t.Number("Priority", 0));
    h.originX = static_cast<int32_t>(t.Number("OriginX", 0));
    h.originY = static_cast<int32_t>(t.Number("OriginY", 0));
    h.placement = static_cast<uint32_t>(t.Number("Placement", 0));
    h.initialSequence = static_cast<uint32_t>(t.Number("Initial", 0));

    PictureHeader frame;
    if (t.reader.OpenSection("Frame")) frame = ReadPictureHeader(t, "T8aB");
    else frame.tag = "T8aB";
    std::vector<std::string> pictures;
    if (!t.reader.OpenSection("Pictures")) throw std::runtime_error(descriptionPath + ": no [Pictures] section");
    for (int i = 0;; ++i) {
        const char* png = t.reader.GetStrFromIdx(i);
        if (!png) break;
        pictures.push_back(MakeTexPicture(ReadPng(FindSource(png, beside, folders)), frame));
    }
    std::vector<std::vector<AnimationStep>> sequences;
    for (int s = 0; t.reader.OpenSection(("Sequence" + std::to_string(s)).c_str()); ++s) {
        std::vector<AnimationStep> steps;
        for (int i = 0;; ++i) {
            const char* step = t.reader.GetStrFromIdx(i);
            if (!step) break;
            unsigned picture = 0;
            int duration = 0;
            if (std::sscanf(step, "%u %d", &picture, &duration) != 2)
                throw std::runtime_error(descriptionPath + ": a step is \"picture durationMs\"");
            steps.push_back({picture, duration});
        }
        sequences.push_back(std::move(steps));
    }
    return MakeAnimation(h, pictures, sequences);
}

std::string Pack(const std::string& plain, const std::string& how, const std::string& member) {
    if (how.empty()) return plain;
    if (how == "Z0") {
        CMem out;
        if (ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), out, 9) != 0)
            throw std::runtime_error(member + ": compression failed");
        return FromMem(out);
    }
    if (how == "Z0F") {
        const fs::path temp = fs::temp_directory_path() / ("kivopack-" + std::to_string(::getpid()));
        WriteWholeFile(temp.string() + ".in", plain);
        const int result = ZCompFn2Fn((temp.string() + ".in").c_str(), (temp.string() + ".z0").c_str(), 9);
        std::string packed = result == 0 ? ReadWholeFile(temp.string() + ".z0") : std::string();
        fs::remove(temp.string() + ".in");
        fs::remove(temp.string() + ".z0");
        if (result != 0) throw std::runtime_error(member + ": compression failed");
        return packed;
    }
    throw std::runtime_error(member + ": Pack is Z0 or Z0F");
}

}  // namespace

std::string CompileTextTable(const std::string& utf8Text, const std::string& what) {
    const std::string text = Utf8ToCp932(utf8Text, what);
    CMem out;
    try {
        FundaraImpl::CompileIndexTable(text.data(), static_cast<unsigned>(text.size()), out);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(what + ": " + Cp932ToUtf8(e.what(), what));
    }
    return FromMem(out);
}

BuildPlan ReadManifest(const std::string& manifestPath, const std::vector<std::string>& folders) {
    Table t(manifestPath);
    const fs::path beside = fs::path(manifestPath).parent_path();
    BuildPlan plan;
    if (!t.reader.OpenSection("Archive")) throw std::runtime_error(manifestPath + ": no [Archive] section");
    plan.archiveName = t.Text("Name");
    if (plan.archiveName.empty()) throw std::runtime_error(manifestPath + ": [Archive] has no Name");
    plan.partLimit = static_cast<uint64_t>(t.Number("PartLimit", 0));

    for (unsigned s = 0; const char* section = t.reader.EnumSections(s); ++s) {
        const std::string name = section;
        if (name == "Archive") continue;
        t.reader.OpenSection(section);
        const std::string what = manifestPath + " [" + Cp932ToUtf8(name, manifestPath) + "]";
        const std::string source = FindSource(t.Text("Source"), beside, folders);
        const std::string kind = t.Text("Kind", "file");
        std::string bytes;
        if (kind == "file") bytes = ReadWholeFile(source);
        else if (kind == "text") bytes = Utf8ToCp932(ReadWholeFile(source), source);
        else if (kind == "table") {
            bytes = Utf8ToCp932(ReadWholeFile(source), source);
            CompileTextTable(ReadWholeFile(source), source);  // refuse a table with a syntax error
        } else if (kind == "compiled") bytes = CompileTextTable(ReadWholeFile(source), source);
        else if (kind == "picture") bytes = MakeTexPicture(ReadPng(source), ReadPictureHeader(t, "T8aB"));
        else if (kind == "image") bytes = MakeTbmImage(ReadPng(source), ReadPictureHeader(t, "TBMB"));
        else if (kind == "animation") bytes = MakeAnimationMember(source, folders);
        else throw std::runtime_error(what + ": unknown Kind '" + kind + "'");
        const std::string pack = t.Text("Pack");
        plan.members.push_back({name, Pack(bytes, pack, what), !pack.empty()});
    }
    return plan;
}

}  // namespace kivopack
