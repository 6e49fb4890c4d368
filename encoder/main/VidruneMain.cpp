#include "encoder/main/ProgramMain.h"

int main() { return ProgramMain(); }
