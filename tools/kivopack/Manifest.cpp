/*
 * Turns a manifest into the finished bytes of every archive member, held in memory. ReadManifest
 * opens the manifest as a Table, walks its sections, finds each source, lets the routine for the
 * section's Kind build the bytes and passes them through Pack. A Table has one open section at a
 * time, and key and index lookups read from it, so OpenSection must come before the Read functions
 * that take a Table. Text enters as UTF-8, is handled in the Japanese code page, and is turned
 * back into UTF-8 for paths and messages.
 */
#include "tools/kivopack/Manifest.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/base/archive/ZContainer.h"
#include "engine/base/table/IdxRead.h"
#include "engine/base/table/IndexAnalyzer.h"
#include "tools/kivopack/ObjectLayouts.h"
#include "tools/kivopack/PictureLayouts.h"
#include "tools/kivopack/PngImage.h"
#include "tools/kivopack/TextCodes.h"

namespace kivopack {
namespace {

namespace fs = std::filesystem;

// Copies by pointer and size, so zero bytes inside the data survive and the string outlives the
// buffer.
std::string FromMem(const CMem& m) {
    return std::string(static_cast<const char*>(m.GetPtr()), m.GetSize());
}

// A table read from a UTF-8 file; syntax errors are reported in UTF-8 with the file's name.
struct Table {
    // Compiles the text in memory and opens the result, so a manifest or description needs no
    // separate compile step. Conversion happens outside the try block: its errors pass through as
    // they are, while the compiler's messages, which quote code page text, are converted and given
    // the path.
    explicit Table(const std::string& file) : path(file) {
        const std::string text = Utf8ToCp932(ReadWholeFile(path), path);
        try {
            CMem compiled;
            FundaraImpl::CompileIndexTable(text.data(), static_cast<unsigned>(text.size()),
                                           compiled);
            reader.Open(compiled);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ": " + Cp932ToUtf8(e.what(), path));
        }
    }
    // Null when the open section lacks the key; Text and Number rely on that to choose their
    // fallback.
    const char* Get(const char* key) const { return reader.GetStrFromKey(key); }
    std::string Text(const char* key, const std::string& fallback = {}) const {
        const char* v = Get(key);
        return v ? v : fallback;
    }
    long long Number(const char* key, long long fallback) const {
        const char* v = Get(key);
        // The string lookup comes first because it tells a missing key from one whose value is 0.
        return v ? reader.GetIntFromKey(key) : fallback;
    }
    std::string path;
    CIdxRead reader;
};

// Tries the folder of the referring file first, then the search folders in the order given, and
// takes the first regular file, so a file beside the manifest hides one of the same name
// elsewhere. An absolute source name replaces the folder in each candidate. A directory does not
// count as a match.
std::string FindSource(const std::string& source, const fs::path& beside,
                       const std::vector<std::string>& folders) {
    const std::string utf8 = Cp932ToUtf8(source, "source name");
    std::vector<fs::path> candidates{beside / utf8};
    for (const std::string& folder : folders) candidates.push_back(fs::path(folder) / utf8);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p)) return p.string();
    throw std::runtime_error("source '" + utf8 + "' not found");
}

// Takes the keys from whichever section is open: the member's own section in ReadManifest, [Frame]
// in an animation description.
PictureHeader ReadPictureHeader(const Table& t, const std::string& defaultTag) {
    PictureHeader h;
    h.tag = t.Text("Tag", defaultTag);
    // Tags fill exactly four bytes: "T32" becomes "T32 ", which is the spelling the layout makers
    // compare with, and a longer value is cut.
    h.tag.resize(4, ' ');
    h.flags = static_cast<uint32_t>(t.Number("Flags", 0));
    h.priority = static_cast<uint32_t>(t.Number("Priority", 0));
    h.originX = static_cast<int32_t>(t.Number("OriginX", 0));
    h.originY = static_cast<int32_t>(t.Number("OriginY", 0));
    h.placement = static_cast<uint32_t>(t.Number("Placement", 0));
    h.pieceSize = static_cast<uint32_t>(t.Number("PieceSize", 256));
    // Only MakeTbmImage looks at this; texture pictures take their pixel format from the tag.
    h.bits = static_cast<uint32_t>(t.Number("Bits", 24));
    return h;
}

