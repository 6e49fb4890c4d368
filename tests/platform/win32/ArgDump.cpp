// Test helper started by the runner tests: writes its arguments (after the first two) to the
// file named by the first, each followed by a zero byte, adds its current folder as the last
// entry, and exits with the code given as the second. With VR_ARGDUMP_FD set to a descriptor
// number, an entry "open" or "closed" before the folder tells whether that descriptor was
// inherited.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    // Looked at before this program opens anything, which could reuse the number.
    const char* state = nullptr;
    const char** inherited = nullptr;
    if (const char* fd = std::getenv("VR_ARGDUMP_FD")) {
        state = ::fcntl(std::atoi(fd), F_GETFD) >= 0 ? "open" : "closed";
        inherited = &state;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 101;
    for (int i = 3; i < argc; ++i) {
        std::fputs(argv[i], out);
        std::fputc('\0', out);
    }
    if (inherited) {
        std::fputs(*inherited, out);
        std::fputc('\0', out);
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) std::fputs(cwd, out);
    std::fputc('\0', out);
    std::fclose(out);
    return std::atoi(argv[2]);
}
