// The target that precompiles tests/support/TestCommon.h for every test program of the tree.
int main() { return 0; }