// Builds an animation from its description file: header, shared frame header, pictures, then
// sequences. Each stage opens its own section, so its keys must be read before the next
// OpenSection call.
std::string MakeAnimationMember(const std::string& descriptionPath,
                                const std::vector<std::string>& folders) {
    Table t(descriptionPath);
    // PNG names are resolved from the description's folder, which may differ from the manifest's.
    const fs::path beside = fs::path(descriptionPath).parent_path();
    if (!t.reader.OpenSection("Animation"))
        throw std::runtime_error(descriptionPath + ": no [Animation] section");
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
    // [Frame] is optional; without it the pictures keep the header defaults and get only the tag.
    if (t.reader.OpenSection("Frame"))
        frame = ReadPictureHeader(t, "T8aB");
    else
        frame.tag = "T8aB";
    std::vector<std::string> pictures;
    if (!t.reader.OpenSection("Pictures"))
        throw std::runtime_error(descriptionPath + ": no [Pictures] section");
    for (int i = 0;; ++i) {
        const char* png = t.reader.GetStrFromIdx(i);
        // The first index without an entry ends the list, so entries after a gap are not read.
        if (!png) break;
        // Each PNG becomes a complete texture picture with its own header, and all of them share
        // the settings in frame.
        pictures.push_back(MakeTexPicture(ReadPng(FindSource(png, beside, folders)), frame));
    }
    std::vector<std::vector<AnimationStep>> sequences;
    // Sections are tried from Sequence0 upwards until one is missing. With Sequence0 and Sequence2
    // present, only Sequence0 is read.
    for (int s = 0; t.reader.OpenSection(("Sequence" + std::to_string(s)).c_str()); ++s) {
        std::vector<AnimationStep> steps;
        for (int i = 0;; ++i) {
            const char* step = t.reader.GetStrFromIdx(i);
            if (!step) break;
            unsigned picture = 0;
            int duration = 0;
            // Both numbers must be there: "3 100" shows picture 3 for 100 ms. Whether picture 3
            // exists is checked later, in MakeAnimation, which knows the count.
            if (std::sscanf(step, "%u %d", &picture, &duration) != 2)
                throw std::runtime_error(descriptionPath + ": a step is \"picture durationMs\"");
            steps.push_back({picture, duration});
        }
        sequences.push_back(std::move(steps));
    }
    return MakeAnimation(h, pictures, sequences);
}

// Whitespace-separated numbers, each in base 10 or (after 0x) base 16.
std::vector<long long> Numbers(const std::string& text, const std::string& what) {
    std::vector<long long> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t,", at);
        if (start == std::string::npos) break;
        // The token runs from start up to the next separator or the end of the text; at then moves
        // to that end, so each pass consumes at least one character.
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string::npos) end = text.size();
        try {
            out.push_back(std::stoll(text.substr(start, end - start), nullptr, 0));
        } catch (const std::exception&) {
            throw std::runtime_error(what + ": '" + text + "' is not a list of numbers");
        }
        at = end;
    }
    return out;
}

PrimitiveFile ReadPrimitive(const Table& t, const std::string& what) {
    PrimitiveFile f;
    f.tag = t.Text("Tag", "PRMB");
    f.tag.resize(4, ' ');
    f.flags = static_cast<uint32_t>(t.Number("Flags", 0));
    f.priority = static_cast<uint32_t>(t.Number("Priority", 0));
    // Colour is read as text through Numbers, whose 64-bit values hold 0xFFFFFFFF before the cast
    // to 32 bits.
    f.colour = static_cast<uint32_t>(Numbers(t.Text("Colour", "0xFFFFFFFF"), what).at(0));
    f.type = static_cast<uint32_t>(t.Number("Type", 2));
    f.placement = static_cast<uint32_t>(t.Number("Placement", 0));
    const auto rect = Numbers(t.Text("Rect", "0 0 0 0"), what);
    if (rect.size() != 4) throw std::runtime_error(what + ": Rect is \"left top right bottom\"");
    for (int i = 0; i < 4; ++i) f.rect[i] = static_cast<int32_t>(rect[i]);
    // A missing Vertices key gives an empty list here; MakePrimitive refuses that, and an odd
    // count too.
    for (long long v : Numbers(t.Text("Vertices"), what)) f.xy.push_back(static_cast<int32_t>(v));
    return f;
}

