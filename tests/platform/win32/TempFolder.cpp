/*
 * Creates and removes the uniquely named folder behind TempFolder and implements the whole-file
 * helpers the tests use to prepare and inspect files.
 */
#include "TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/vcl/SysUtils.h"

TempFolder::TempFolder(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/vrtest-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempFolder::WideFile(const std::string& name) const {
    return Utf8ToWide(File(name));
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool FileExists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}
