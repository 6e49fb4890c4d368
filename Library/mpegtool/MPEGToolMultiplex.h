// What the MPEG tools window's multiplexing runs do apart from their windows: opening the files
// of a merge list into a cut engine, and writing one system stream from source streams or from
// the engine's joined streams. The window shows its progress window where a console or a test
// reports to a TMPEGToolProgress of its own; both go through these functions.
//
// The output is created only after every input is open, through the file stream class, which
// refuses a path that is the same file as an input this process holds open (EFCreateError): an
// output named as one of its inputs leaves that input untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Library/mpegtool/MPEGToolProgress.h"
#include "Library/mpegtool/MPEGTool_Cut.h"

class TMPEGDemultiplexerStream;
class TMPEGSystemEncoder;

// One entry of a merge list. ListItem is the caller's record of the entry, handed on to the cut
// items (not owned), so that a correction can find the entries the engine rejected.
struct TMPEGToolMergeEntry {
    AnsiString FileName;
    long double StartTime = 0;
    long double EndTime = -1;  // -1: to the end of the file
    void* ListItem = nullptr;
};

// The streams opened for one merge run or one correction pass; freed with it.
class TMPEGToolMergeSources {
  public:
    TMPEGToolMergeSources();
    ~TMPEGToolMergeSources();
    // Opens each entry's first video and first MPEG audio stream and adds one video and one
    // audio item per entry to the engine, in list order, with the streams that opened.
    // Raises Exception "File %s is not MPEG file." when neither stream of an entry opens.
    void Open(const std::vector<TMPEGToolMergeEntry>& entries, TMPEGTool_CutEngine& engine);
    bool Empty() const { return streams_.empty(); }

  private:
    std::vector<std::unique_ptr<TMPEGDemultiplexerStream>> streams_;
};

// The step line of a system encoder status (system_status), empty for the idle one.
AnsiString SystemStatusText(uint8_t status);

// Runs a system encoder to its end: runStep (when set), then Start and Finish, with onProgress
// called at each of the encoder's progress calls. OnProgress is cleared again in every case.
void RunSystemEncoder(TMPEGSystemEncoder& encoder, const std::function<void()>& runStep,
                      const std::function<void()>& onProgress);

// The cut engine's part of a merge run, to be run first inside the progress display given.
using TMPEGToolRunStep = std::function<void(TMPEGToolProgress& progress)>;
// Shows the run of an output: runs the encoder to its end (through RunSystemEncoder, with
// runStep first when it is set) and answers true when the user aborted it.
using TMPEGToolShowRun =
    std::function<bool(TMPEGSystemEncoder& encoder, const TMPEGToolRunStep& runStep)>;

// The run without a window: the engine's steps and a step line at each new encoder status go to
// progress, as the progress window shows them; never aborted (an EAbort of progress propagates).
TMPEGToolShowRun ReportRunTo(TMPEGToolProgress& progress);

// One input of an output: a stream kind (stream_kind) and its stream (not owned).
struct TMPEGToolMuxSource {
    uint8_t Kind;
    TMPEGDemultiplexerStream* Stream;
};

struct TMPEGToolMuxOutput {
    AnsiString FileName;
    uint8_t StreamType = 0;  // a TMPEGSystemEncoder_StreamType
    WideString WorkFolder;   // the system encoder's temporary files
    std::vector<TMPEGToolMuxSource> Sources;
    // A merge run's checked engine, whose joined streams are the sources; not owned.
    TMPEGTool_CutEngine* Engine = nullptr;
};

// Creates the output, adds the sources to a system encoder over it ("Can not add stream any
// more." when a kind has no stream identifier left), and shows the run through show; an output
// left empty, by a failure or an abort, is deleted. Answers the encoder's underflow count, 0
// when the run was aborted.
int32_t MultiplexToFile(const TMPEGToolMuxOutput& output, const TMPEGToolShowRun& show);