ScrollBarFile ReadScrollBar(const Table& t) {
    ScrollBarFile f;
    f.flags = static_cast<uint32_t>(t.Number("Flags", 0));
    f.notifyId = static_cast<uint32_t>(t.Number("NotifyID", 0));
    f.lowerId = static_cast<uint32_t>(t.Number("LowerID", 0));
    f.upperId = static_cast<uint32_t>(t.Number("UpperID", 0));
    f.placement = static_cast<uint32_t>(t.Number("Placement", 0));
    f.x = static_cast<int32_t>(t.Number("X", 0));
    f.y = static_cast<int32_t>(t.Number("Y", 0));
    // The order of the keys is the order in which MakeScrollBar writes the names. A missing key
    // leaves an empty name, which MakeScrollBar rejects.
    const char* keys[4] = {"Track", "Lower", "Upper", "Thumb"};
    for (int i = 0; i < 4; ++i) f.parts[i] = t.Text(keys[i]);
    return f;
}

// Reads a button set from its own description file. The element pictures are only named, not
// opened, so no search folders are needed.
ButtonSetFile ReadButtonSet(const std::string& descriptionPath) {
    Table t(descriptionPath);
    if (!t.reader.OpenSection("ButtonSet"))
        throw std::runtime_error(descriptionPath + ": no [ButtonSet] section");
    ButtonSetFile f;
    f.frameRate = static_cast<uint32_t>(t.Number("FrameRate", 30));
    f.exclusive = t.Number("Exclusive", 0) != 0;
    f.loopLength = static_cast<uint32_t>(t.Number("LoopLength", 0));
    f.waitFrame = static_cast<uint32_t>(t.Number("Wait", 0));
    f.lastFrame = static_cast<uint32_t>(t.Number("LastFrame", 0));
    // Elements are numbered without gaps from 0, and an element's position in the list is the
    // index that the Layer of later elements refers to.
    for (int e = 0; t.reader.OpenSection(("Element" + std::to_string(e)).c_str()); ++e) {
        ButtonSetElement element;
        element.file = t.Text("File");
        element.layer = static_cast<int32_t>(t.Number("Layer", -1));
        element.flags = static_cast<uint32_t>(t.Number("Flags", 0));
        element.buttonId = static_cast<int32_t>(t.Number("ButtonID", -1));
        element.pivotX = static_cast<int32_t>(t.Number("PivotX", 0));
        element.pivotY = static_cast<int32_t>(t.Number("PivotY", 0));
        // Keyframes are the indexed entries of the same section that holds the element's keys. An
        // element without any is kept with an empty track.
        for (int k = 0;; ++k) {
            const char* line = t.reader.GetStrFromIdx(k);
            if (!line) break;
            const auto v = Numbers(line, descriptionPath);
            // All ten numbers are required, for example "0 0xFFFFFFFF 0 0 0 100 100 -1 10 20" for
            // frame 0 at x 10, y 20. The assignments below depend on this order.
            if (v.size() != 10)
                throw std::runtime_error(
                    descriptionPath +
                    ": a key is \"frame colour yaw pitch roll scaleX scaleY event x y\"");
            ButtonSetKey key;
            key.frame = static_cast<int32_t>(v[0]);
            key.colour = static_cast<uint32_t>(v[1]);
            key.yaw = static_cast<int32_t>(v[2]);
            key.pitch = static_cast<int32_t>(v[3]);
            key.roll = static_cast<int32_t>(v[4]);
            key.scaleX = static_cast<int32_t>(v[5]);
            key.scaleY = static_cast<int32_t>(v[6]);
            key.event = static_cast<int32_t>(v[7]);
            key.x = static_cast<int32_t>(v[8]);
            key.y = static_cast<int32_t>(v[9]);
            element.keys.push_back(key);
        }
        f.elements.push_back(std::move(element));
    }
    return f;
}

