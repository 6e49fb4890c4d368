// The sound library's result codes (kept as a client's last error or posted to its window) and
// the messages it posts.
#pragma once

#include <cstdint>

namespace sonavel {

constexpr int kOk = 0;
constexpr int kErrUnknownHandle = static_cast<int>(0xF1FFFFFFu);
constexpr int kErrNotInitialised = static_cast<int>(0xF1FFFFFCu);
constexpr int kErrNo3D = static_cast<int>(0xF1FFFFFBu);
constexpr int kErrNoBuffer = static_cast<int>(0xF1FFFFFAu);
constexpr int kErrThreadFault = static_cast<int>(0xF1FFFFF8u);
constexpr int kErrPlayNoBuffer = static_cast<int>(0xF10A0601u);
constexpr int kErrNoHandles = 0x31FFFFFE;
constexpr int kErrFileOpen = 0x410A0101;
constexpr int kErrNotWave = 0x410A0102;
constexpr int kErrNoFormat = 0x410A0103;
constexpr int kErrFormat = 0x410A0104;
constexpr int kErrNoData = 0x410A0105;
constexpr int kErrCreateBuffer = 0x510A0201;
constexpr int kErrStreamLock = 0x510A0301;
constexpr int kErrStreamDecode = 0x510A0302;
constexpr int kErrWholeDecode = 0x510A0304;
constexpr int kErrSilenceLock = 0x510A0401;
constexpr int kErrRestore = 0x510A0501;
constexpr int kErrGetStatus = 0x510A0602;
constexpr int kErrPlay = 0x510A0603;
constexpr int kErrPause = 0x510A0701;
constexpr int kErrSetVolume = 0x510A0801;
constexpr int kErrFirstPlay = 0x510A0903;
constexpr int kErrCreateDevice = 0x510A1001;
constexpr int kErrCooperativeLevel = 0x510A1002;
constexpr int kErrPrimaryBuffer = 0x510A1003;

// Posted to the window given to Init: wParam the handle (or, for the last, the error code).
constexpr unsigned kMsgSoundEnded = 0x4853;
constexpr unsigned kMsgSoundLooped = 0x4854;
constexpr unsigned kMsgThreadStopped = 0x4855;

}  // namespace sonavel
