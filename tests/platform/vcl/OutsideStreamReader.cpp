/*
 * Writes a small Pascal program to the given folder, compiles it once in the constructor, and runs
 * it for each conversion with the input and output paths as arguments.
 */
#include "tests/platform/vcl/OutsideStreamReader.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kConverterSource = R"(program restotext;
{$mode objfpc}{$H+}
uses Classes;
var Input, Output: TFileStream;
begin
  Input := TFileStream.Create(ParamStr(1), fmOpenRead);
  Output := TFileStream.Create(ParamStr(2), fmCreate);
  try
    ObjectResourceToText(Input, Output);
  finally
    Output.Free;
    Input.Free;
  end;
end.
)";

// The commands are fixed text and the test's own scratch paths.
int RunShell(const std::string& command) {
    // system returns a wait status, not the exit code; a shell ended by a signal gives -1, which
    // no caller takes for success.
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace

OutsideStreamReader::OutsideStreamReader(const std::string& folder) : folder_(folder) {
    // Without the compiler ok_ keeps its initial false.
    if (RunShell("command -v fpc >/dev/null") != 0) return;
    // The temporary stream closes at the end of this statement, so the source is complete on disk
    // before fpc reads it.
    std::ofstream(folder_ + "/restotext.pas") << kConverterSource;
    ok_ = RunShell("cd " + Quote(folder_) + " && fpc -v0 restotext.pas >/dev/null 2>&1") == 0;
}

std::string OutsideStreamReader::ResourceToText(const std::string& binaryFile) const {
    const std::string textFile = binaryFile + ".txt";
    if (RunShell(Quote(folder_ + "/restotext") + " " + Quote(binaryFile) + " " + Quote(textFile)) != 0)
        return {};
    std::ifstream in(textFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
