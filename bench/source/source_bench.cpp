// source_bench: opens a source through the reader list (built-in readers and the plug-in files
// found in the registry store and beside this program) and reports it, or writes its frames as
// raw top-down BGR24 or its sound as a WAVE file through the video and audio readers, timing
// the reads. --range lists the source ranges (FIRST-LAST, comma-separated; the output runs
// through them), --fields reads field pictures deinterlaced by a type name, --mux allows
// "mux://" sources (described only).
//
//   source_bench info SOURCE [--sequence] [--mux]
//   source_bench video SOURCE OUT.bgr [--first K] [--count N] [--sequence] [--range R]
//                [--fields TYPE]
//   source_bench audio SOURCE OUT.wav [--first K] [--count N] [--sequence] [--range R]
//   source_bench avi SOURCE OUT.avi [--vcodec FOURCC] [--vstate TEXT] [--quality Q]
//                [--keyrate N] [--acodec TAG] [--interleave N]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "Library/avi/AVIFileWriter.h"
#include "Library/avi/AVIReaders.h"
#include "Library/codec/ACMEncoder.h"
#include "Library/codec/VFWVideoEncoder.h"
#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "platform/vfw/Vfw.h"

namespace {

// One set of options serves the four modes. ParseOptions fills it and main passes it on unchanged,
// so the defaults here decide what a bare command line does.
struct Options {
    std::string mode, source, output;
    // Counted in the unit of the mode: frames for video, field pictures (two a frame) when a field
    // type is given, samples for audio.
    int64_t first = 0;
    int64_t count = -1;  // to the end
    bool sequence = false;
    bool mux = false;
    std::vector<TSourceRange> ranges;  // empty: the whole source
    // Holds an index into kFieldTypes, which Video casts straight to TVideoFilter_DeinterlaceType.
    int fields = -1;                   // a deinterlace type, or -1 for frames
    // avi: the video codec (empty: uncompressed), its state text, quality (0..10000), key-frame
    // distance, the audio format tag and the audio written after every N frames.
    std::string vcodec, vstate;
    uint32_t quality = 0, keyrate = 0;
    uint16_t acodec = 1;
    int32_t interleave = 1;
};

// An audio format tag by number (0x55) or name.
bool ParseAudioTag(const std::string& text, uint16_t& tag) {
    // Names are compared exactly, in lower case, and win before any attempt to read a number.
    const struct {
        const char* name;
        uint16_t tag;
    } names[] = {{"pcm", 1},  {"adpcm", 2},    {"alaw", 6}, {"mulaw", 7},
                 {"ima", 0x11}, {"mp2", 0x50}, {"mp3", 0x55}, {"ac3", 0x2000}};
    for (const auto& n : names)
        if (text == n.name) {
            tag = n.tag;
            return true;
        }
    // Base 0 lets the prefix choose the radix: "85" and "0x55" both give 85, while "010" gives 8.
    // Text with no leading number makes stoul throw, which main turns into the usage message.
    // `used` catches trailing characters, so "85x" is refused, and the limit keeps the cast to 16
    // bits from losing anything.
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size() || v > 0xFFFF) return false;
    tag = uint16_t(v);
    return true;
}

// The position of a name is its value: "None" is 0, "TopField" 1, "Double" 9. The order must
// therefore stay that of TVideoFilter_DeinterlaceType; a name inserted in the middle would shift
// the meaning of those after it.
const char* const kFieldTypes[] = {
    "None",          "TopField",         "TopFieldEx",          "TopFieldEx_Anime",
    "TopFieldEx_Anime2", "BottomField",  "BottomFieldEx",       "BottomFieldEx_Anime",
    "BottomFieldEx_Anime2", "Double",    "DoubleEx",            "Field_Double",
    "Field_DoubleEx", "Field_TopBottomField", "Field_TopBottomFieldEx",
    "Field_TopBottomFieldEx_Anime", "Field_TopBottomFieldEx_Anime2"};

