// Numbered file names: clip0007.bmp is picture 7 of the sequence clip0007.bmp, clip0008.bmp, ...
// The number is up to 8 decimal digits at the end of the name before its extension; its width
// is kept as the zero-padding of the following names (a number that outgrows it gets more
// digits). Names are built by this code, never by handing the user's text to a printf-style
// formatter, so a "%" in a file name is plain text.
#pragma once

#include <cstdint>
#include <string>

struct TSequenceName {
    std::string head;          // the name before the digits
    std::string tail;          // the extension, dot included, or empty
    int32_t digits = 0;        // 0 when the name holds no number
    int32_t firstNumber = -1;  // -1 when the name holds no number

    // The name of the picture with that number (the name itself when there is no number).
    std::string NameOf(int64_t number) const;
    // The name as a format text: every "%" doubled, the digits as "%.<digits>d".
    std::string FormatText() const;
};

// Splits a path; the extension is taken from the last "." of the file-name part.
TSequenceName MakeSequenceName(const std::string& path);

// How many pictures the sequence holds, counting the first: 1 for a name without a number.
// Names are probed in strides of 10,000 down to 1 from the first number; a gap that a stride
// jumps over is counted. At most maxCount are counted.
int32_t CountSequenceFiles(const TSequenceName& name, int32_t maxCount);
