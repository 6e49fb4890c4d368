// The merge driver: opens the files of a merge list as the Merge & Cut page does (each file's
// first video and first MPEG audio stream), fills and checks a cut engine, creates the output,
// and runs the engine and the system encoder under a progress reporter.
//
// The output is created only after every input is open, through the file stream's creation,
// which refuses a path that is the same file as an input this process holds open (EFCreateError):
// an output named as one of its inputs leaves that input untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Library/mpegtool/MPEGToolProgress.h"
#include "Library/mpegtool/MPEGTool_Cut.h"

class TMPEGDemultiplexerStream;
class TMPEGSystemEncoder;

struct TMPEGToolMergeEntry {
    AnsiString FileName;
    long double StartTime = 0;
    long double EndTime = -1;
};

// The streams opened for one merge; freed with it.
class TMPEGToolMergeSources {
  public:
    TMPEGToolMergeSources();
    ~TMPEGToolMergeSources();
    // Adds one video and one audio item per entry to the engine, with the streams that opened.
    // Raises Exception "File %s is not MPEG file." when neither stream of an entry opens.
    void Open(const std::vector<TMPEGToolMergeEntry>& entries, TMPEGTool_CutEngine& engine);
    bool Empty() const { return streams_.empty(); }

  private:
    std::vector<std::unique_ptr<TMPEGDemultiplexerStream>> streams_;
};

// The resource text of a system encoder status (system_status), empty for the idle one.
AnsiString SystemStatusText(uint8_t status);

// What the progress window's Run does, without a window: the run step, then the system
// encoder's Start and Finish, a new step line at each status change and Progress at each of the
// encoder's progress calls. OnProgress is cleared again in every case.
void RunSystemEncoderSteps(TMPEGSystemEncoder& encoder, const std::function<void()>& runStep,
                           TMPEGToolProgress& progress);

struct TMPEGToolMergeResult {
    long double VideoTime = 0;  // seconds of joined video
    long double AudioTime = 0;
    int32_t UnderflowCount = 0;
    int64_t OutputSize = 0;
};

// The whole merge: open, check (a misfit raises its EMPEGCutError), create the output, run.
// An output left empty by a failure is deleted. streamType: a TMPEGSystemEncoder_StreamType.
TMPEGToolMergeResult MergeMPEGFiles(const AnsiString& outputName, uint8_t streamType,
                                    const std::vector<TMPEGToolMergeEntry>& entries,
                                    TMPEGToolProgress& progress);
