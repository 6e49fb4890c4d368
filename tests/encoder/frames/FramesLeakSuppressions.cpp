// The leak checker asks the program for suppressions. Qt keeps the font configuration it loads
// from fontconfig until the process ends; the system's video decoding libraries that the readers
// load keep what their one-time initialisation allocates, and allocate again while they unload
// (reported from an unloaded module, so only the once-guard or the unload call in the stack names
// it). Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:__pthread_once_slow\nleak:__cxa_finalize\n";
}

// The unloaded module stops the fast unwinder at once; the full unwinder reaches the once-guard.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
