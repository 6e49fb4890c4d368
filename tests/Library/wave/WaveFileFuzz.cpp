// Fuzz target of the WAVE reader and the linear-PCM convertors: any input must end in the readers'
// own errors, never in a crash, a hang or an allocation of a size that a damaged header declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/LinearPCMAudioEncoder.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"

namespace {

void ReadAsWave(TLargeMemoryStream& stream) {
    stream.SetPosition(0);
    try {
        TWaveFileReader reader(stream);
        std::vector<uint8_t> buffer(4096);
        reader.ReadData(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
        reader.ReadData(buffer.data(), 16, reader.DataSize() - 1);
        WAVEFORMATEXTENSIBLE format;
        if (ReadWaveFormatBlock(reader.Format(), static_cast<size_t>(reader.FormatSize()),
                                format)) {
            TWaveFormatChannelOrderList order;
            GetWaveFormatChannelOrder(format.Format, order);
            WAVEFORMATEXTENSIBLE e;
            WAVEFORMATEX plain;
            ToWaveFormatExtensible(format.Format, e);
            ToWaveFormatEx(format.Format, plain);
        }
    } catch (const EWaveFileError&) {
    }
}

void ReadAsLinearPCM(TLargeMemoryStream& stream) {
    stream.SetPosition(0);
    try {
        TWaveFileToLinearPCMStreamConvertor lpcm(stream);
        // A damaged data size may announce gigabytes: read the first megabyte and the end.
        std::vector<uint8_t> buffer(65536);
        for (int i = 0; i < 16; ++i) {
            if (lpcm.Read(buffer.data(), static_cast<int32_t>(buffer.size())) == 0) break;
        }
        lpcm.Seek(TLargeStream::kFromEnd, -1000);
        lpcm.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    } catch (const EWaveFileError&) {
    } catch (const ELinearPCMAudioEncoderError&) {
    }
}

void WriteAsLinearPCM(const uint8_t* data, size_t size) {
    TLargeMemoryStream target;
    try {
        TLinearPCMStreamToWaveFileConvertor convertor(target);
        // In two pieces, so that the header and the samples may arrive in separate writes.
        const size_t half = size / 2;
        convertor.Write(data, static_cast<int32_t>(half));
        convertor.Write(data + half, static_cast<int32_t>(size - half));
    } catch (const EMPEGSystemEncoderError&) {
    } catch (const EWaveFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TLargeMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    ReadAsWave(stream);
    ReadAsLinearPCM(stream);
    WriteAsLinearPCM(data, size);
    return 0;
}
