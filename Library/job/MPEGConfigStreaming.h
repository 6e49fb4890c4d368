// The settings model in component streams: its streamed-property tables turned into stream
// properties and back. Projects and templates share it (a job's settings are its "MPEG" object).
//
// Writing follows the tables: ordinals, Booleans and enumerations always, strings when not
// empty, owned objects as dotted paths, collections as item lists, then the video part's defined
// values (the two matrices as 64-byte binary values, the qualities as floats), always.
// Reading matches names ignoring ASCII case and also takes the old names of the video part; a
// name nothing knows or a value of the wrong kind is skipped, which keeps files of other versions
// loadable.
#pragma once

#include <string_view>
#include <vector>

#include "Library/config/MPEGConfig.h"
#include "platform/vcl/ComponentStream.h"

// Appends the settings' properties, each name behind prefix ("MPEG.").
void WriteMPEGConfigProperties(const TMPEGConfig& config, std::string_view prefix,
                               std::vector<TStreamProperty>& out);
// Applies one property whose name is relative to the settings ("Video.Width"). False when it was
// skipped: an unknown name or a value of the wrong kind (nothing is changed then).
bool ReadMPEGConfigProperty(TMPEGConfig& config, std::string_view name, const TStreamValue& value);
