// Arbitrary bytes as a media file: listing, opening and reading every stream (pictures turned by
// a display matrix, lengths from track tags or measured from the packets of a file that states
// none, variable frame rates) and asking how far the streams reach must end in
// units or a clean end, never a crash.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dshow/MediaDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char name[] = "/tmp/vr-media-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        using dshow::TMediaDecoder;
        for (const auto& s : TMediaDecoder::Streams(name, nullptr)) {
            auto decoder = TMediaDecoder::Open(name, s.Index, nullptr);
            if (!decoder) continue;
            dshow::TDecodedUnit unit;
            // A few units straight, then a seek back into them.
            const auto kind = s.Video ? dshow::TOutputKind::RGB24 : dshow::TOutputKind::PCM16;
            for (int i = 0; i < 4 && decoder->Next(unit, kind); ++i) {
            }
            if (decoder->Seek(1)) decoder->Next(unit, kind);
        }
        TMediaDecoder::Reach(name, nullptr);
    }
    unlink(name);
    return 0;
}
