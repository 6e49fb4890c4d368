// The job's side of inverse telecine: a job source's pattern list made from a detection and back.
#pragma once

#include "Library/ivtc/Process24fps.h"
#include "Library/job/DeinterlaceExList.h"

// The rates of data, and one entry per marked field position in position order with the
// position's deinterlace type and its repeat mark as flag bit 0.
void AssignFrom24fpsData(TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                         const TProcess24fpsData& data);
// Sizes data to the largest position + 1, marks each entry's position with its type and repeat
// bit, and copies the rates.
void AssignTo24fpsData(const TMPEGEncodeJob_Source_Video_DeinterlaceEx& list,
                       TProcess24fpsData& data);
