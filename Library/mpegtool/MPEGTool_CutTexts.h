// The cut engine's and the progress windows' texts, as resource strings.
#pragma once

#include "platform/vcl/SysUtils.h"

namespace cut_text {
// Holds the texts of a merge run as numbered resource strings, which the cut engine loads with
// LoadResString and fills in through Format.
VR_RESOURCESTRING(SProducingVideo, 4850, u"Producing video stream...");
VR_RESOURCESTRING(SProducingAudio, 4851, u"Producing audio stream...");
VR_RESOURCESTRING(STotal, 4852, u"Total %f sec");
// Appended to a step text such as SProducingVideo. The arguments must come in this order: seconds,
// file title, file number from 1, file count.
VR_RESOURCESTRING(STotalOf, 4853, u"Total %f sec %s(%d/%d)");
VR_RESOURCESTRING(SSeekingOf, 4854, u"Seeking %s(%d/%d)");
VR_RESOURCESTRING(SNoVideoStream, 4855, u"File %s does not have any video stream.");
VR_RESOURCESTRING(SNotCompatible, 4856, u"File %s is not compatible with other MPEG file.");
VR_RESOURCESTRING(SIllegalAudio, 4857, u"Illegal MPEG audiostream");
VR_RESOURCESTRING(SMultiplexing, 4858, u"Multiplexing...");
VR_RESOURCESTRING(SRewritingHeader, 4859, u"Rewriting header...");
VR_RESOURCESTRING(SRewritingSVCDHeader, 4860, u"Rewriting SVCD header...");
// The second number is padded to two digits, so 3 and 5 read "Remaining 3:05".
VR_RESOURCESTRING(SRemaining, 4861, u"Remaining %d:%.2d");
VR_RESOURCESTRING(SOutputSize, 4862, u"Output size: %f MB");
VR_RESOURCESTRING(SComplete, 4863, u"Complete");
VR_RESOURCESTRING(SAbortNow, 4864, u"Abort now?");
VR_RESOURCESTRING(SAbortCaption, 4865, u"Abort");
}  // namespace cut_text
