// Table files for the stage reader tests, written into a fresh folder at run time. Rows are
// given as "#n = value" / "KEY = value" lines under a section; texts are written as bytes, so
// Shift-JIS fixtures stay Shift-JIS.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kivo::game::test {

class StageFolder {
  public:
    StageFolder() {
        char pattern[] = "/tmp/stagetest-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        root_ = made != nullptr ? std::string(made) + "/" : std::string("/tmp/");
    }
    ~StageFolder() {
        const std::string command = "rm -rf '" + root_ + "'";
        // Removing the fixtures is best effort; a leftover folder fails no test.
        if (std::system(command.c_str()) != 0) return;
    }
    StageFolder(const StageFolder&) = delete;
    StageFolder& operator=(const StageFolder&) = delete;

    // The data root, ending in '/', to which subdirectories and names are appended.
    const std::string& Root() const { return root_; }
    // Writes root + name with the text; returns the whole path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = root_ + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

  private:
    std::string root_;
};

}  // namespace kivo::game::test
