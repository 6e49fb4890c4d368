// The vidrune program on an X server of its own, driven with xdotool as a user drives it. In the
// demo's folder the program starts, the wizard it opens at start is cancelled, File > Open project
// (Ctrl+O) takes examples/demo.vdp in the file dialog, Start encodes, the notices are answered,
// and the output is checked with ffprobe once the program has closed it. In a second run the
// wizard it opens at start builds the project from a source chosen with its Browse button and
// starts it at once ("Start encoding immediately"), through the output menu's save dialog. A
// third run ends the program with SIGTERM while the wizard waits on its second page. A fourth puts
// the wizard's job into the batch list with "Create another project(s)": the batch window shows it
// as a row, and deleting that row leaves the saved list empty.
//
// Nothing here waits a fixed time: before each key or click the test waits for a state it can see
// (a window of the program mapped with its title, the pointer reported over it, the keyboard focus
// on it, the preview's picture, the output file closed by the program), each wait bounded so that a
// stuck program fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoder/batch/BatchEncodeList.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/support/Poll.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed command line (nothing from outside goes into it) with a time limit; its output.
std::string RunLimited(const std::string& command) {
    std::string out;
    FILE* p = popen(("timeout -k 1 10 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class Program {
  public:
    explicit Program(pid_t pid) : pid_(pid) {}

    bool Ended() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    int Status() const { return status_; }
    pid_t Pid() const { return pid_; }

    // The program's mapped windows with their titles.
    std::vector<std::pair<std::string, std::string>> Windows() const {
        std::vector<std::pair<std::string, std::string>> windows;
        std::istringstream ids(RunLimited("xdotool search --onlyvisible --pid " + std::to_string(pid_)));
        std::string id;
        while (ids >> id) windows.emplace_back(id, Trim(RunLimited("xdotool getwindowname " + id)));
        return windows;
    }
    std::string WindowNamed(const std::string& title) const {
        for (const auto& [id, name] : Windows())
            if (name == title) return id;
        return {};
    }
    // A mapped window that none of the known ones is.
    std::string OtherWindow(const std::vector<std::string>& known) const {
        for (const auto& [id, name] : Windows())
            if (std::find(known.begin(), known.end(), id) == known.end()) return id;
        return {};
    }
    // Whether the program still holds the file open.
    bool HoldsOpen(const fs::path& file) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
            std::error_code linkError;
            if (fs::read_symlink(entry.path(), linkError) == file) return true;
        }
        return false;
    }

  private:
    pid_t pid_;
    int status_ = -1;
    bool ended_ = false;
};

// The pointer over the window at (x, y) of its client area, as the server reports it.
bool PointerOver(const std::string& window, int x, int y) {
    return PollUntil(
        [&] {
            RunLimited("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
            std::istringstream location(RunLimited("xdotool getmouselocation --shell"));
            std::string line;
            while (std::getline(location, line))
                if (line == "WINDOW=" + window) return true;
            return false;
        },
        20s, 50ms);
}

// The keyboard focus on the window, as the server reports it.
bool Focus(const std::string& window) {
    return PollUntil(
        [&] {
            RunLimited("xdotool windowfocus --sync " + window);
            return Trim(RunLimited("xdotool getwindowfocus")) == window;
        },
        20s, 50ms);
}

// Whether the row of the window's client area holds a pixel that is not black.
bool RowHasPicture(const std::string& window, int left, int top, int width) {
    const std::string rgb = RunLimited("import -window " + window + " -crop " + std::to_string(width) + "x1+" +
                                       std::to_string(left) + "+" + std::to_string(top) +
                                       " +repage -depth 8 rgb:-");
    if (rgb.size() != static_cast<size_t>(width) * 3) return false;
    for (const char c : rgb)
        if (static_cast<unsigned char>(c) > 40) return true;
    return false;
}

// Whether the file ends with the program end code, followed at most by the zero bytes that pad
// the last pack of a Video-CD stream.
bool EndsWithProgramEnd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 4096);
    std::string end(static_cast<size_t>(tail), '\0');
    in.seekg(size - tail);
    in.read(end.data(), tail);
    if (!in) return false;
    const size_t code = end.rfind(std::string("\x00\x00\x01\xB9", 4));
    return code != std::string::npos && end.find_first_not_of('\0', code + 4) == std::string::npos;
}

