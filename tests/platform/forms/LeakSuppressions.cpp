// The leak checker asks the program for suppressions. Qt keeps the font configuration it loads
// from fontconfig until the process ends, and fontconfig's caches are reported at exit; nothing
// of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
