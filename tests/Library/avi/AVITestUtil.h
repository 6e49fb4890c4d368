// Helpers of the AVI tests: running ffmpeg, reading files and driving a reader plug-in class.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/source/FsrvPluginList.h"

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects standard output only and drops the exit status; a caller that needs the status or the
// error text must have the command print them. If the pipe can't be opened the result is empty.
inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
        ::pclose(pipe);
    }
    return text;
}

// A file that can't be opened gives an empty vector, not an error, so callers check the size or
// content.
inline std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// -y overwrites without asking, and the empty standard input keeps ffmpeg from waiting for keys.
// The arguments pass through the shell, so callers put paths in single quotes.
inline bool Ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -v error -y " + args + " </dev/null").c_str()) == 0;
}

// One open file of a reader class.
class TPluginFile {
  public:
    TPluginFile(const TFsrv_PluginClass& cls, const std::string& path) {
        funcs_.Size = sizeof funcs_;
        cls.GetPluginFunc(&funcs_);
        ex_ = cls.GetPluginFuncEx
                  ? reinterpret_cast<TFsrv_ReadDataExFunc>(cls.GetPluginFuncEx(FSRV_FUNC_READDATAEX))
                  : nullptr;
        // A handle of 0 stands for "not open": Open() reports it and the destructor then closes
        // nothing.
        if (funcs_.OpenFile(path.c_str(), &handle_) != FSRV_S_OK) handle_ = 0;
    }
    ~TPluginFile() {
        if (handle_) funcs_.CloseFile(handle_);
    }
    bool Open() const { return handle_ != 0; }
    int32_t Mask() const {
        TFsrv_FileInfoRecord info{sizeof info, 0};
        return funcs_.GetFileInfo(handle_, &info) == FSRV_S_OK ? info.StreamMask : -1;
    }
    TFsrv_VideoStreamInfo Video() const {
        TFsrv_VideoStreamInfo v{};
        v.Size = sizeof v;
        funcs_.GetStreamInfo(handle_, FSRV_STREAM_VIDEO, &v);
        return v;
    }
    TFsrv_AudioStreamInfo Audio() const {
        TFsrv_AudioStreamInfo a{};
        a.Size = sizeof a;
        funcs_.GetStreamInfo(handle_, FSRV_STREAM_AUDIO, &a);
        return a;
    }
    // Top-down BGR rows of width * 3 bytes.
    bool Frame(int64_t n, std::vector<uint8_t>& out, int width, int height) {
        // Clearing the buffer first keeps the picture of an earlier call from passing for this one
        // when out is used again.
        out.assign(size_t(width) * height * 3, 0);
        TFsrv_VideoReadRequest r{};
        r.Size = sizeof r;
        r.Frame = n;
        r.Buffer = out.data();
        r.Pitch = width * 3;
        return funcs_.ReadData(handle_, FSRV_STREAM_VIDEO, &r) == FSRV_S_OK;
    }
    // Positions and counts are in sample frames, blockAlign bytes each. Asking for 4410 at 4 bytes
    // makes a buffer of 17640; if 4000 arrive, out is cut to 16000. A failed read returns 0, like
    // one that gives nothing.
    int32_t Sound(int64_t start, int32_t count, std::vector<uint8_t>& out, int blockAlign) {
        out.assign(size_t(count) * blockAlign, 0);
        TFsrv_AudioReadRequest r{};
        r.Size = sizeof r;
        r.Start = start;
        r.Count = count;
        r.BufferSize = int32_t(out.size());
        r.Buffer = out.data();
        if (funcs_.ReadData(handle_, FSRV_STREAM_AUDIO, &r) != FSRV_S_OK) return 0;
        out.resize(size_t(r.Result) * blockAlign);
        return r.Result;
    }

  private:
    TFsrv_PluginFuncTable funcs_{};
    TFsrv_ReadDataExFunc ex_ = nullptr;
    uintptr_t handle_ = 0;
};
