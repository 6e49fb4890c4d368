// A shared library with plain exported names, loaded by the loader tests.
extern "C" {
__attribute__((visibility("default"))) int VrTestAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) int VrTestAnswer = 42;
}
