// Where the program's own files lie: the settings file ("<program>.ini") and the outside-program
// descriptions ("<program>.acf") are named after the program file. They are read and written
// beside the program when its folder is writable, otherwise in $XDG_CONFIG_HOME/<program>/
// (~/.config/<program>/ when that variable is unset or relative).
#pragma once

#include <string>

// The running program's full path (the link target of /proc/self/exe).
std::string GetProgramFileName();
// Replaces the program path used for the names below; empty text restores the real one. Lets
// a host name the files of the program it serves.
void SetProgramFileName(const std::string& fileName);

// The program's path with its extension replaced by extension (".ini"), in the folder chosen as
// above. The fallback folder is created when it is chosen.
std::string GetProgramSideFileName(const std::string& extension);
