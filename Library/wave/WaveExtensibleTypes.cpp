/*
 * Converts WAVE format descriptions between their plain and extensible forms and between memory
 * records and stored bytes. ToWaveFormatExtensible is the common ground: it brings a format into
 * the extensible form, using GetWaveFormatChannelOrder for the speaker mask of plain ones, and
 * ToWaveFormatEx builds on it and then accepts only what the plain form can express.
 * ReadWaveFormatBlock and WriteWaveFormatBlock handle the byte layout. The functions keep no
 * state, and a format is cast to the extensible record only after a test of its tag.
 */
#include "Library/wave/WaveExtensibleTypes.h"

#include <cstring>

#include "Library/wave/WaveByteOrder.h"

namespace {

using namespace wave_bytes;

const WAVEFORMATEXTENSIBLE& AsExtensible(const WAVEFORMATEX& format) {
    // Format is the first member of the standard-layout WAVEFORMATEXTENSIBLE; the caller
    // guarantees the whole record behind a 0xFFFE tag.
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
}

bool IsPCMOrFloatGUID(const TWaveGUID& guid) {
    return guid == KSDATAFORMAT_SUBTYPE_PCM || guid == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// Fills the fields every extensible result shares once channels, rate and container are known.
void FinishExtensible(WAVEFORMATEXTENSIBLE& e, uint16_t channels, uint32_t rate, uint16_t bits,
                      uint16_t validBits, uint32_t mask, const TWaveGUID& subFormat) {
    e.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    e.Format.nChannels = channels;
    e.Format.nSamplesPerSec = rate;
    e.Format.wBitsPerSample = bits;
    // Whole bytes per sample: 24-bit stereo gives 2 * 3 = 6, and at 48000 Hz the byte rate below
    // becomes 288000.
    e.Format.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
    e.Format.nAvgBytesPerSec = static_cast<uint32_t>(e.Format.nBlockAlign) * rate;
    e.Format.cbSize = 22;
    e.wValidBitsPerSample = validBits;
    e.dwChannelMask = mask;
    e.SubFormat = subFormat;
}

}  // namespace

void SetPCMWaveFormat(WAVEFORMATEX& format, uint32_t sampleRate, uint16_t bitsPerSample,
                      uint16_t channels) {
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = bitsPerSample;
    format.nBlockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    format.nAvgBytesPerSec = static_cast<uint32_t>(format.nBlockAlign) * sampleRate;
    format.cbSize = 0;
}

void GetWaveFormatChannelOrder(const WAVEFORMATEX& format, TWaveFormatChannelOrderList& order) {
    order.clear();
    const size_t channels = format.nChannels;
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const uint32_t mask = AsExtensible(format).dwChannelMask;
        // Stops at the channel count, so surplus high mask bits are ignored: mask 0x33 with 4
        // channels gives 1, 2, 16, 32, and with 2 channels just 1, 2.
        for (int bit = 0; bit < 32 && order.size() < channels; ++bit) {
            if (mask & (1u << bit)) order.push_back(1u << bit);
        }
        // Pads only, since the loop never exceeds the count: mask 3 with 4 channels gives 1, 2, 0,
        // 0.
        order.resize(channels, 0);
        return;
    }
    using namespace speaker;
    switch (channels) {
        case 1:
            // No speaker bit, so the mask built from this order is 0, the value ToWaveFormatEx
            // requires for mono.
            order = {0};
            break;
        case 2:
            order = {kFrontLeft, kFrontRight};
            break;
        case 3:
            order = {kFrontLeft, kFrontCenter, kFrontRight};
            break;
        case 4:
            order = {kFrontLeft, kFrontRight, kBackLeft, kBackRight};
            break;
        case 5:
            order = {kFrontLeft, kFrontCenter, kFrontRight, kBackLeft, kBackRight};
            break;
        case 6:
            order = {kFrontLeft, kFrontCenter, kFrontRight, kBackLeft, kBackRight, kLowFrequency};
            break;
        default:
            break;
    }
}

// Looks at the tag and sub-format alone; channel count and sample width are left to the caller.
bool IsSupportedWaveFormat(const WAVEFORMATEX& format) {
    switch (format.wFormatTag) {
        case WAVE_FORMAT_PCM:
        case WAVE_FORMAT_IEEE_FLOAT:
            return true;
        case WAVE_FORMAT_EXTENSIBLE:
            return IsPCMOrFloatGUID(AsExtensible(format).SubFormat);
        default:
            return false;
    }
}

