// Information notices: a short modal note shown before some operations, which the user can
// suppress per topic. The choice lives in the settings file, section [FAQHelp], key "Topic" and
// the topic number: false hides the notice, a missing key shows it.
//
// A notice's flags hold its topic number in bits 0..15 (0: unnumbered, always shown, nothing
// remembered) and the kNotice* bits below. ShowInformationNotice shows it when it is due:
// topic 0, or the stored choice says show (or kNoticeAlwaysShow), and a once-per-run topic has
// not been shown in this run, and an open notice group has not shown the topic yet. Ending a
// notice with Cancel aborts the caller silently (EAbort) unless kNoticeInformationOnly is set.
// Reading the stored choice counts every failure as "show"; storing ignores every failure.
//
// Interface thread only. Without a display and without a queued answer a due notice is printed
// to standard output and taken as Continue (nothing is stored).
#pragma once

#include <cstdint>
#include <string>

class TMPEGConfig;

inline constexpr uint32_t kNoticeTopicMask = 0xFFFF;
// Shown at most once while the program runs.
inline constexpr uint32_t kNoticeOncePerRun = 0x08000000;
// The title in the window-text colour instead of red.
inline constexpr uint32_t kNoticeTitleWindowText = 0x10000000;
// The stored choice is ignored, the check box hidden and nothing stored.
inline constexpr uint32_t kNoticeAlwaysShow = 0x20000000;
// A single "OK" button; the caller is never aborted.
inline constexpr uint32_t kNoticeInformationOnly = 0x40000000;

// The notices in use.
inline constexpr uint32_t kNoticeMPEG2Output = 1;
inline constexpr uint32_t kNoticeMP3InSystemStream = 5;
inline constexpr uint32_t kNoticeAutoBitRate = 0x58000008;

// Text: the first line is the title, the rest the body ("\r\n", "\r" or "\n" between lines);
// a body line starting with "http://" (any case) becomes a link. autoOKSeconds > 0 presses
// Continue after that many seconds. Raises EAbort after Cancel (see above).
void ShowInformationNotice(uint32_t flags, const std::string& text, int32_t autoOKSeconds = 0);
// Whether the notice would be shown now.
bool IsNoticeDue(uint32_t flags);

// Before an MPEG encode: topic 1 when the output has video and the video is MPEG-2, then topic 5
// when the output is a system stream with MP3 audio. Raises EAbort when either is cancelled.
void ShowPreEncodeNotices(const TMPEGConfig& config);

// Within a group (nested groups count as one) each topic is shown at most once.
void BeginNoticeGroup();
void EndNoticeGroup();
// Begins a group for its lifetime.
class TNoticeGroup {
  public:
    TNoticeGroup() { BeginNoticeGroup(); }
    ~TNoticeGroup() { EndNoticeGroup(); }
    TNoticeGroup(const TNoticeGroup&) = delete;
    TNoticeGroup& operator=(const TNoticeGroup&) = delete;
};

bool IsTopicEnabled(uint32_t topic);
// show = true deletes the key, false writes it as false; the file is written at once.
void StoreTopicEnabled(uint32_t topic, bool show);

// The settings file holding [FAQHelp]: the program's settings file unless set.
void SetNoticeFileName(const std::string& fileName);
std::string NoticeFileName();
// Forgets the topics shown in this run and any open group (a new run, for tests).
void ResetNoticeRun();

// The texts of topics 1 and 5.
std::string MPEG2OutputNoticeText();
std::string MP3InSystemStreamNoticeText();
