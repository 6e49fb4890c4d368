// Settings template files.
#include "Library/job/MPEGConfigFile.h"

#include "Library/app/AppUtl.h"
#include "Library/job/MPEGConfigStreaming.h"
#include "Library/stream/TempFileStream.h"
#include "platform/vcl/ComponentText.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/SameFile.h"

namespace {

constexpr std::string_view kPrefix = "MPEG.";

// Skips the resource header and reads the root into config.
void ReadConfigResource(TStream& stream, TMPEGConfig& config) {
    // The header's DataSize bounds the object read, so whatever follows the resource in the stream
    // is left unread.
    const TResourceHeader header = ReadResHeader(stream);
    ReadMPEGConfigStreamObject(ReadBinaryObject(stream, header.DataSize), config);
}

}  // namespace

// Each name gets the prefix in front of its path, so the width in the video part comes out as
// "MPEG.Video.Width".
TStreamObject MPEGConfigToStreamObject(const TMPEGConfig& config) {
    TStreamObject root;
    root.ClassName = std::string(kMPEGConfigFileClassName);
    WriteMPEGConfigProperties(config, kPrefix, root.Properties);
    return root;
}

// The prefix is matched without regard to ASCII case and cut off, so "mpeg.Video.Width" is applied
// as "Video.Width". A name that is only the prefix is passed over, and the result of each property
// is dropped, so one bad value does not stop the rest.
void ReadMPEGConfigStreamObject(const TStreamObject& root, TMPEGConfig& config) {
    for (const TStreamProperty& p : root.Properties) {
        const std::string_view name = p.Name;
        if (name.size() > kPrefix.size() &&
            ini_detail::SameTextAscii(name.substr(0, kPrefix.size()), kPrefix))
            ReadMPEGConfigProperty(config, name.substr(kPrefix.size()), p.Value);
    }
}

void LoadMPEGConfigFromStream(TMPEGConfig& config, TStream& stream) {
    // Kept because the failed binary attempt moves the stream, and the text form has to be read
    // from the same beginning.
    const int64_t start = stream.Position();
    CheckComponentFileHeader(stream, kMPEGConfigResourceName, kMPEGConfigFileClassName);
    TMPEGConfig loaded;
    loaded.Assign(config);
    try {
        ReadConfigResource(stream, loaded);
    } catch (const Exception&) {
        // Not a binary template: the text form, converted.
        stream.SetPosition(start);
        // Starts again from the caller's settings, so nothing the binary attempt may have applied
        // gets mixed into the text form's result.
        loaded.Assign(config);
        TTempFileStream binary;
        ObjectTextToResource(stream, binary, kMPEGConfigResourceName);
        binary.SetPosition(0);
        ReadConfigResource(binary, loaded);
    }
    // Reached only when one of the two reads ran to its end; an exception before this leaves
    // config as it was.
    config.Assign(loaded);
}

void LoadMPEGConfigFromFile(TMPEGConfig& config, const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadMPEGConfigFromStream(config, stream);
}

void SaveMPEGConfigToStream(const TMPEGConfig& config, TStream& stream, bool textForm) {
    const TStreamObject root = MPEGConfigToStreamObject(config);
    if (!textForm) {
        WriteObjectResource(stream, kMPEGConfigResourceName, root);
        return;
    }
    TTempFileStream binary;
    WriteObjectResource(binary, kMPEGConfigResourceName, root);
    // Writing left the position at the end, and the converter reads from the current position.
    binary.SetPosition(0);
    ObjectResourceToText(binary, stream);
}

void SaveMPEGConfigToFile(const TMPEGConfig& config, const std::string& fileName, bool textForm) {
    // Built whole first, so a failure leaves an existing file as it was.
    TMemoryStream bytes;
    SaveMPEGConfigToStream(config, bytes, textForm);
    std::string sameFile;
    // This has to come before the open below, because fmCreate empties an existing file at once.
    if (!CheckOutputNotOpenInput(fileName, &sameFile))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + sameFile);
    TFileStream out(fileName, fmCreate);
    bytes.SaveToStream(out);
}
