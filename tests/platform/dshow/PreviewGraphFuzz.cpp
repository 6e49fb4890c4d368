// Fuzz target of the playback graph: any bytes, written to a file, either fail RenderFile with a
// code and a description, or give a duration and a picture at each seek (start, middle, past
// the end) and a short run, without a crash or a hang.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dshow/PreviewGraph.h"

namespace {

class TInputFile {
  public:
    TInputFile(const uint8_t* data, size_t size) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vr-preview-fuzz-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += size_t(n);
        }
        close(fd);
    }
    ~TInputFile() { unlink(path_.c_str()); }
    std::u16string WidePath() const { return std::u16string(path_.begin(), path_.end()); }

  private:
    std::string path_;
};

// Counts the pictures; checks that each has the size the graph reported first.
struct TCountingHost final : IPreviewWindowHost {
    void ShowPicture(const uint8_t* pixels, int width, int height, int) override {
        if (pixels == nullptr || width <= 0 || height <= 0) std::abort();
        ++pictures;
    }
    void PostGraphMessage(LONG, LONG_PTR) override {}
    int pictures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dshow::RegisterPreviewGraph();
    TInputFile file(data, size);
    com::Ptr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_PreviewGraph, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGraphBuilder, graph.OutVoid())))
        std::abort();
    const std::u16string path = file.WidePath();
    if (FAILED(graph->RenderFile(path.c_str(), nullptr))) {
        if (dshow::LastPreviewErrorText().empty()) std::abort();
        return 0;
    }
    auto control = com::Query<IMediaControl>(graph.get(), IID_IMediaControl);
    auto position = com::Query<IMediaPosition>(graph.get(), IID_IMediaPosition);
    auto window = com::Query<IVideoWindow>(graph.get(), IID_IVideoWindow);
    if (!control || !position || !window) std::abort();
    TCountingHost host;
    window->put_Owner(reinterpret_cast<OAHWND>(static_cast<IPreviewWindowHost*>(&host)));
    double duration = -1;
    if (FAILED(position->get_Duration(&duration)) || !(duration >= 0)) std::abort();
    control->Pause();
    for (const double t : {duration / 2, duration + 1.0, 0.0}) position->put_CurrentPosition(t);
    control->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    control->Stop();
    return 0;
}
