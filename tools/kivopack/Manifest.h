// Archive manifests: text index tables (UTF-8, read after conversion to the Japanese code page).
//
//   [Archive]               Name=zudat001 (the index becomes NAME.pak), PartLimit=bytes (0: one
//                           part)
//   [member name]           one section per member; the section name is the member name
//     Source=path           the input, looked up beside the manifest and in the -I folders
//     Kind=file             as it is (the default); text: UTF-8 text converted to the code page;
//                           table: a text index table, kept as text in the code page; compiled:
//                           the same compiled to 'IDXC'; picture / image: a PNG made into a
//                           texture picture or an image; animation: an animation description;
//                           buttonset: a button-set description; primitive and scrollbar need
//                           no source (below)
//     Pack=Z0 | Z0F         store as a "Z0" container by the memory writer (Z0) or the file
//                           writer (Z0F)
//     Tag, Flags, Priority, OriginX, OriginY, Placement, PieceSize, Bits: picture and image header
//     primitive: Tag, Flags, Priority, Colour, Type, Rect = "l t r b", Placement,
//                Vertices = "x y x y ..."
//     scrollbar: Flags, NotifyID, LowerID, UpperID, Placement, X, Y, and the part pictures Track,
//                Lower, Upper, Thumb (names beside the scroll bar's own)
//
// A button-set description: [ButtonSet] FrameRate, Exclusive, LoopLength, Wait, LastFrame;
// [Element0], [Element1] ... File, Layer (-1 or the anchor's index), Flags, ButtonID, PivotX,
// PivotY, and #i = "frame colour yaw pitch roll scaleX scaleY event x y" per keyframe.
//
// An animation description is an index table too: [Animation] Tag, Flags, Priority, OriginX,
// OriginY, Placement, Initial; [Pictures] #i = PNG of picture i; [Frame] the header keys of the
// pictures (Tag, PieceSize ...); [Sequence0], [Sequence1] ... #i = "picture durationMs".
#pragma once

#include <string>
#include <vector>

#include "tools/kivopack/ArchiveWriter.h"

namespace kivopack {

struct BuildPlan {
    std::string archiveName;
    uint64_t partLimit = 0;
    std::vector<PackedMember> members;
};

// Reads the manifest and makes every member; throws std::runtime_error on any fault.
BuildPlan ReadManifest(const std::string& manifestPath,
                       const std::vector<std::string>& searchFolders);

// A text index table in UTF-8 made into the code page, and its compiled form.
std::string CompileTextTable(const std::string& utf8Text, const std::string& what);

}  // namespace kivopack
