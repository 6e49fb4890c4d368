// Helpers shared by the stream tests: scratch folders, file sizes, byte patterns, and a check that
// runs random operations against a stream and a plain byte-vector model side by side.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Library/stream/LargeStream.h"

namespace stream_test {

// A fresh folder, removed with its content at the end of the test.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& base = "") {
        std::string root = base;
        if (root.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            root = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
        }
        std::string pattern = root + "/vr_stream_test_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    WideString WideFile(const std::string& name) const { return Utf8ToWide(File(name)); }

  private:
    std::string path_;
};

// -1 when the file does not exist.
inline int64_t FileSizeOnDisk(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline bool Exists(const std::string& path) { return FileSizeOnDisk(path) >= 0; }

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

inline std::vector<uint8_t> ReadAll(TLargeStream& stream) {
    stream.SetPosition(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Random seeks, reads and writes (and shrinking SetSize when allowed) on `stream` and on a byte
// vector with the family's rules: positions clamp into 0..size, writes extend only at the end.
// Compares every read, the position and the size after each step.
// The final content is left in *finalContent when given.
inline void RunModelCheck(TLargeStream& stream, uint32_t seed, int steps, int32_t maxTransfer,
                          bool shrink, std::vector<uint8_t>* finalContent = nullptr) {
    std::mt19937 random(seed);
    std::vector<uint8_t> model(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    if (!model.empty()) stream.ReadBuffer(model.data(), static_cast<int32_t>(model.size()));
    int64_t position = static_cast<int64_t>(model.size());
    std::vector<uint8_t> buffer;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
        const int64_t size = static_cast<int64_t>(model.size());
        const int action = static_cast<int>(random() % (shrink ? 10 : 9));
        if (action < 3) {
            const int64_t target = static_cast<int64_t>(random() % (size + 20)) - 10;
            const int64_t expected = std::clamp<int64_t>(target, 0, size);
            ASSERT_EQ(stream.Seek(TLargeStream::kFromBeginning, target), expected);
            position = expected;
        } else if (action < 6) {
            const auto count = static_cast<int32_t>(random() % maxTransfer);
            buffer.assign(static_cast<size_t>(count), 0xEE);
            const int32_t got = stream.Read(buffer.data(), count);
            const auto expected = static_cast<int32_t>(std::min<int64_t>(count, size - position));
            ASSERT_EQ(got, expected);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, model.begin() + position));
            position += got;
        } else if (action < 9) {
            const auto count = static_cast<int32_t>(random() % maxTransfer);
            const std::vector<uint8_t> data = Pattern(static_cast<size_t>(count), random());
            ASSERT_EQ(stream.Write(data.data(), count), count);
            if (position + count > size) model.resize(static_cast<size_t>(position + count));
            std::copy(data.begin(), data.end(), model.begin() + position);
            position += count;
        } else {
            const int64_t newSize = size == 0 ? 0 : static_cast<int64_t>(random() % size);
            stream.SetSize(newSize);
            model.resize(static_cast<size_t>(newSize));
            position = std::min(position, newSize);
        }
        ASSERT_EQ(stream.GetPosition(), position);
        ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(model.size()));
    }
    ASSERT_EQ(ReadAll(stream), model);
    if (finalContent != nullptr) *finalContent = std::move(model);
}

// Writes a file whole.
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace stream_test
