// WAVE format blocks: the plain 18-byte WAVEFORMATEX and the 40-byte WAVEFORMATEXTENSIBLE as they
// are stored in a "fmt " chunk, and the small operations the audio paths share on them (plain PCM
// formats, supported-format test, channel order, conversions between the two forms).
//
// The structures keep the stored sizes (18 and 40 bytes) so that callers may size blocks with
// sizeof; they are never copied to or from a file as a whole: ReadWaveFormatBlock and
// WriteWaveFormatBlock go field by field, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef VR_WAVEFORMATEX_DEFINED
#define VR_WAVEFORMATEX_DEFINED

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;  // bytes of extension that follow
};

// The sub-format identifier of an extensible format.
struct TWaveGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const TWaveGUID&, const TWaveGUID&) = default;
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;  // wFormatTag 0xFFFE, cbSize 22
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    TWaveGUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

#endif  // VR_WAVEFORMATEX_DEFINED

// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr TWaveGUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000003-0000-0010-8000-00AA00389B71}
inline constexpr TWaveGUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Speaker bits of a channel mask.
namespace speaker {
constexpr uint32_t kFrontLeft = 1;
constexpr uint32_t kFrontRight = 2;
constexpr uint32_t kFrontCenter = 4;
constexpr uint32_t kLowFrequency = 8;
constexpr uint32_t kBackLeft = 16;
constexpr uint32_t kBackRight = 32;
}  // namespace speaker

// One entry per channel in sample order: the channel's single speaker bit, or 0 when it has no
// position.
using TWaveFormatChannelOrderList = std::vector<uint32_t>;

// A plain PCM format: tag 1, block align = Channels * (BitsPerSample div 8) (16-bit arithmetic),
// bytes per second = block align * SampleRate, cbSize 0.
void SetPCMWaveFormat(WAVEFORMATEX& format, uint32_t sampleRate, uint16_t bitsPerSample,
                      uint16_t channels);

// The functions below take either form. The extensible fields are read only when the tag is
// 0xFFFE; the caller then guarantees that Format is the head of a whole WAVEFORMATEXTENSIBLE
// (ReadWaveFormatBlock gives one from any "fmt " chunk).

// Extensible formats: the set bits of the channel mask from bit 0 upward, then 0 for channels
// without a bit. Plain formats of 1 to 6 channels: the fixed orders (mono 0; stereo L, R; 3: L, C,
// R; 4: L, R, BL, BR; 5: L, C, R, BL, BR; 6: L, C, R, BL, BR, LFE); other channel counts give an
// empty list.
void GetWaveFormatChannelOrder(const WAVEFORMATEX& format, TWaveFormatChannelOrderList& order);

// Integer PCM or IEEE float, plain or extensible.
bool IsSupportedWaveFormat(const WAVEFORMATEX& format);

// The extensible form of any format. Extensible PCM and float formats are copied; other
// extensible sub-formats become 16-bit PCM; plain formats take their channel count and mask from
// the channel order (plain formats of 7 or more channels keep their count with mask 0). Returns
// false, with the output cleared, for a format of 0 channels, which has no extensible form.
bool ToWaveFormatExtensible(const WAVEFORMATEX& format, WAVEFORMATEXTENSIBLE& extensible);

// The plain form, when one exists: 8- or 16-bit integer PCM (valid bits equal to the container),
// mono without a speaker bit or stereo with mask 3. Returns false otherwise; the output is then
// cleared or partly filled and must not be used.
bool ToWaveFormatEx(const WAVEFORMATEX& format, WAVEFORMATEX& plain);

// Reads a "fmt " chunk's bytes into an extensible record, field by field. Chunks of 16 bytes (no
// cbSize) are accepted; the extension is read only for tag 0xFFFE with at least 40 bytes, and an
// extensible format that is too short keeps a zero sub-format (so it is not supported). Returns
// false when the block is shorter than 16 bytes.
bool ReadWaveFormatBlock(const uint8_t* block, size_t size, WAVEFORMATEXTENSIBLE& format);

// The stored size of a format: 40 for tag 0xFFFE, otherwise 18 + cbSize limited to 18 (plain
// formats carry no extension here).
size_t WaveFormatBlockSize(const WAVEFORMATEX& format);

// Writes the format's WaveFormatBlockSize bytes, field by field, little-endian.
std::vector<uint8_t> WriteWaveFormatBlock(const WAVEFORMATEX& format);