// "F-L,F-L...": inclusive source ranges.
bool ParseRanges(const std::string& text, std::vector<TSourceRange>& ranges) {
    // For "0-9,20-29" the first comma is at 3, which gives {0, 9} and moves `at` to 4. The second
    // search finds no comma, so the item runs to the size, 9, and `at` becomes 10, which ends the
    // loop.
    size_t at = 0;
    // The comparison includes the size itself, so an empty text or a trailing comma yields one
    // empty item, which has no dash and is refused.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        // The search starts at the second character so that a leading minus belongs to the first
        // number: "-5-10" splits into -5 and 10.
        const size_t dash = item.find('-', 1);
        if (dash == std::string::npos) return false;
        // Ranges are appended, so a repeated --range extends the list in the order given.
        ranges.push_back({std::stoll(item.substr(0, dash)), std::stoll(item.substr(dash + 1))});
        at = comma + 1;
    }
    return !ranges.empty();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: source_bench info SOURCE [--sequence] [--mux]\n"
                 "       source_bench video SOURCE OUT.bgr [--first K] [--count N] [--sequence]\n"
                 "                    [--range F-L[,F-L...]] [--fields TYPE]\n"
                 "       source_bench audio SOURCE OUT.wav [--first K] [--count N] [--sequence]\n"
                 "                    [--range F-L[,F-L...]]\n"
                 "       source_bench avi SOURCE OUT.avi [--vcodec FOURCC] [--vstate TEXT]\n"
                 "                    [--quality Q] [--keyrate N] [--acodec TAG] [--interleave N]\n");
    return 2;
}

// Switches and plain arguments may be mixed in any order; the plain ones are collected and given
// their roles at the end. It returns false for a bad command line, but a number that can not be
// parsed throws out of here instead, so the caller has to handle both.
bool ParseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sequence") {
            options.sequence = true;
        } else if (arg == "--mux") {
            options.mux = true;
        } else if (arg == "--range" && i + 1 < argc) {
            if (!ParseRanges(argv[++i], options.ranges)) return false;
        } else if (arg == "--fields" && i + 1 < argc) {
            const std::string name = argv[++i];
            for (int t = 0; t < int(std::size(kFieldTypes)); ++t)
                if (name == kFieldTypes[t]) options.fields = t;
            if (options.fields < 0) return false;
        } else if (arg == "--vcodec" && i + 1 < argc) {
            options.vcodec = argv[++i];
            // A FourCC has four characters; shorter names are accepted here and padded with spaces
            // in Avi.
            if (options.vcodec.empty() || options.vcodec.size() > 4) return false;
        } else if (arg == "--vstate" && i + 1 < argc) {
            options.vstate = argv[++i];
        } else if (arg == "--quality" && i + 1 < argc) {
            options.quality = uint32_t(std::stoul(argv[++i]));
        } else if (arg == "--keyrate" && i + 1 < argc) {
            options.keyrate = uint32_t(std::stoul(argv[++i]));
        } else if (arg == "--acodec" && i + 1 < argc) {
            if (!ParseAudioTag(argv[++i], options.acodec)) return false;
        } else if (arg == "--interleave" && i + 1 < argc) {
            options.interleave = std::stoi(argv[++i]);
            // Avi takes the frame number modulo this value, so zero must not get through.
            if (options.interleave < 1) return false;
        } else if ((arg == "--first" || arg == "--count") && i + 1 < argc) {
            // Negative values are refused, which keeps -1 free to mean that no count was given.
            const int64_t value = std::stoll(argv[++i]);
            if (value < 0) return false;
            (arg == "--first" ? options.first : options.count) = value;
        } else if (arg.rfind("--", 0) == 0) {
            // An option that lacks its value also ends here, because each branch above that takes
            // one requires a following argument.
            return false;
        } else {
            plain.push_back(arg);
        }
    }
    if (plain.size() < 2) return false;
    options.mode = plain[0];
    options.source = plain[1];
    // info prints to the console and takes no output name; the other three modes need exactly one.
    if (options.mode == "info") return plain.size() == 2;
    if (options.mode != "video" && options.mode != "audio" && options.mode != "avi") return false;
    if (plain.size() != 3) return false;
    options.output = plain[2];
    return true;
}

// The caller owns the opened file in the sense that it must hand it back through the list's Close.
// In sequence mode the reader is named by its GUID instead of being left to OpenFile to choose.
TFsrvFile* OpenSource(const Options& options) {
    TFsrvPluginList& list = FsrvPluginList();
    const int32_t kinds = FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO;
    if (!options.sequence) return list.OpenFile(options.source, kinds);
    TVFS_FileAccessIdentifier id;
    id.SetNativeFile(options.source);
    return list.OpenByPluginGUID(id, kinds, kSequenceReaderGUID);
}

int32_t FileCount(TFsrvFile* file) {
    int32_t count = 0;
    // The reader writes its answer through the pointer to `count`. A reader that does not answer
    // with FSRV_S_OK is taken to serve a single file.
    TFsrv_QueryRequest query{sizeof query, FSRV_QUERY_FILECOUNT, 0, 4, &count, 0};
    return file->Query(query) == FSRV_S_OK ? count : 1;
}

