// kivopack: builds, lists and reads the game family's packed archives, compiles index tables
// and scrambles movie heads.
//
//   kivopack build MANIFEST -o OUTDIR [-I FOLDER]...
//   kivopack list ARCHIVE
//   kivopack get ARCHIVE+MEMBER OUT [ARCHIVE+MEMBER OUT]... [--raw]
//   kivopack compile TABLE OUT [--cp932]
//   kivopack scramble FILE
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/IpfRead.h"
#include "engine/base/table/IndexAnalyzer.h"
#include "engine/graphics2d/movie/MovieKeystream.h"
#include "tools/kivopack/ArchiveWriter.h"
#include "tools/kivopack/Manifest.h"
#include "tools/kivopack/TextCodes.h"

namespace {

namespace fs = std::filesystem;
using namespace kivopack;

// Returns 2 so that callers can pass it on as the exit status, distinct from the 1 used for failed
// work.
int Usage() {
    std::fputs(
        "usage: kivopack build MANIFEST -o OUTDIR [-I FOLDER]...\n"
        "       kivopack list ARCHIVE\n"
        "       kivopack get ARCHIVE+MEMBER OUT [ARCHIVE+MEMBER OUT]... [--raw]\n"
        "       kivopack compile TABLE OUT [--cp932]\n"
        "       kivopack scramble FILE\n",
        stderr);
    return 2;
}

int Build(const std::vector<std::string>& args) {
    std::string manifest, outDir;
    std::vector<std::string> folders;
    // Options may stand before or after the manifest, and folders keep their command-line order. A
    // second free argument is a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == "-I" && i + 1 < args.size())
            folders.push_back(args[++i]);
        else if (manifest.empty())
            manifest = args[i];
        else
            return Usage();
    }
    if (manifest.empty() || outDir.empty()) return Usage();
    BuildPlan plan = ReadManifest(manifest, folders);
    fs::create_directories(outDir);
    // The members are moved out of the plan, which is not used again after this call.
    WriteArchive((fs::path(outDir) / (plan.archiveName + ".pak")).string(), std::move(plan.members),
                 plan.partLimit);
    return 0;
}

// The index entries, read through the protected enumeration of the reader.
class IndexLister : public CIpfRead {
  public:
    using CIpfRead::CIpfRead;
    using CIpfRead::EnumEntry;
    using CIpfRead::GetNumFileEntry;
};

// Prints one line per index entry. The reader supplies id, location and size; the name comes from
// the optional .lst file, and the Z0 mark from the first two bytes of the entry's data in its part
// file.
int List(const std::string& archive) {
    IndexLister reader;
    if (!reader.OpenIPF(archive.c_str())) {
        std::fprintf(stderr, "%s: cannot read the archive index (0x%08X)\n", archive.c_str(),
                     reader.GetLastError());
        return 1;
    }
    // Names come from the listing beside the archive when there is one.
    std::map<uint32_t, std::string> names;
    if (fs::exists(archive + ".lst")) {
        std::istringstream listing(ReadWholeFile(archive + ".lst"));
        std::string line;
        while (std::getline(listing, line)) {
            unsigned id;
            int nameAt = 0;
            // sscanf does not count %n, so the return value only proves that the id was read.
            // nameAt stays 0 unless every skipped field matched, which makes it the real test. For
            // "1A 0 0 10 x name.txt" it becomes 12, and the rest of the line from there, spaces
            // included, is the name.
            if (std::sscanf(line.c_str(), "%x %*u %*u %*u %*s %n", &id, &nameAt) >= 1 && nameAt > 0)
                names[id] = line.substr(static_cast<std::size_t>(nameAt));
        }
    }
    // Part files share the archive's name without its extension: for data.pak, part 2 is data.p02.
    const std::string stem = archive.substr(0, archive.find_last_of('.'));
    for (unsigned i = 0; i < reader.GetNumFileEntry(); ++i) {
        const FundaraImpl::tagFileEntry* e = reader.EnumEntry(i);
        // The top four bits of the location hold the part and the low 28 bits the offset, so
        // 0x20000100 is part 2, offset 0x100. Parts therefore end at 15, and the suffix fits its
        // buffer.
        const unsigned part = e->location >> 28;
        const uint32_t offset = e->location & 0x0FFFFFFF;
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02u", part);
        bool z0 = false;
        if (std::FILE* f = std::fopen((stem + suffix).c_str(), "rb")) {
            char tag[2] = {};
            // The size test comes first so that an entry shorter than two bytes is not judged by
            // bytes beyond its end. If the part file cannot be opened or read, the mark stays
            // false and the entry is still listed.
            z0 = e->size >= 2 && std::fseek(f, offset, SEEK_SET) == 0 &&
                 std::fread(tag, 1, 2, f) == 2 && tag[0] == 'Z' && tag[1] == '0';
            std::fclose(f);
        }
        std::fputs(
            ListingLine(e->id, part, offset, e->size, z0, names.count(e->id) ? names[e->id] : "?")
                .c_str(),
            stdout);
    }
    return 0;
}

