// The inverse-telecine list of a job's video source: which field pictures make up each output
// frame, with the settings of the automatic analysis and its cache bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Library/filter/Deinterlace.h"

enum TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType : uint8_t {
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Motion,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_30fps_Interlace,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_24_30fps,
};

enum TMPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_DeinterlaceType : uint8_t {
    MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Force,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_Ex,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime,
    MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime2,
};

// Flags bit 0: this output frame repeats the picture of the nearest earlier entry without it.
inline constexpr uint8_t DeinterlaceExFlag_Repeat = 1;

struct TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry {
    int32_t FieldPosition = 0;  // in fields of the source, two per source frame
    TVideoFilter_DeinterlaceType DeinterlaceType = VideoFilter_Deinterlace_None;
    uint8_t Flags = 0;
    bool operator==(const TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry&) const = default;
};

class TMPEGEncodeJob_Source_Video_DeinterlaceEx {
public:
    using Entry = TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry;

    bool Enabled = false;
    int32_t FrameRate1 = 4;
    int32_t FrameRate2 = 5;
    bool AutoProcess = false;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType AutoType =
        MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_DeinterlaceType AutoDeinterlaceType =
        MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Force;
    TVideoFilter_DeinterlaceType AutoForceDeinterlaceType = VideoFilter_Deinterlace_None;
    int32_t AutoDeinterlaceThreshold = 600;
    std::vector<uint8_t> Cache;  // the analysis cache, kept as it is

    // No entries, no cache, the defaults above.
    void Reset();
    // Enabled, not left to the automatic analysis, and at least one entry.
    bool IsActive() const;

    int Count() const { return static_cast<int>(entries_.size()); }
    // Raises EListError "List index is out of range(%d)" outside 0..Count-1.
    const Entry& GetEntry(int index) const;
    void Add(const Entry& entry);
    void Clear() { entries_.clear(); }

    // The entry whose picture output frame n shows: entry n, or for a repeat the nearest earlier
    // entry without the repeat flag (entry n itself when there is none). False outside the list.
    bool PictureEntry(int64_t outputFrame, Entry& entry) const;

    // The "List" value: EntrySize (6), Count, then the entries with the type stored as its index
    // in the stored-type table.
    std::vector<uint8_t> WriteList() const;
    // Reads a "List" value; entries written with fewer bytes read with the missing bytes zero,
    // larger sizes read as 6. A count the bytes cannot hold raises EReadError
    // and leaves the list as it was.
    void ReadList(std::span<const uint8_t> data);

    // The stored-type table both ways: a stored value outside it reads as None, a type missing
    // from it stores as 0.
    static TVideoFilter_DeinterlaceType StoredToType(uint8_t stored);
    static uint8_t TypeToStored(TVideoFilter_DeinterlaceType type);

    bool operator==(const TMPEGEncodeJob_Source_Video_DeinterlaceEx&) const = default;

private:
    std::vector<Entry> entries_;
};
