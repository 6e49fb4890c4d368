/*
 * Holds one process-wide report of a source that ended early and words a report for the user. A
 * mutex guards the report itself, while an atomic flag beside it lets ShortSourceReported answer
 * without taking the lock. ReportShortSource and ClearShortSourceReports change both under that
 * lock, which keeps them in step.
 */
#include "Library/source/ShortSource.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex reportLock;
std::optional<TShortSourceReport> firstReport;
std::atomic<bool> reported{false};

}  // namespace

void ReportShortSource(const TShortSourceReport& report) {
    std::lock_guard guard(reportLock);
    if (firstReport) return;
    firstReport = report;
    reported = true;
}

bool ShortSourceReported() { return reported; }

std::optional<TShortSourceReport> FirstShortSourceReport() {
    std::lock_guard guard(reportLock);
    return firstReport;
}

void ClearShortSourceReports() {
    std::lock_guard guard(reportLock);
    firstReport.reset();
    reported = false;
}

std::string ShortSourceMessage(const TShortSourceReport& r) {
    if (r.NoLength)
        return "The source \"" + r.FileName +
               "\" states no length, and none could be measured from its contents.";
    // The file name is joined on as a std::string, so this buffer needs room only for the fixed
    // words and the numbers.
    char text[160];
    if (r.Video) {
        std::snprintf(text, sizeof text, "video frame %lld of %lld", static_cast<long long>(r.Position),
                      static_cast<long long>(r.Stated));
    } else {
        // A rate of 0 gives 0 seconds instead of a division by zero; sample 96000 at rate 48000
        // gives 2.000 s.
        const double seconds = r.Rate > 0 ? double(r.Position) / double(r.Rate) : 0;
        std::snprintf(text, sizeof text, "audio sample %lld of %lld (at %.3f s)",
                      static_cast<long long>(r.Position), static_cast<long long>(r.Stated), seconds);
    }
    return "The source \"" + r.FileName + "\" ends before its stated length: " + text + " could not be read.";
}