// The settings name of the reader serving the source, or its first file for a sequence.
std::string ReaderKey(TFsrvFile* file) {
    // The sequence reader's own name would not tell which reader decodes the pictures, so the
    // first child is asked. A sequence without children falls through to its own name.
    if (file->Item().Class().PluginGUID == kSequenceReaderGUID && !file->Children().empty())
        return file->Children().front()->Item().Name();
    return file->Item().Name();
}

void Info(TFsrvFile* file) {
    // The sound rate is the quotient Rate / Scale, so 176400 over 4 prints as 44100. A zero Scale
    // prints 0 rather than dividing by it.
    const TFsrv_VideoStreamInfo& v = file->VideoInfo();
    const TFsrv_AudioStreamInfo& a = file->AudioInfo();
    std::printf(
        "reader=%s streams=%d size=%dx%d rate=%u/%u frames=%lld audio=%u/%d/%d "
        "samples=%lld files=%d\n",
        ReaderKey(file).c_str(), file->FileInfo().StreamMask, v.Width, v.Height, v.Rate, v.Scale,
        static_cast<long long>(v.FrameCount), a.Scale != 0 ? a.Rate / a.Scale : 0u, a.BitsPerSample,
        a.Channels, static_cast<long long>(a.SampleCount), FileCount(file));
}

// The steady clock never goes backwards, so a change of the system time does not disturb a
// measurement.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Failures are thrown, and main turns them into a message and exit code 1. The function returns
// only once the whole output has been flushed.
int Video(const Options& options) {
    TVideoReader reader(options.source, 0);
    reader.SetCaching(true);
    // The ranges go in before TotalFrames is asked, since --first and --count are positions along
    // the joined ranges.
    if (!options.ranges.empty()) reader.SetSourceRangeList(options.ranges);
    const TVideoFormat& v = reader.Format();
    if (!v.CanRead) throw Exception("The source has no video.");
    // Field pictures count two positions a frame.
    const int64_t positions = reader.TotalFrames() * (options.fields >= 0 ? 2 : 1);
    // The end is clipped to what exists: with 100 positions, --first 90 --count 20 gives min(100,
    // 110) = 100, so ten pictures. A start past the end leaves the loop unentered and the output
    // empty, without an error.
    const int64_t last =
        options.count < 0 ? positions : std::min(positions, options.first + options.count);
    std::ofstream out(options.output, std::ios::binary);
    if (!out) throw Exception("Can not create " + options.output);
    TDIB picture;
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (int64_t f = options.first; f < last; ++f, ++frames) {
        const bool ok = options.fields >= 0
                            ? reader.ReadFieldFrame(TVideoFilter_DeinterlaceType(options.fields),
                                                    picture, false, f)
                            : reader.ReadFrame(picture, f);
        if (!ok) throw Exception("Frame " + std::to_string(f) + " can not be read.");
        for (int32_t y = 0; y < picture.Height(); ++y) {
            out.write(reinterpret_cast<const char*>(picture.ScanLine(y)),
                      std::streamsize(picture.Width()) * 3);
        }
    }
    // The clock covers reading and the writes into the stream, but stops before the final flush.
    const double seconds = Seconds(start);
    // A failed write leaves the stream in its error state, so this one check also catches failures
    // from inside the loop.
    if (!out.flush()) throw Exception("Can not write " + options.output);
    std::printf("frames=%lld seconds=%.3f fps=%.1f\n", static_cast<long long>(frames), seconds,
                seconds > 0 ? double(frames) / seconds : 0.0);
    return 0;
}

// Writes the low byte first whatever the machine's byte order: 36 in four bytes becomes 24 00 00
// 00 in hex. `bytes` must not exceed 4, as the shift would then reach the width of the value.
void PutLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

