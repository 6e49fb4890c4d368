#include "encoder/main/ProgramMain.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: Qt keeps the font configuration fontconfig loads until the process
// ends, which the leak checker reports at exit; nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main() { return ProgramMain(); }
