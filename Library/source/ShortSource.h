// Sources that end before the length their container states. A reader that meets the early end
// still answers as before (the last picture held, silence for the missing sound), and notes the
// first position it could not read here, so that an encode can fail instead of passing off a
// damaged source as a whole one. A small tail (a container's rounding) is not noted by the
// readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TShortSourceReport {
    std::string FileName;
    bool Video = true;       // else audio
    int64_t Position = 0;    // the first frame or sample frame that could not be read
    int64_t Stated = 0;      // frames or sample frames the container stated
    int64_t Rate = 0;        // sample frames per second (audio)
    // The file states no length and none could be measured from its packets: nothing of it
    // can be told whole.
    bool NoLength = false;
};

// Keeps the first report (of any source) since the last clear. Any thread.
void ReportShortSource(const TShortSourceReport& report);
bool ShortSourceReported();
std::optional<TShortSourceReport> FirstShortSourceReport();
void ClearShortSourceReports();
// "The source \"%s\" ends before its stated length: video frame %d of %d could not be read."
// (or "audio sample %d of %d (%s)" with the position's time); for a source without a length
// "The source \"%s\" states no length, and none could be measured from its contents."
std::string ShortSourceMessage(const TShortSourceReport& report);