// Returns the bytes to store. An empty how leaves them unchanged, and any value other than Z0 or
// Z0F throws, which lets ReadManifest treat every non-empty Pack as compressed.
std::string Pack(const std::string& plain, const std::string& how, const std::string& member) {
    if (how.empty()) return plain;
    if (how == "Z0") {
        CMem out;
        if (ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()), out, 9) != 0)
            throw std::runtime_error(member + ": compression failed");
        return FromMem(out);
    }
    if (how == "Z0F") {
        // The file writer needs real files. The process ID keeps runs at the same time apart, and
        // members are packed one after another, so one pair of names serves them all.
        const fs::path temp =
            fs::temp_directory_path() / ("kivopack-" + std::to_string(::getpid()));
        WriteWholeFile(temp.string() + ".in", plain);
        const int result =
            ZCompFn2Fn((temp.string() + ".in").c_str(), (temp.string() + ".z0").c_str(), 9);
        // The output is read only on success, and both files are removed before the result is
        // tested, so a failed compression also cleans up.
        std::string packed = result == 0 ? ReadWholeFile(temp.string() + ".z0") : std::string();
        fs::remove(temp.string() + ".in");
        fs::remove(temp.string() + ".z0");
        if (result != 0) throw std::runtime_error(member + ": compression failed");
        return packed;
    }
    throw std::runtime_error(member + ": Pack is Z0 or Z0F");
}

}  // namespace

// Serves two purposes in ReadManifest: its result is the member for Kind=compiled, while for
// Kind=table it is dropped and only the exception for a syntax error matters.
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

// Builds the members in section order; WriteArchive sorts them later. The first fault throws, so
// no partial plan is returned.
BuildPlan ReadManifest(const std::string& manifestPath, const std::vector<std::string>& folders) {
    Table t(manifestPath);
    const fs::path beside = fs::path(manifestPath).parent_path();
    BuildPlan plan;
    if (!t.reader.OpenSection("Archive"))
        throw std::runtime_error(manifestPath + ": no [Archive] section");
    plan.archiveName = t.Text("Name");
    if (plan.archiveName.empty())
        throw std::runtime_error(manifestPath + ": [Archive] has no Name");
    plan.partLimit = static_cast<uint64_t>(t.Number("PartLimit", 0));

    // EnumSections gives null after the last section, which ends the loop.
    for (unsigned s = 0; const char* section = t.reader.EnumSections(s); ++s) {
        const std::string name = section;
        if (name == "Archive") continue;
        // Makes this section the open one, so that the lookups below, and those in the Read
        // functions given t, see its keys.
        t.reader.OpenSection(section);
        // Messages show the name in UTF-8, while the member keeps its code page bytes, since those
        // are what gets hashed.
        const std::string what = manifestPath + " [" + Cp932ToUtf8(name, manifestPath) + "]";
        const std::string kind = t.Text("Kind", "file");
        // Primitives and scroll bars are described by the manifest section alone.
        const bool described = kind == "primitive" || kind == "scrollbar";
        // Runs before the Kind is known to be valid, so a section with both a bad Kind and a
        // missing source reports the source.
        const std::string source =
            described ? std::string() : FindSource(t.Text("Source"), beside, folders);
        std::string bytes;
        if (kind == "primitive")
            bytes = MakePrimitive(ReadPrimitive(t, what));
        else if (kind == "scrollbar")
            bytes = MakeScrollBar(ReadScrollBar(t));
        else if (kind == "buttonset")
            bytes = MakeButtonSet(ReadButtonSet(source));
        else if (kind == "file")
            bytes = ReadWholeFile(source);
        else if (kind == "text")
            bytes = Utf8ToCp932(ReadWholeFile(source), source);
        else if (kind == "table") {
            bytes = Utf8ToCp932(ReadWholeFile(source), source);
            CompileTextTable(ReadWholeFile(source), source);  // refuse a table with a syntax error
        } else if (kind == "compiled")
            bytes = CompileTextTable(ReadWholeFile(source), source);
        else if (kind == "picture")
            bytes = MakeTexPicture(ReadPng(source), ReadPictureHeader(t, "T8aB"));
        else if (kind == "image")
            bytes = MakeTbmImage(ReadPng(source), ReadPictureHeader(t, "TBMB"));
        else if (kind == "animation")
            bytes = MakeAnimationMember(source, folders);
        else
            throw std::runtime_error(what + ": unknown Kind '" + kind + "'");
        const std::string pack = t.Text("Pack");
        // The flag comes from Pack being present, not from inspecting the bytes, and it becomes
        // "Z0" or "plain" in the listing.
        plan.members.push_back({name, Pack(bytes, pack, what), !pack.empty()});
    }
    return plan;
}

}  // namespace kivopack
