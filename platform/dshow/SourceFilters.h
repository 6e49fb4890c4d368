// The filters the stand-in graph creates: the source over any file FFmpeg reads (one streaming
// pin per decodable stream), and the fixed MPEG chain - file source, splitter and decoders -
// registered under the class IDs of graph kinds 1/2 (MPEG-1) and 7/8 (MPEG-2), all served by
// libavformat's MPEG demultiplexer and libavcodec's decoders.
#pragma once

#include <string>

#include "platform/dshow/FilterBase.h"

namespace dshow {

inline constexpr CLSID CLSID_AsyncReader = MakeGUID("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_MediaFileSource = MakeGUID("{6A6B1B3E-2C5E-4D7B-9D0E-8E4E0A6B1F21}");
inline constexpr CLSID CLSID_MPEG1Splitter = MakeGUID("{336475D0-942A-11CE-A870-00AA002FEAB5}");
inline constexpr CLSID CLSID_MPEG2Splitter = MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}");
inline constexpr CLSID CLSID_MPEG1VideoDecoder =
    MakeGUID("{FEB50740-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID CLSID_MPEG1AudioDecoder =
    MakeGUID("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID CLSID_MPEG2VideoDecoder =
    MakeGUID("{9BC1B781-85E3-11D2-98D0-0080C84E9C39}");
inline constexpr CLSID CLSID_MPEG2AudioDecoder =
    MakeGUID("{9BC1B780-85E3-11D2-98D0-0080C84E9C39}");

inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGUID("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO =
    MakeGUID("{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}");

// A source over the file: null when no stream of it can be decoded.
TBasicFilter* CreateMediaFileSource(const std::string& path, const std::u16string& name);
// The file source of the fixed chains: one "Output" pin of the stream type.
TBasicFilter* CreateFileReader(const std::string& path, const std::u16string& name);

// Adds the fixed-chain classes to the in-process class table (once).
void RegisterChainClasses();

}  // namespace dshow