// Writes one member to a file and returns nonzero on failure. The raw way splits the name at the
// first plus sign and takes the bytes from a reader opened on that archive; the other way loads
// through the installed IPF procedures.
int Get(const std::string& name, const std::string& out, bool raw) {
    CMem data;
    if (raw) {
        const std::size_t plus = name.find('+');
        if (plus == std::string::npos) return Usage();
        CIpfRead reader(name.substr(0, plus).c_str());
        FundaraImpl::tagInternalFile* h = reader.OpenInternalFile(name.c_str() + plus + 1);
        int size = 0;
        const void* bytes = h ? reader.LockInternalFile(h, &size) : nullptr;
        // A null pointer with size 0 is accepted as an empty member, provided the reader reports
        // no error.
        if (!h || (!bytes && size != 0) || reader.GetLastError() != 0) {
            std::fprintf(stderr, "%s: cannot read the member (0x%08X)\n", name.c_str(),
                         reader.GetLastError());
            return 1;
        }
        WriteWholeFile(
            out, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
        return 0;
    }
    InstallIPFProc();
    // Takes the whole ARCHIVE+MEMBER name, unlike the raw way above, which splits it first.
    const uint32_t code = LoadToCMem(name.c_str(), &data);
    if (code != 0) {
        std::fprintf(stderr, "%s: cannot load (0x%08X)\n", name.c_str(), code);
        UnInstallIPFProc();
        return 1;
    }
    WriteWholeFile(out, std::string(static_cast<const char*>(data.GetPtr()), data.GetSize()));
    data.Free();
    UnInstallIPFProc();
    return 0;
}

// Both ways compile fully in memory before the output is opened, so a table that fails to compile
// leaves an existing output file untouched.
int Compile(const std::string& table, const std::string& out, bool cp932) {
    const std::string source = ReadWholeFile(table);
    if (cp932) {
        CMem compiled;
        // Caught here rather than in main so that the message starts with the table's path instead
        // of the program's name.
        try {
            FundaraImpl::CompileIndexTable(source.data(), static_cast<unsigned>(source.size()),
                                           compiled);
        } catch (const std::runtime_error& e) {
            // The table's own text, byte for byte, as the library reports it.
            std::fprintf(stderr, "%s: %s\n", table.c_str(), e.what());
            return 1;
        }
        WriteWholeFile(
            out, std::string(static_cast<const char*>(compiled.GetPtr()), compiled.GetSize()));
        return 0;
    }
    WriteWholeFile(out, CompileTextTable(source, table));
    return 0;
}

// Applies the keystream for the ID made from the path to the bytes in memory, then writes only the
// head back over the same file.
int Scramble(const std::string& path) {
    std::string bytes = ReadWholeFile(path);
    movie::ApplyMovieKeystream(MakeFileID(path.c_str()),
                               reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    // Mode r+b opens without truncating, so everything after the head stays as it is on disk. A
    // file shorter than the head limit is written back at its own length.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    const std::size_t head = std::min(bytes.size(), movie::kScrambledHeadBytes);
    if (!f || std::fwrite(bytes.data(), 1, head, f) != head || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Dispatches on the first argument. An unknown command or a wrong argument count falls through to
// the usage text, while exceptions from the commands end here as status 1.
int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "build") return Build(args);
        if (command == "list" && args.size() == 1) return List(args[0]);
        if (command == "get") {
            // Several members in one start: a check of a whole archive would otherwise start
            // the program twice per member. Each member is tried; any failure fails the run.
            const bool raw = !args.empty() && args.back() == "--raw";
            // Counts arguments, not pairs: "a+b x c+d y --raw" has five, leaving 4 here and two
            // rounds of the loop below.
            const std::size_t pairs = args.size() - (raw ? 1 : 0);
            if (pairs == 0 || pairs % 2 != 0) return Usage();
            int status = 0;
            for (std::size_t i = 0; i < pairs; i += 2) {
                if (Get(args[i], args[i + 1], raw) != 0) status = 1;
            }
            return status;
        }
        if (command == "compile" &&
            (args.size() == 2 || (args.size() == 3 && args[2] == "--cp932")))
            return Compile(args[0], args[1], args.size() == 3);
        if (command == "scramble" && args.size() == 1) return Scramble(args[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivopack: %s\n", e.what());
        return 1;
    }
    return Usage();
}
