// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class TempFolder {
  public:
    // Under `parent` (default: $TMPDIR or /tmp).
    explicit TempFolder(const std::string& parent = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of a name inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::u16string WideFile(const std::string& name) const;

  private:
    std::string path_;
};

// Whole-file helpers for checking what the code under test wrote.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