bool ToWaveFormatExtensible(const WAVEFORMATEX& format, WAVEFORMATEXTENSIBLE& extensible) {
    // The output is cleared before format is read, so the two must not share storage.
    std::memset(&extensible, 0, sizeof(extensible));
    if (format.nChannels == 0) return false;
    const uint32_t rate = format.nSamplesPerSec;

    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const WAVEFORMATEXTENSIBLE& source = AsExtensible(format);
        if (IsPCMOrFloatGUID(source.SubFormat)) {
            // Copied as stored: block align and byte rate are not recomputed here.
            extensible = source;
        } else {
            // The channel count and mask survive, while the sample width is set to 16 whatever the
            // source had.
            FinishExtensible(extensible, format.nChannels, rate, 16, 16, source.dwChannelMask,
                             KSDATAFORMAT_SUBTYPE_PCM);
        }
        return true;
    }

    TWaveFormatChannelOrderList order;
    GetWaveFormatChannelOrder(format, order);
    uint16_t channels = format.nChannels;
    uint32_t mask = 0;
    // An empty order means 7 or more channels, which have no fixed speaker positions: the count
    // is kept and the mask stays 0.
    for (const uint32_t bit : order) mask |= bit;
    // For 1 to 6 channels the list has one entry per channel, so this leaves the count unchanged.
    if (!order.empty()) channels = static_cast<uint16_t>(order.size());

    switch (format.wFormatTag) {
        case WAVE_FORMAT_PCM:
            FinishExtensible(extensible, channels, rate, format.wBitsPerSample,
                             format.wBitsPerSample, mask, KSDATAFORMAT_SUBTYPE_PCM);
            break;
        case WAVE_FORMAT_IEEE_FLOAT:
            // Float is described as 32 bits whatever width the plain format states.
            FinishExtensible(extensible, channels, rate, 32, 32, mask,
                             KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
            break;
        default:
            FinishExtensible(extensible, channels, rate, 16, 16, mask, KSDATAFORMAT_SUBTYPE_PCM);
            break;
    }
    return true;
}

bool ToWaveFormatEx(const WAVEFORMATEX& format, WAVEFORMATEX& plain) {
    std::memset(&plain, 0, sizeof(plain));
    WAVEFORMATEXTENSIBLE e;
    // Going through the extensible form lets one set of tests serve both kinds of input; plain is
    // already cleared, so it must not be the storage of format.
    if (!ToWaveFormatExtensible(format, e)) return false;

    if (e.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
        plain.wFormatTag = WAVE_FORMAT_PCM;
    } else if (e.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
        plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
        return false;
    }
    const uint16_t channels = e.Format.nChannels;
    // A mask on mono or a different pair of speakers would be lost in the plain form, which has no
    // mask field.
    if (!((channels == 1 && e.dwChannelMask == 0) || (channels == 2 && e.dwChannelMask == 3))) {
        return false;
    }
    const uint16_t bits = e.Format.wBitsPerSample;
    // 20 valid bits in a 24-bit container fail here, as do 32-bit float formats, although their
    // tag was already set above.
    if ((bits != 8 && bits != 16) || bits != e.wValidBitsPerSample) return false;

    plain.nChannels = channels;
    plain.nSamplesPerSec = e.Format.nSamplesPerSec;
    plain.wBitsPerSample = format.wBitsPerSample;
    plain.nBlockAlign = static_cast<uint16_t>(channels * (plain.wBitsPerSample / 8));
    plain.nAvgBytesPerSec = static_cast<uint32_t>(plain.nBlockAlign) * plain.nSamplesPerSec;
    plain.cbSize = 0;
    return true;
}

bool ReadWaveFormatBlock(const uint8_t* block, size_t size, WAVEFORMATEXTENSIBLE& format) {
    std::memset(&format, 0, sizeof(format));
    if (block == nullptr || size < 16) return false;
    WAVEFORMATEX& f = format.Format;
    f.wFormatTag = GetLE16(block);
    f.nChannels = GetLE16(block + 2);
    f.nSamplesPerSec = GetLE32(block + 4);
    f.nAvgBytesPerSec = GetLE32(block + 8);
    f.nBlockAlign = GetLE16(block + 12);
    f.wBitsPerSample = GetLE16(block + 14);
    // Blocks of 16 or 17 bytes end before this field is complete.
    f.cbSize = size >= 18 ? GetLE16(block + 16) : 0;
    // The sub-format begins at byte 24 and takes 16, hence the 40-byte minimum.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && size >= 40) {
        format.wValidBitsPerSample = GetLE16(block + 18);
        format.dwChannelMask = GetLE32(block + 20);
        format.SubFormat.Data1 = GetLE32(block + 24);
        format.SubFormat.Data2 = GetLE16(block + 28);
        format.SubFormat.Data3 = GetLE16(block + 30);
        std::memcpy(format.SubFormat.Data4, block + 32, 8);
    }
    return true;
}

size_t WaveFormatBlockSize(const WAVEFORMATEX& format) {
    // The tag alone decides and cbSize is not consulted, so WriteWaveFormatBlock stores no other
    // extension.
    return format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                       : sizeof(WAVEFORMATEX);
}

std::vector<uint8_t> WriteWaveFormatBlock(const WAVEFORMATEX& format) {
    std::vector<uint8_t> block(WaveFormatBlockSize(format), 0);
    uint8_t* p = block.data();
    PutLE16(p, format.wFormatTag);
    PutLE16(p + 2, format.nChannels);
    PutLE32(p + 4, format.nSamplesPerSec);
    PutLE32(p + 8, format.nAvgBytesPerSec);
    PutLE16(p + 12, format.nBlockAlign);
    PutLE16(p + 14, format.wBitsPerSample);
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const WAVEFORMATEXTENSIBLE& e = AsExtensible(format);
        // A constant rather than the record's cbSize, so the field agrees with the block size: 18
        // + 22 = 40 here and 18 + 0 below.
        PutLE16(p + 16, 22);
        PutLE16(p + 18, e.wValidBitsPerSample);
        PutLE32(p + 20, e.dwChannelMask);
        PutLE32(p + 24, e.SubFormat.Data1);
        PutLE16(p + 28, e.SubFormat.Data2);
        PutLE16(p + 30, e.SubFormat.Data3);
        std::memcpy(p + 32, e.SubFormat.Data4, 8);
    } else {
        PutLE16(p + 16, 0);
    }
    return block;
}
