// Settings template files (.mcf): one TMPEGConfig as the component stream of an unnamed root of
// class "TMPEGConfigFile" whose one property "MPEG" holds the settings; binary behind a resource
// header named "MPEG", or the same tree as text. The reader takes both forms.
//
// Loading checks the header first (a file of another kind raises EInvalidImage "The image is
// invalid" and leaves the settings alone), then reads the binary form, and when that fails
// converts the text form to binary and reads that; its error is the one the caller sees. The
// file's values go into a copy of the current settings (values the file lacks keep theirs) that
// replaces the settings only when the whole load succeeded. File errors are the platform's
// (EFOpenError, EFCreateError).
#pragma once

#include <string>
#include <string_view>

#include "Library/config/MPEGConfig.h"
#include "platform/vcl/ComponentStream.h"

inline constexpr std::string_view kMPEGConfigFileClassName = "TMPEGConfigFile";
inline constexpr std::string_view kMPEGConfigResourceName = "MPEG";

// The root object that a template file holds.
TStreamObject MPEGConfigToStreamObject(const TMPEGConfig& config);
// Reads a root's "MPEG." properties into config, skipping what does not fit.
void ReadMPEGConfigStreamObject(const TStreamObject& root, TMPEGConfig& config);

void LoadMPEGConfigFromStream(TMPEGConfig& config, TStream& stream);
// The file is opened for reading with other writers denied.
void LoadMPEGConfigFromFile(TMPEGConfig& config, const std::string& fileName);
void SaveMPEGConfigToStream(const TMPEGConfig& config, TStream& stream, bool textForm);
// Creates or replaces the file; an output that is one of this process's open inputs raises
// EFCreateError before anything is written.
void SaveMPEGConfigToFile(const TMPEGConfig& config, const std::string& fileName, bool textForm);