int Audio(const Options& options) {
    TAudioReader reader(options.source, 0);
    if (!options.ranges.empty()) reader.SetSourceRangeList(options.ranges);
    const TAudioFormat& a = reader.Format();
    // A zero BlockAlign would make the buffer empty and the byte counts meaningless, so it counts
    // as no sound.
    if (!a.CanRead || a.BlockAlign == 0) throw Exception("The source has no sound.");
    const int64_t total = reader.TotalSamples();
    // Positions are whole sample blocks, one value for each channel, and are clipped as the frames
    // are in Video.
    const int64_t last =
        options.count < 0 ? total : std::min(total, options.first + options.count);
    std::ofstream out(options.output, std::ios::binary);
    if (!out) throw Exception("Can not create " + options.output);
    out.write(std::string(44, '\0').data(), 44);  // the header, once the length is known
    constexpr int32_t kChunk = 65536;
    // Sized for one full chunk: 16-bit stereo has a block of 4 bytes, so 262144 bytes.
    std::vector<uint8_t> buffer(size_t(kChunk) * a.BlockAlign);
    const auto start = std::chrono::steady_clock::now();
    int64_t position = options.first, samples = 0;
    while (position < last) {
        // The reader may return fewer samples than asked, so the loop advances by what it got.
        // Zero must be an error, because the position would otherwise never reach the end.
        const int64_t got = reader.ReadSamples(position, buffer.data(), int64_t(buffer.size()),
                                               std::min<int64_t>(kChunk, last - position));
        if (got <= 0) throw Exception("Samples from " + std::to_string(position) + " can not be read.");
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(got * a.BlockAlign));
        position += got;
        samples += got;
    }
    const double seconds = Seconds(start);
    const uint64_t dataBytes = uint64_t(samples) * uint64_t(a.BlockAlign);
    // The RIFF size field holds 36 plus the data in 32 bits, so at most 4294967259 data bytes fit.
    if (dataBytes > 0xFFFFFFFFu - 36) throw Exception("The sound is too long for a WAVE file.");
    const uint32_t rate = a.SamplesPerSec;
    std::string header = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 44 of header less 8 is 36, plus the data.
    PutLE(header, uint32_t(36 + dataBytes), 4);
    header += "WAVEfmt ";
    PutLE(header, 16, 4);
    PutLE(header, 1, 2);  // PCM
    PutLE(header, uint32_t(a.Channels), 2);
    PutLE(header, rate, 4);
    PutLE(header, rate * uint32_t(a.BlockAlign), 4);
    PutLE(header, uint32_t(a.BlockAlign), 2);
    PutLE(header, uint32_t(a.BitsPerSample), 2);
    header += "data";
    PutLE(header, uint32_t(dataBytes), 4);
    // The finished header is exactly 44 bytes, the same as the zeros written first, so it replaces
    // them without touching the samples. Adding a field means changing both places.
    out.seekp(0);
    out.write(header.data(), std::streamsize(header.size()));
    if (!out.flush()) throw Exception("Can not write " + options.output);
    std::printf("samples=%lld seconds=%.3f sps=%.1f\n", static_cast<long long>(samples), seconds,
                seconds > 0 ? double(samples) / seconds : 0.0);
    return 0;
}

