// Loading a 16 MB "Z0" archive member by name, beside the plain way of doing the same work:
// read() of the packed bytes, zlib raw inflate (window bits -15) and crc32 of the output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/ZContainer.h"

namespace {

// 16 x 1048576 = 16777216 bytes. Both benchmarks report their throughput in these unpacked bytes,
// not in packed ones.
constexpr uint32_t kPlainBytes = 16u << 20;

// Appends the value as four bytes, lowest first, whatever the host's byte order: 1 becomes 01 00
// 00 00.
void Word(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Game-like data: runs of words and numbers that deflate to about a third.
std::string MakePlain() {
    // A fixed seed, so every run packs the same data and the results stay comparable.
    std::mt19937 random(1234);
    static const char* const words[] = {"sprite ",    "0x00FF ",       "frame ",
                                        "[Section] ", "Width=640\r\n", "\x82\xa0\x82\xa2 ",
                                        "texture ",   "12345 "};
    std::string s;
    s.reserve(kPlainBytes);
    // Each round adds a word and one random byte. The last round can overshoot the size, which the
    // resize below cuts back exactly.
    while (s.size() < kPlainBytes) {
        s += words[random() % 8];
        s.push_back(static_cast<char>(random()));
    }
    s.resize(kPlainBytes);
    return s;
}

// Builds a one-member archive in a temporary folder and removes it again at the end. The process
// id in the folder name keeps two runs at the same time apart.
struct Fixture {
    Fixture() {
        folder = std::filesystem::temp_directory_path() /
                 ("fundara-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string plain = MakePlain();
        CMem packed;
        ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()), packed, 6);
        packedBytes = packed.GetSize();
        // The index is 20 bytes: the tag and four little-endian words, among them the id made from
        // the member's name and its packed size. The packed bytes go to a file of their own.
        std::string index = "IPF ";
        Word(index, 1);
        Word(index, MakeFileID("big.bin"));
        Word(index, 0);
        Word(index, packedBytes);
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before anything loads it.
        std::ofstream((folder / "bench.pak").string(), std::ios::binary) << index;
        std::ofstream((folder / "bench.p00").string(), std::ios::binary)
            .write(static_cast<const char*>(packed.GetPtr()), packedBytes);
        // The library opens the member by its archive+member name, while the plain benchmark reads
        // the part file directly; both get the same packed bytes.
        member = (folder / "bench.pak").string() + "+big.bin";
        part = (folder / "bench.p00").string();
        InstallIPFProc();
    }
    ~Fixture() {
        UnInstallIPFProc();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::string member, part;
    uint32_t packedBytes = 0;
};

// The fixture is built on the first call and shared by both benchmarks. They call this before
// their timed loops, so packing isn't measured. Its destructor runs at program exit.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadToCMem(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        // Made anew in each iteration, so getting and releasing the output memory is timed, as it
        // is in the plain version.
        CMem out;
        if (LoadToCMem(f.member.c_str(), &out) != 0 || out.GetSize() != kPlainBytes)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.GetPtr());
    }
    state.SetBytesProcessed(int64_t{kPlainBytes} * state.iterations());
}

// Does by hand what loading the member involves: allocate, read, inflate and checksum, with fresh
// buffers each time.
void BM_ReadInflateCrc32(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> packed(new unsigned char[f.packedBytes]);
        std::unique_ptr<unsigned char[]> plain(new unsigned char[kPlainBytes]);
        const int fd = ::open(f.part.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, packed.get(), f.packedBytes);
        ::close(fd);
        z_stream zs{};
        // Negative window bits select raw deflate, without a zlib header or trailer. Inflate
        // therefore checks no checksum itself, which is why crc32 follows as a separate step.
        inflateInit2(&zs, -15);
        // The deflate stream starts 10 bytes into the packed data, so the pointer and the count
        // both move by 10.
        zs.next_in = packed.get() + 10;
        zs.avail_in = static_cast<uInt>(got - 10);
        zs.next_out = plain.get();
        zs.avail_out = kPlainBytes;
        // The whole input and a full-size output are at hand, so one call with Z_FINISH has to
        // reach Z_STREAM_END; another result is reported as an error.
        const int rc = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        const uLong crc = crc32(0, plain.get(), kPlainBytes);
        if (rc != Z_STREAM_END) state.SkipWithError("inflate failed");
        // Using the checksum keeps the compiler from dropping its computation.
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t{kPlainBytes} * state.iterations());
}

// Real time is used so that waiting for file reads counts, which CPU time would leave out.
BENCHMARK(BM_LoadToCMem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInflateCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