// The program with its libraries and banner in a folder of its own, with a settings file that
// opens the wizard at start and keeps the window's size for the preview.
void CopyProgram(const fs::path& folder) {
    const std::string bin = VR_BIN_DIR;
    fs::copy_file(bin + "/vidrune", folder / "vidrune");
    fs::copy_file(bin + "/vidrune.acf", folder / "vidrune.acf");
    for (const char* name : {"banner_en.dat", "banner_en.html", "banner_en.png"})
        fs::copy_file(bin + "/" + name, folder / name);
    for (const auto& entry : fs::directory_iterator(bin))
        if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), folder / entry.path().filename());
    std::ofstream ini(folder / "vidrune.ini");
    ini << "[Wizard]\nAutoStart=1\n[Option]\nPreviewFrequency=10\nPreviewAutoResizeWindow=0\n";
}

// Starts the program in the folder, its output going to stdout.txt and stderr.txt there.
pid_t StartProgram(const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string programPath = (folder / "vidrune").string();
    char* argv[] = {const_cast<char*>(programPath.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadLog(const fs::path& folder) {
    std::ifstream err(folder / "stderr.txt");
    return std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
}

// Kills the program should the test end before it did.
struct EndProgram {
    Program& p;
    ~EndProgram() {
        if (!p.Ended()) {
            kill(p.Pid(), SIGKILL);
            waitpid(p.Pid(), nullptr, 0);
        }
    }
};

// A file dialog of the program (a window none of the known ones is): the name is typed (when
// given) and Return pressed until the dialog has gone; false when it never showed or stayed.
bool AnswerFileDialog(Program& program, const std::vector<std::string>& known, const std::string& name) {
    std::string dialog;
    if (!PollUntil([&] { return !(dialog = program.OtherWindow(known)).empty(); }, 30s, 50ms)) return false;
    if (!Focus(dialog)) return false;
    if (!name.empty()) RunLimited("xdotool type --delay 30 " + Quote(name));
    // Return accepts the name (a completion list that took the first Return is gone by the next).
    return PollUntil(
        [&] {
            if (program.OtherWindow(known).empty()) return true;
            const std::string focus = Trim(RunLimited("xdotool getwindowfocus"));
            if (focus == dialog) RunLimited("xdotool key Return");
            else Focus(dialog);
            return PollUntil([&] { return program.OtherWindow(known).empty(); }, 3s, 50ms);
        },
        60s, 50ms);
}

// Presses Return in the program's window of that title, once it shows; false when it never did.
bool PressReturnIn(Program& program, const std::string& title) {
    std::string window;
    if (!PollUntil([&] { return !(window = program.WindowNamed(title)).empty(); }, 30s, 50ms)) return false;
    if (!Focus(window)) return false;
    RunLimited("xdotool key Return");
    return PollUntil([&] { return program.WindowNamed(title) != window; }, 30s, 50ms);
}

// Waits until the program has written and closed its output, answering the notices the start
// shows with their default button.
bool OutputCompletes(Program& program, const fs::path& output) {
    bool complete = false;
    PollUntil(
        [&] {
            if (program.Ended()) return true;
            const std::string notice = program.WindowNamed("Information");
            if (!notice.empty() && Focus(notice)) {
                RunLimited("xdotool key Return");
                PollUntil([&] { return program.WindowNamed("Information") != notice; }, 10s, 50ms);
            }
            complete = fs::exists(output) && !program.HoldsOpen(output) && EndsWithProgramEnd(output);
            return complete;
        },
        300s, 50ms);
    return complete;
}

// SIGTERM closes the window as its close box does; true when the program then ended cleanly.
bool CloseCleanly(Program& program) {
    kill(program.Pid(), SIGTERM);
    if (!PollUntil([&] { return program.Ended(); }, 60s, 50ms)) return false;
    return WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0;
}

// ffprobe reads the output as an MPEG file with the given video and sound streams and counts
// its pictures.
void ExpectMpegOutput(const fs::path& output, const std::string& video, const std::string& audio,
                      const std::string& pictures) {
    const std::string probe =
        RunLimited("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate "
                   "-show_entries format=format_name -of compact=p=0 " + Quote(output.string()));
    EXPECT_NE(probe.find(video), std::string::npos) << probe;
    EXPECT_NE(probe.find(audio), std::string::npos) << probe;
    EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
    const std::string frames = Trim(RunLimited("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                               "stream=nb_read_frames -of default=nw=1:nk=1 " + Quote(output.string())));
    EXPECT_EQ(frames, pictures);
}

TEST(ProgramWindowTest, OpenProjectFromTheFileMenuAndEncodeWithStart) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X server of its own (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null"), 0);

    // The demo's folder: the program with its libraries, the project and its source.
    TempFolder dir;
    const fs::path folder = dir.Path();
    CopyProgram(folder);
    fs::create_directories(folder / "examples");
    fs::copy_file(std::string(VR_SOURCE_DIR) + "/examples/demo.vdp", folder / "examples" / "demo.vdp");
    ASSERT_EQ(std::system(("cd " + Quote(folder) +
                           " && ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "testsrc2=size=720x480:rate=30000/1001:duration=2 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000:duration=2 -c:v mjpeg -q:v 3 -c:a pcm_s16le "
                           "-ac 2 demo-source.avi")
                              .c_str()),
              0);

    const pid_t pid = StartProgram(folder);
    ASSERT_GT(pid, 0);
    Program program(pid);
    EndProgram stop{program};
    const auto log = [&] { return ReadLog(folder); };

    // The main window and the wizard it opens at start.
    std::string main, wizard;
    ASSERT_TRUE(PollUntil(
        [&] {
            main = program.WindowNamed("Vidrune");
            wizard = program.WindowNamed("Project Wizard (1/5)");
            return program.Ended() || (!main.empty() && !wizard.empty());
        },
        120s, 50ms))
        << "the windows never showed\n" << log();
    ASSERT_FALSE(program.Ended()) << log();

    // Cancel on the wizard's first page closes it at once.
    ASSERT_TRUE(PointerOver(wizard, 468, 356));
    RunLimited("xdotool click 1");
    ASSERT_TRUE(
        PollUntil([&] { return program.WindowNamed("Project Wizard (1/5)").empty(); }, 30s, 50ms))
        << "the wizard stayed open";

    // File > Open project by its shortcut, in the main window.
    ASSERT_TRUE(Focus(main));
    RunLimited("xdotool key ctrl+o");
    ASSERT_TRUE(AnswerFileDialog(program, {main}, "examples/demo.vdp")) << "the open dialog never showed or stayed";

    // The project's source shows its first frame in the preview below the buttons.
    ASSERT_TRUE(PollUntil([&] { return RowHasPicture(main, 8, 400, 532); }, 30s, 50ms))
        << "the project's first frame never showed\n" << log();

    // Start (the menu bar above moves it down by 20 to 34 pixels; this point is inside it for all).
    ASSERT_TRUE(PointerOver(main, 583, 290));
    RunLimited("xdotool click 1");

    // The notices the start shows are answered with their default button, until the program has
    // written and closed its output.
    const fs::path output = folder / "demo.mpg";
    ASSERT_TRUE(OutputCompletes(program, output)) << "the encode never ended or the program ended first\n" << log();
    ASSERT_TRUE(CloseCleanly(program)) << "the program did not close cleanly\n" << log();

    // Every picture of the 2-second source is there.
    ExpectMpegOutput(output, "codec_name=mpeg2video|codec_type=video|width=720|height=480",
                     "codec_name=mp2|codec_type=audio|sample_rate=48000", "60");
}

TEST(ProgramWindowTest, WizardAtStartBuildsTheProjectAndStartsItAtOnce) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X server of its own (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null"), 0);

    TempFolder dir;
    const fs::path folder = dir.Path();
    CopyProgram(folder);
    // A progressive NTSC-sized source for the wizard's default format (Video-CD NTSC).
    const fs::path source = folder / "holiday.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "testsrc2=size=352x240:rate=30000/1001:duration=2 -f lavfi -i "
                           "sine=frequency=440:sample_rate=44100:duration=2 -c:v mjpeg -q:v 3 -c:a pcm_s16le "
                           "-ac 2 " + Quote(source.string()))
                              .c_str()),
              0);

    const pid_t pid = StartProgram(folder);
    ASSERT_GT(pid, 0);
    Program program(pid);
    EndProgram stop{program};
    const auto log = [&] { return ReadLog(folder); };

    std::string main, wizard;
    ASSERT_TRUE(PollUntil(
        [&] {
            main = program.WindowNamed("Vidrune");
            wizard = program.WindowNamed("Project Wizard (1/5)");
            return program.Ended() || (!main.empty() && !wizard.empty());
        },
        120s, 50ms))
        << "the windows never showed\n" << log();
    ASSERT_FALSE(program.Ended()) << log();

    // Next moves one page on; the page's number is in the wizard's title.
    const auto next = [&](int page) {
        if (!PointerOver(wizard, 374, 356)) return false;
        RunLimited("xdotool click 1");
        const std::string title = "Project Wizard (" + std::to_string(page) + "/5)";
        return PollUntil(
            [&] {
                // A notice the page shows is answered with its default button.
                const std::string notice = program.WindowNamed("Information");
                if (!notice.empty() && Focus(notice)) RunLimited("xdotool key Return");
                return program.WindowNamed(title) == wizard;
            },
            30s, 50ms);
    };
    ASSERT_TRUE(next(2)) << "the Source page never showed\n" << log();

    // The video source through the page's Browse button and the open dialog.
    ASSERT_TRUE(PointerOver(wizard, 469, 67));
    RunLimited("xdotool click 1");
    ASSERT_TRUE(AnswerFileDialog(program, {main, wizard}, source.string()))
        << "the open dialog never showed or stayed\n" << log();
    for (int page = 3; page <= 5; ++page) ASSERT_TRUE(next(page)) << "page " << page << " never showed\n" << log();

    // OK with "Start encoding immediately" (on by default): the new file is confirmed, the wizard
    // closes, and the output menu's save dialog offers the name the wizard made.
    ASSERT_TRUE(PointerOver(wizard, 374, 356));
    RunLimited("xdotool click 1");
    ASSERT_TRUE(PressReturnIn(program, "Create")) << "the new file was not confirmed\n" << log();
    ASSERT_TRUE(PollUntil([&] { return program.WindowNamed("Project Wizard (5/5)").empty(); }, 30s, 50ms))
        << "the wizard stayed open\n" << log();
    ASSERT_TRUE(AnswerFileDialog(program, {main}, "")) << "the save dialog never showed or stayed\n" << log();

    const fs::path output = folder / "holiday.mpg";
    ASSERT_TRUE(OutputCompletes(program, output)) << "the encode never ended or the program ended first\n" << log();
    ASSERT_TRUE(CloseCleanly(program)) << "the program did not close cleanly\n" << log();

    ExpectMpegOutput(output, "codec_name=mpeg1video|codec_type=video|width=352|height=240",
                     "codec_name=mp2|codec_type=audio|sample_rate=44100", "60");
}

TEST(ProgramWindowTest, WizardJobForTheBatchShowsAsARowThatDeletesItsJob) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X server of its own (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0);

    TempFolder dir;
    const fs::path folder = dir.Path();
    CopyProgram(folder);
    const fs::path source = folder / "holiday.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "testsrc2=size=352x240:rate=30000/1001:duration=1 -f lavfi -i "
                           "sine=frequency=440:sample_rate=44100:duration=1 -c:v mjpeg -q:v 3 -c:a pcm_s16le "
                           "-ac 2 " + Quote(source.string()))
                              .c_str()),
              0);

    const pid_t pid = StartProgram(folder);
    ASSERT_GT(pid, 0);
    Program program(pid);
    EndProgram stop{program};
    const auto log = [&] { return ReadLog(folder); };

    std::string main, wizard;
    ASSERT_TRUE(PollUntil(
        [&] {
            main = program.WindowNamed("Vidrune");
            wizard = program.WindowNamed("Project Wizard (1/5)");
            return program.Ended() || (!main.empty() && !wizard.empty());
        },
        120s, 50ms))
        << "the windows never showed\n" << log();
    ASSERT_FALSE(program.Ended()) << log();

    const auto click = [&](const std::string& window, int x, int y) {
        if (!PointerOver(window, x, y)) return false;
        RunLimited("xdotool click 1");
        return true;
    };
    const auto next = [&](int page) {
        if (!click(wizard, 374, 356)) return false;
        const std::string title = "Project Wizard (" + std::to_string(page) + "/5)";
        return PollUntil(
            [&] {
                const std::string notice = program.WindowNamed("Information");
                if (!notice.empty() && Focus(notice)) RunLimited("xdotool key Return");
                return program.WindowNamed(title) == wizard;
            },
            30s, 50ms);
    };
    ASSERT_TRUE(next(2)) << "the Source page never showed\n" << log();
    ASSERT_TRUE(click(wizard, 469, 67));
    ASSERT_TRUE(AnswerFileDialog(program, {main, wizard}, source.string()))
        << "the open dialog never showed or stayed\n" << log();
    for (int page = 3; page <= 5; ++page) ASSERT_TRUE(next(page)) << "page " << page << " never showed\n" << log();

    // "Create another project(s)", OK and the new file confirmed: the wizard starts over.
    ASSERT_TRUE(click(wizard, 40, 178));
    ASSERT_TRUE(click(wizard, 374, 356));
    ASSERT_TRUE(PressReturnIn(program, "Create")) << "the new file was not confirmed\n" << log();
    ASSERT_TRUE(PollUntil([&] { return program.WindowNamed("Project Wizard (1/5)") == wizard; }, 30s, 50ms))
        << "the wizard did not start over\n" << log();
    // No second job: Cancel, and Yes to go back to the main window.
    ASSERT_TRUE(click(wizard, 468, 356));
    ASSERT_TRUE(PressReturnIn(program, "Project Wizard")) << "Cancel did not ask\n" << log();

    // The batch window shows the job as its first row: clicking it and Delete asks, and Yes
    // removes the job.
    std::string batch;
    ASSERT_TRUE(PollUntil([&] { return !(batch = program.WindowNamed("Batch encode")).empty(); }, 30s, 50ms))
        << "the batch window never showed\n" << log();
    ASSERT_TRUE(click(batch, 60, 32));
    ASSERT_TRUE(click(batch, 588, 122));
    ASSERT_TRUE(PressReturnIn(program, "Delete project")) << "no row was there to delete\n" << log();
    ASSERT_TRUE(CloseCleanly(program)) << "the program did not close cleanly\n" << log();

    TBatchEncodeList saved;
    ASSERT_NO_THROW(saved.LoadFromFile((folder / "CurrentBatch.vbq").string()));
    EXPECT_EQ(saved.Count(), 0);
}

// SIGTERM while the start wizard waits on a later page, whose Cancel asks first: the program ends
// at once instead of asking a question nobody can answer any more.
TEST(ProgramWindowTest, SignalEndsTheProgramWhileTheWizardWaits) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X server of its own (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    TempFolder dir;
    const fs::path folder = dir.Path();
    CopyProgram(folder);
    const pid_t pid = StartProgram(folder);
    ASSERT_GT(pid, 0);
    Program program(pid);
    EndProgram stop{program};
    std::string wizard;
    ASSERT_TRUE(PollUntil(
        [&] {
            wizard = program.WindowNamed("Project Wizard (1/5)");
            return program.Ended() || (!program.WindowNamed("Vidrune").empty() && !wizard.empty());
        },
        120s, 50ms))
        << ReadLog(folder);
    ASSERT_TRUE(PointerOver(wizard, 374, 356));
    RunLimited("xdotool click 1");
    ASSERT_TRUE(PollUntil([&] { return program.WindowNamed("Project Wizard (2/5)") == wizard; }, 30s, 50ms));
    EXPECT_TRUE(CloseCleanly(program)) << ReadLog(folder);
}

}  // namespace