// Writes the source's frames and sound into an AVI file through the video and audio
// compressors, the sound after every `interleave` frames.
int Avi(const Options& options) {
    // Picture and sound are read by two independent readers on the same source, each with its own
    // position.
    TVideoReader video(options.source, 0);
    const TVideoFormat& v = video.Format();
    if (!v.CanRead) throw Exception("The source has no video.");
    TAudioReader audio(options.source, 0);
    const TAudioFormat& a = audio.Format();
    // Only 16-bit sound is passed on. With any other depth the file is still made, but with video
    // alone.
    const bool sound = a.CanRead && a.BlockAlign != 0 && a.BitsPerSample == 16;
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = v.Width;
    bi.biHeight = v.Height;  // bottom-up
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // Rows of a DIB are aligned to 4 bytes: a width of 638 needs 1914 bytes and gets 1916.
    const int32_t stride = (v.Width * 3 + 3) / 4 * 4;
    bi.biSizeImage = uint32_t(stride * v.Height);
    TVFWVideoEncoder_CodecInfo codec;
    // No codec, or the name DIB, leaves the handler at its default, which stands for uncompressed
    // frames.
    if (!options.vcodec.empty() && options.vcodec != "DIB" && options.vcodec != "DIB ") {
        std::string fcc = options.vcodec;
        fcc.resize(4, ' ');
        codec.Handler = MakeFourCC(fcc[0], fcc[1], fcc[2], fcc[3]);
    }
    codec.State = options.vstate;
    codec.Quality = options.quality;
    codec.KeyFrameRate = options.keyrate;
    TVFWVideoEncoder videoEncoder(&bi, codec, v.FrameRate, int32_t(sizeof bi));
    std::unique_ptr<TACMEncoder> audioEncoder;
    if (sound) {
        // The encoder needs both ends described: plain PCM as it comes from the reader, and the
        // wanted tag at the same channels and rate.
        const std::vector<uint8_t> pcm = MakeACMEncoderFormat(1, a.Channels, a.SamplesPerSec);
        const std::vector<uint8_t> dest =
            MakeACMEncoderFormat(options.acodec, a.Channels, a.SamplesPerSec);
        if (dest.empty()) throw Exception("No encoder makes that audio format.");
        audioEncoder = std::make_unique<TACMEncoder>(pcm, 0, dest);
    }
    // The file writer is given plain pointers to the two compressors, the audio one null without
    // sound. It is declared after them so that it is destroyed first; keep that order.
    TAVIEncoder_OpenDMLVersion encoder(Utf8ToWide(options.output), audioEncoder.get(),
                                       &videoEncoder, options.interleave);
    std::vector<uint8_t> bits(bi.biSizeImage), pcm;
    TDIB picture;
    const auto start = std::chrono::steady_clock::now();
    const int64_t frames = video.TotalFrames();
    int64_t samplesDone = 0;
    const int64_t totalSamples = sound ? audio.TotalSamples() : 0;
    for (int64_t f = 0; f < frames; ++f) {
        if (!video.ReadFrame(picture, f)) throw Exception("Frame " + std::to_string(f) + " can not be read.");
        // Turns the picture upside down for the positive biHeight: of 480 rows, row 0 goes to row
        // 479. Only the pixels are copied, so the padding stays zero from the vector's
        // construction.
        for (int32_t y = 0; y < v.Height; ++y)
            std::memcpy(bits.data() + size_t(stride) * size_t(v.Height - 1 - y), picture.ScanLine(y),
                        size_t(v.Width) * 3);
        encoder.WriteVideoFrame(bits.data(), 0);
        // With an interleave of 12 and 30 frames, sound follows frames 12, 24 and 30; the last
        // frame always brings out the rest.
        if (sound && ((f + 1) % options.interleave == 0 || f + 1 == frames)) {
            // The sound up to the end of this frame (all of it after the last).
            const int64_t until =
                f + 1 == frames ? totalSamples
                                : std::min<int64_t>(totalSamples, int64_t(double(f + 1) / v.FrameRate *
                                                                          a.SamplesPerSec));
            // The target comes from the frame number, not from adding up steps, so rounding does
            // not accumulate. At 25 frames and 44100 samples a second, it is 1764 after the first
            // frame and 21168 after the twelfth.
            while (samplesDone < until) {
                const int64_t count = std::min<int64_t>(until - samplesDone, 65536);
                pcm.resize(size_t(count) * a.BlockAlign);
                const int64_t got = audio.ReadSamples(samplesDone, pcm.data(), int64_t(pcm.size()), count);
                if (got <= 0) throw Exception("Samples from " + std::to_string(samplesDone) + " can not be read.");
                encoder.WriteAudio(pcm.data(), got);
                samplesDone += got;
            }
        }
    }
    // Finish comes after the last picture and sound, and inside the timing, so its work counts
    // towards the reported speed.
    encoder.Finish();
    const double seconds = Seconds(start);
    std::printf("frames=%lld seconds=%.3f fps=%.1f\n", static_cast<long long>(frames), seconds,
                seconds > 0 ? double(frames) / seconds : 0.0);
    return 0;
}

}  // namespace

// Two try blocks keep the exit codes apart: a bad command line, including a number that throws,
// gives the usage and 2, while a failure during the work gives its message and 1.
int main(int argc, char** argv) {
    Options options;
    try {
        if (!ParseOptions(argc, argv, options)) return Usage();
    } catch (const std::exception&) {
        return Usage();
    }
    try {
        // The readers have to be in the list before a source is opened, and the two global
        // switches below have to be set by then too.
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterAVIReaders();
        RegisterWaveReader();
        VideoAudioInputEnableMux = options.mux;
        EnableSequenceOpenMode = options.sequence;
        if (options.mode == "video") return Video(options);
        if (options.mode == "audio") return Audio(options);
        if (options.mode == "avi") return Avi(options);
        // Only info gets this far. If the source turns out not to be of kind 2, the reader is
        // closed at the end of the block and the source is described in the ordinary way.
        if (options.mux) {
            // A multiplex source is described by the video reader, not read.
            TVideoReader reader(options.source, 0);
            const TVideoFormat& v = reader.Format();
            if (v.Kind == 2) {
                std::printf("kind=2 mpeg2=%d audio=%d\n", v.IsMPEG2 ? 1 : 0, v.HasAudio ? 1 : 0);
                return 0;
            }
        }
        TFsrvFile* file = OpenSource(options);
        Info(file);
        FsrvPluginList().Close(file);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "source_bench: %s\n", e.what());
        return 1;
    }
}
