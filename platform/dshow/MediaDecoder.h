// One stream of a media file decoded by FFmpeg's libraries into what the graph's pins deliver:
// bottom-up RGB24 or RGB32 pictures (libswscale, bicubic + accurate rounding + full chroma
// interpolation, with each frame's colour matrix and range as ffmpeg's scale filter takes them)
// or 16-bit PCM at the stream's rate with at most 2 channels (libswresample).
//
// Positions are indexes: frames (video) or sample frames (audio) counted from the file's start
// time, from each unit's time stamp. Seek(index) makes the next unit start exactly there: video
// seeks to the key frame before and decodes and drops what lies before; audio decodes on, or
// again from the start (some containers' time stamps are too coarse for a sample). Corrupt or
// truncated input ends the stream early; nothing is thrown.
//
// Pictures read one after another are pipelined: from the second picture after opening or a
// seek on, a read-ahead thread decodes picture n + 1 while a worker converts picture n, and up to
// two converted pictures wait for Next, with the same bytes as converting in turn. The first
// picture after opening or a seek is converted at once, so a single read decodes nothing ahead.
// Asking for the other output kind while reading ahead seeks to the picture after the last one
// given. One thread drives a decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dshow {

class TPicturePipeline;

enum class TOutputKind : uint8_t { RGB24, RGB32, PCM16 };

struct TStreamFacts {
    int Index = -1;
    bool Video = false;
    bool Mpeg1Video = false;
    bool Mpeg2Video = false;
    bool MpegAudio = false;  // MPEG-1/2 layers 1 to 3
};

// How far a file's streams really reach, against the length its container states.
struct TFileReach {
    double StatedSeconds = -1;     // the container's length; negative when it states none
    double LastEndSeconds = -1;    // the latest end of a packet of any decodable stream
    // The latest packet end of each stream, by stream index; negative for a stream of which no
    // timed packet was read (or one that is not decodable).
    std::vector<double> StreamEndSeconds;
};

struct TDecodedUnit {
    std::vector<uint8_t> Bytes;
    int64_t Index = 0;  // first frame or sample
    int64_t Count = 0;  // 1 for video, sample frames for audio
};

class TMediaDecoder {
public:
    // The decodable video and audio streams of a file; empty when it does not open.
    // forcedFormat names a demultiplexer ("mpeg"), or null to probe.
    static std::vector<TStreamFacts> Streams(const std::string& path, const char* forcedFormat);
    // The name of the demultiplexer that probing picks for the file ("mpeg", "mpegvideo",
    // "mp3", ...); empty when it does not open.
    static std::string ProbedFormatName(const std::string& path);
    // Both times count from the file's start. Reads the packets (nothing is decoded) of about
    // the last ten stated seconds, or of the whole file when it cannot seek there (a file cut
    // short) or states no length: meant for the rare question whether a stream that ended early
    // was cut, and for measuring the streams of a file that states no length (a Matroska or WebM
    // file written live).
    static TFileReach Reach(const std::string& path, const char* forcedFormat);
    // Null when the file or the stream does not open.
    static std::unique_ptr<TMediaDecoder> Open(const std::string& path, int streamIndex,
                                               const char* forcedFormat);
    ~TMediaDecoder();
    TMediaDecoder(const TMediaDecoder&) = delete;
    TMediaDecoder& operator=(const TMediaDecoder&) = delete;

    bool Video() const { return video_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // 100-ns units per frame (video).
    int64_t AvgTimePerFrame() const { return avgTimePerFrame_; }
    int32_t SampleRate() const { return sampleRate_; }
    int32_t Channels() const { return channels_; }  // output channels, 1 or 2
    // The stream's own duration in seconds: as its header, its track's tag or its container
    // states it, else as far as its packets reach. 0 when none of these gives a length.
    double DurationSeconds() const { return duration_; }
    // Units per second: frames (10^7 / AvgTimePerFrame) or samples. A video stream of variable
    // frame rate whose first pictures come faster than its average states the faster rate
    // (see FasterFps in MediaDecoder.cpp). Picture n is the last picture whose time, rounded to
    // the nearest n / Rate, is n / Rate or earlier: pictures between two grid times are dropped,
    // and a grid time without a picture of its own is not delivered (the last one holds).
    double Rate() const;

    // The next unit starts at index (exact). False when the position cannot be reached.
    bool Seek(int64_t index);
    // The next unit; false at the end of the stream.
    bool Next(TDecodedUnit& unit, TOutputKind kind);

private:
    TMediaDecoder();
    bool OpenAt(const std::string& path, int streamIndex, const char* forcedFormat);
    bool Reopen();
    bool DecodeFrame();  // the next decoded frame into frame_
    void Convert(TDecodedUnit& unit, TOutputKind kind);
    // Pictures while streaming (MediaDecoderStreaming.cpp).
    bool DecodePicture(int64_t& index);  // the next frame to deliver into the state's frame
    bool NextPicture(TDecodedUnit& unit, TOutputKind kind);
    void StartAhead(TOutputKind kind);
    void StopAhead();  // ends the read-ahead and drops what it holds
    void ReadAhead();  // the read-ahead thread
    // The grid index of the frame in the state (its time rounded to the nearest n / Rate);
    // ifUnstamped for a frame without a time stamp.
    int64_t FrameIndex(int64_t ifUnstamped) const;
    bool LookAhead();  // the next decoded picture into the state's look-ahead frame

    struct TState;
    std::unique_ptr<TState> s_;
    std::string path_;
    std::string forced_;
    int stream_ = -1;
    bool video_ = false;
    int32_t width_ = 0, height_ = 0;
    int64_t avgTimePerFrame_ = 0;
    int32_t sampleRate_ = 0, channels_ = 0;
    double duration_ = 0;
    int64_t dropBefore_ = 0;  // units before this index are decoded and dropped
    int64_t nextIndex_ = -1;  // running index; -1 until the first unit after open or seek
    // Video: the decoded picture after the one in the state's frame, kept to tell whether it
    // takes that one's place on the grid.
    bool lookValid_ = false;
    int64_t lookIndex_ = 0;
    int64_t lastRaw_ = -1;  // grid index of the last decoded picture; -1 after open or seek
    // Found once, kept across reopening: the rate stated and the length measured.
    bool rateChosen_ = false;
    bool measured_ = false;
    double measuredEnd_ = -1;
    bool ended_ = false;
    bool SeekAudio(int64_t index);
    int64_t AudioIndex();
    bool exact_ = false;  // positions count from the start of the file (no seek since)
    bool streaming_ = false;  // a picture was delivered since opening or the last seek
    int64_t delivered_ = -1;  // index of the last picture Next gave
    struct TAhead;
    std::unique_ptr<TAhead> ahead_;  // while it runs, its thread alone uses the state
    // Declared last: destroyed first, so its worker ends before the decoder's state goes.
    std::unique_ptr<TPicturePipeline> pictures_;
};

}  // namespace dshow
