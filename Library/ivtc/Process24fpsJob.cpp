/*
 * Converts inverse-telecine decisions between detection data, indexed by field position, and the
 * job's list, which holds just the marked positions; both ways carry the two frame rates
 * unchanged.
 */
#include "Library/ivtc/Process24fpsJob.h"

#include <algorithm>

void AssignFrom24fpsData(TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                         const TProcess24fpsData& data) {
    list.FrameRate1 = data.FrameRate1;
    list.FrameRate2 = data.FrameRate2;
    list.Clear();
    const int32_t count = std::min(data.Count(), data.Length());
    for (int32_t p = 0; p < count; ++p) {
        const TProcess24fpsEntry& e = data.Entry(p);
        if (!e.Marked) continue;
        TMPEGEncodeJob_Source_Video_DeinterlaceEx_Entry entry;
        entry.FieldPosition = p;
        entry.DeinterlaceType = static_cast<TVideoFilter_DeinterlaceType>(e.DeinterlaceType);
        entry.Flags = e.Repeat ? DeinterlaceExFlag_Repeat : 0;
        list.Add(entry);
    }
}

void AssignTo24fpsData(const TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                       TProcess24fpsData& data) {
    // Starting at -1 makes an empty list size data to 0. The largest position is found first, so
    // entry order does not matter: 0, 9 and 3 give 10 slots.
    int32_t last = -1;
    for (int i = 0; i < list.Count(); ++i) last = std::max(last, list.GetEntry(i).FieldPosition);
    data.SetCount(last + 1);
    for (int i = 0; i < list.Count(); ++i) {
        const auto& entry = list.GetEntry(i);
        if (entry.FieldPosition < 0) continue;
        TProcess24fpsEntry& e = data.Entry(entry.FieldPosition);
        e.Marked = 1;
        e.DeinterlaceType = entry.DeinterlaceType;
        // Other bits of Flags are not carried into data.
        e.Repeat = (entry.Flags & DeinterlaceExFlag_Repeat) ? 1 : 0;
    }
    data.FrameRate1 = list.FrameRate1;
    data.FrameRate2 = list.FrameRate2;
}
