// kivo_bench: the game's script machine and play files from the command line.
//
//   kivo_bench script TABLE NUMBER   runs script NUMBER (decimal or 0x) of the index table TABLE,
//                                    printing each command and its items; choices get answer 0
//   kivo_bench heap                  a battle-like allocation mix through the battle heap, the
//                                    game's pool and malloc
//   kivo_bench save OUT.dat          writes and reads a play file of a generated image, beside
//                                    zlib level 8 on the same body
#include <iconv.h>
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/kivo/HeapBench.h"
#include "game/core/SaveFiles.h"
#include "game/script/IslMachine.h"
#include "game/script/PlayDataBody.h"

namespace {

using namespace kivo::game;
using Clock = std::chrono::steady_clock;

// Drives three separate measurements, chosen in main by the first argument and an exact argument
// count. The script run loads an index table into PrintingOwner and steps it until the script
// ends, with MapProvider holding the variables and the two text converters making strings
// printable as UTF-8. The save run builds one fixed PlayState, then averages writing it, reading
// it back and compressing the same body with zlib. Exit codes are 0 for success, 1 for a failed
// run and 2 for bad arguments.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Returns the input unconverted when iconv has no CP932 table.
std::string FromCp932(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    // Three bytes of output per input byte is the worst case: a single-byte half-width katakana
    // becomes three bytes of UTF-8, and a two-byte character needs no more than that either.
    std::string out(in.size() * 3 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // iconv stops at a byte it can't convert, with all four cursors moved up to it. The body
    // writes a question mark, skips that one byte and resumes, so one bad byte doesn't lose the
    // rest of the line.
    while (srcLeft && iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
        if (!dstLeft) break;
        *dst++ = '?';  // an unmappable byte
        --dstLeft;
        ++src;
        --srcLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

std::string FromUtf16(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        // A high surrogate is joined only with a low one right after it, and the index then moves
        // past both. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
        // 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// External variables kept in a map, so that a script sees the answers of its choices.
class MapProvider : public VariableProvider {
  public:
    // A word seen for the first time gets a map entry holding 0. The map keeps no pointer to the
    // new handle, so releasing it is up to whoever receives it.
    ScriptVariable* GetVariable(uint32_t word) override { return new Var(&values_[word]); }

  private:
    class Var final : public ScriptVariable {
      public:
        explicit Var(uint32_t* v) : v_(v) {}
        void Set(uint32_t v) override { *v_ = v; }
        uint32_t Get() const override { return *v_; }
        // The clone points at the same map entry, so a Set through either handle is seen by both.
        ScriptVariable* Clone() const override { return new Var(v_); }

      private:
        // Points into values_. std::map never moves its nodes, so later insertions leave this
        // valid, but a handle must not be used after its provider is gone.
        uint32_t* v_;
    };
    std::map<uint32_t, uint32_t> values_;
};

class PrintingOwner : public Isl_Analysis {
  public:
    // Builds one output line per command and counts it. Values whose tag has no case below are
    // left out of the line without notice.
    uint32_t Command(uint32_t command, const std::vector<ScriptValue*>& params) override {
        std::string line = "cmd 0x";
        // Only numbers are formatted here, the longest well under 64 characters; script text has
        // no length limit and is appended to the line directly.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%08x", command);
        line += buffer;
        for (ScriptValue* v : params) {
            switch (v->Type()) {
                case scripttag::kInt:
                    line += " int:" + std::to_string(static_cast<ScriptIntValue*>(v)->value);
                    break;
                case scripttag::kFloat:
                    std::snprintf(buffer, sizeof buffer, " float:%g",
                                  double(static_cast<ScriptFloatValue*>(v)->value));
                    line += buffer;
                    break;
                case scripttag::kVarRef: {
                    auto* ref = static_cast<ScriptVarRefValue*>(v);
                    // The word is shown in hex but its value as signed, so a stored 0xFFFFFFFF
                    // prints as -1.
                    std::snprintf(buffer, sizeof buffer, " ref:0x%08x=%d", ref->word,
                                  static_cast<int32_t>(ref->Get()));
                    line += buffer;
                    break;
                }
                case scripttag::kString:
                    line += " str:" + FromCp932(static_cast<ScriptStringValue*>(v)->text);
                    break;
                case scripttag::kWideString:
                    line += " str:" + FromUtf16(static_cast<ScriptWideStringValue*>(v)->text);
                    break;
            }
        }
        std::puts(line.c_str());
        ++commands;
        return 0;
    }
    uint64_t commands = 0;
};

int RunScript(const std::string& table, const char* numberText) {
    const size_t slash = table.find_last_of('/');
    // The folder keeps its trailing slash: data/a.tbl splits into data/ and a.tbl, and a bare name
    // gets ./ as its folder.
    const std::string folder = slash == std::string::npos ? "./" : table.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? table : table.substr(slash + 1);
    char* end = nullptr;
    // Base 0 accepts 0x10 and 16 alike, and also reads a leading zero as octal, so 010 is script
    // 8. Trailing text or a value above 32 bits is refused.
    const unsigned long long number = std::strtoull(numberText, &end, 0);
    if (!end || *end || number > 0xFFFFFFFFull) {
        std::fprintf(stderr, "kivo_bench: bad script number %s\n", numberText);
        return 2;
    }
    // Declared before the owner, which is given its address, so that it is destroyed after the
    // owner.
    MapProvider provider;
    PrintingOwner owner;
    if (owner.Load(&provider, folder, name) != 0) {
        std::fprintf(stderr, "kivo_bench: cannot open the index table %s\n", table.c_str());
        return 1;
    }
    // The time covers loading the script as well as stepping and printing it.
    const auto start = Clock::now();
    if (owner.Start(static_cast<uint32_t>(number)) != 0) {
        std::fprintf(stderr, "kivo_bench: cannot load script 0x%08llx\n", number);
        return 1;
    }
    int status = 0;
    try {
        for (;;) {
            // Idle has two meanings. With the waiting flag set the script wants a choice, so
            // answer 0 is given and stepping goes on; without it there is nothing left to run. An
            // end_of_script exception is also a normal finish and keeps status 0.
            if (owner.Step() == islcode::kIdle) {
                if (!(owner.Machine()->Flags() & islflag::kWaiting)) break;
                owner.SetChoice(0);
            }
        }
    } catch (const Isl_Analysis::end_of_script&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo_bench: %s\n", e.what());
        status = 1;
    }
    std::printf("commands=%" PRIu64 " seconds=%.6f\n", owner.commands, Seconds(start));
    return status;
}

// The seed is fixed, so each run saves the same content and its sizes and times can be compared.
PlayState GeneratedImage() {
    PlayState s;
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t& w : s.data.header) w = next() % 100;
    s.data.record.text = "bench";
    s.data.record.scriptState.resize(600);
    // Takes the generator's top byte, since the low bits of such a generator repeat quickly, and
    // keeps four bits of it. Values of 0 to 15 leave the compressor something to gain.
    for (uint8_t& b : s.data.record.scriptState) b = uint8_t(next() >> 24) & 0x0F;
    for (uint32_t i = 0; i < 200; ++i) s.data.record.words.push_back(0x21000000 + i * 3);
    for (uint32_t i = 0; i < 300; ++i) s.data.record.pairs[0x20000000 + i] = next() % 1000;
    s.data.heroines.resize(6);
    for (HeroineParam& h : s.data.heroines)
        for (uint32_t& w : h.words) w = next() % 500;
    for (int i = 0; i < 500; ++i)
        s.data.backlog.push_back({"\\c(0xffffffff)line " + std::to_string(i) + " of the story",
                                  i % 3 ? "" : "voice\\v" + std::to_string(i) + ".ogg", 0});
    // A 200 x 150 16-bit picture (60 KB): smooth gradients with a little noise, as a screen is.
    auto* p = static_cast<uint8_t*>(s.data.thumbnail.Alloc(200 * 150 * 2));
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // Packs x / 8 (0 to 24) in the top five bits, y / 3 (0 to 49) in the middle six and
            // noise of 0 to 3 at the bottom. The last pixel, without noise, is 24 << 11 | 49 << 5
            // = 0xC620, stored low byte first as 20 C6.
            const uint16_t v = uint16_t(((x / 8) << 11) | ((y / 3) << 5) | ((next() >> 29) & 3));
            p[(y * 200 + x) * 2] = uint8_t(v);
            p[(y * 200 + x) * 2 + 1] = uint8_t(v >> 8);
        }
    for (uint32_t i = 0; i < kStateTableWords; ++i) s.table[i] = i;
    return s;
}

int RunSave(const std::string& file) {
    const PlayState image = GeneratedImage();
    constexpr int kRounds = 30;
    SaveTime time;
    uint32_t r = 0;
    auto start = Clock::now();
    // The first failing round ends the loop, and the average above it is then discarded by the
    // early return.
    for (int i = 0; i < kRounds && r == 0; ++i)
        r = SavePlayFile(file.c_str(), time, [&](StreamWriter& w) { WritePlayData(w, image); });
    const double writeMs = Seconds(start) * 1000 / kRounds;
    if (r) {
        std::fprintf(stderr, "kivo_bench: writing %s failed (%08x)\n", file.c_str(), r);
        return 1;
    }
    start = Clock::now();
    for (int i = 0; i < kRounds && r == 0; ++i) {
        // A new state each round, so nothing read earlier is reused; building and destroying it is
        // part of the read time.
        PlayState back;
        r = LoadPlayFile(file.c_str(), time, [&](StreamReader& in) { ReadPlayData(in, back); });
    }
    const double readMs = Seconds(start) * 1000 / kRounds;
    if (r) {
        std::fprintf(stderr, "kivo_bench: reading %s failed (%08x)\n", file.c_str(), r);
        return 1;
    }
    // The body is serialised once, before the clock restarts: zlib_ms is compression alone, while
    // write_ms also includes serialising and the file.
    StreamWriter body;
    body.Write("ZuP0", "ZuP0" + 4);
    for (uint16_t f : time.fields) body.PutU16(f);
    WritePlayData(body, image);
    std::vector<uint8_t> packed(compressBound(body.Data().size()));
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        // compress2 overwrites n with the compressed size, so the capacity has to be set again
        // every round. compressBound makes it large enough for any outcome.
        uLongf n = packed.size();
        compress2(packed.data(), &n, body.Data().data(), body.Data().size(), 8);
    }
    const double zlibMs = Seconds(start) * 1000 / kRounds;
    FILE* f = std::fopen(file.c_str(), "rb");
    // Stays 0 if the file can't be reopened. The file itself is left in place afterwards.
    long bytes = 0;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::fclose(f);
    }
    std::printf("bytes=%ld write_ms=%.3f read_ms=%.3f zlib_ms=%.3f\n", bytes, writeMs, readMs,
                zlibMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "script") == 0) return RunScript(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "save") == 0) return RunSave(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "heap") == 0) return RunHeapBench();
    std::fprintf(stderr, "usage: kivo_bench script TABLE NUMBER\n       kivo_bench save OUT.dat\n       kivo_bench heap\n");
    return 2;
}
