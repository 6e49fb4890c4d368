// Parses any bytes as an AVI file, then locates and reads samples of every stream at the start,
// the end, the middle and backwards, and asks for key frames: every outcome is a result or
// EAVIFileReaderError / EReadError, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/avi/AVIFileReader.h"
#include "Library/stream/LargeMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    TLargeMemoryStream stream;
    if (size) stream.WriteBuffer(data, int32_t(size));
    stream.SetPosition(0);
    try {
        TAVIFileReader reader(stream);
        std::vector<uint8_t> buffer(1 << 16);
        for (uint32_t s = 0; s < reader.StreamCount && s < 8; ++s) {
            const int64_t length = reader.Streams[s].Header.Length;
            const int64_t positions[] = {0, length - 1, length / 2, length / 3, 1, length};
            for (int64_t p : positions) {
                int64_t bytes = 0, samples = 0;
                try {
                    reader.Read(int(s), p, 3, buffer.data(), int32_t(buffer.size()), bytes, samples);
                    reader.Read(int(s), p, 1, nullptr, 0, bytes, samples);
                    for (int kind = 0; kind < 3; ++kind) {
                        int64_t q = p;
                        reader.FindSample(int(s), kind, q);
                    }
                } catch (const EReadError&) {
                } catch (const EAVIFileReaderError&) {
                }
            }
        }
    } catch (const EAVIFileReaderError&) {
    } catch (const EReadError&) {
    }
    return 0;
}
