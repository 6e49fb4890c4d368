// Leak checking is off in the tests that open sources through the reader plug-ins: a plug-in
// keeps blocks from its one-time start-up until it is unloaded at exit, and once unloaded its
// frames can neither be named nor suppressed (the job preview's tests show the same report).
// Address errors are still caught.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
