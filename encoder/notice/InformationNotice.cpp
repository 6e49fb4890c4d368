/*
 * Decides whether an information notice is due, shows it and remembers the outcome. IsNoticeDue
 * combines the choice kept in the settings file with two topic lists in the shared run state: one
 * for the open group, one for the whole run. ShowInformationNotice asks it first, runs the window,
 * then updates those lists and the file, and only afterwards aborts on Cancel. The pre-encode
 * check feeds its two notices through the same path.
 */
#include "encoder/notice/InformationNotice.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Library/app/IniFileEx.h"
#include "Library/config/MPEGConfig.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainSettings.h"
#include "encoder/notice/FAQHelpForm.h"
#include "platform/vcl/SysUtils.h"

VR_RESOURCESTRING(SNoticeMPEG2Output, 5620,
                  u"You are trying to create MPEG-2 file.\r\n\r\nTo playback MPEG-2 file, DVD "
                  u"player software needs to be installed on your system.\r\n\r\nMPEG-2 files "
                  u"can not be played without such playback software.");
VR_RESOURCESTRING(SNoticeMP3InSystemStream, 5621,
                  u"You are trying to create MPEG-file whose audio is MP3 format.\r\n\r\nMPEG "
                  u"file whose audio format is MP3 can be played properly with only few "
                  u"players.\r\n\r\nThe following software might be able to play such "
                  u"file.\r\n\r\n* Windows Media Player (with DirectX8 runtime)");

namespace {

constexpr char kSection[] = "FAQHelp";

// The notices run on the interface thread only; the state lives for the whole run.
struct NoticeRun {
    // Nesting count: the topic list is cleared on the way from 0 to 1 and again on the way back to
    // 0, so an inner group shares the outer one's list.
    int groupDepth = 0;
    std::vector<uint32_t> groupTopics;
    std::vector<uint32_t> shownOncePerRun;
    std::string fileName;
};

NoticeRun& Run() {
    static NoticeRun run;
    return run;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t topic) {
    return std::find(list.begin(), list.end(), topic) != list.end();
}

std::string TopicKey(uint32_t topic) { return "Topic" + std::to_string(topic); }

// Without a line break the search gives npos, and substr then returns the whole text.
std::string TitleOf(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

void SetNoticeFileName(const std::string& fileName) { Run().fileName = fileName; }

std::string NoticeFileName() {
    return Run().fileName.empty() ? GetSettingsFileName() : Run().fileName;
}

// The file name set by SetNoticeFileName is kept.
void ResetNoticeRun() {
    Run().groupDepth = 0;
    Run().groupTopics.clear();
    Run().shownOncePerRun.clear();
}

bool IsTopicEnabled(uint32_t topic) {
    try {
        TMemIniFileEx ini(NoticeFileName());
        return ini.ReadBool(kSection, TopicKey(topic), true);
    } catch (...) {
        return true;
    }
}

void StoreTopicEnabled(uint32_t topic, bool show) {
    try {
        TMemIniFileEx ini(NoticeFileName());
        if (show)
            ini.DeleteKey(kSection, TopicKey(topic));
        else
            ini.WriteBool(kSection, TopicKey(topic), false);
        // The ini object works in memory, so without this call the change would be lost with it.
        ini.UpdateFile();
    } catch (...) {
        // The choice is a convenience: a read-only folder only means the notice comes again.
    }
}

void BeginNoticeGroup() {
    if (Run().groupDepth == 0) Run().groupTopics.clear();
    ++Run().groupDepth;
}

void EndNoticeGroup() {
    // A surplus End is ignored; a negative depth would keep the next Begin from opening a fresh
    // group.
    if (Run().groupDepth <= 0) return;
    if (--Run().groupDepth == 0) Run().groupTopics.clear();
}

bool IsNoticeDue(uint32_t flags) {
    // kNoticeAutoBitRate, 0x58000008, gives topic 8 here; its upper bits ask for once per run, the
    // window-text title and information only.
    const uint32_t topic = flags & kNoticeTopicMask;
    if (topic == 0) return true;
    if (!(flags & kNoticeAlwaysShow) && !IsTopicEnabled(topic)) return false;
    if ((flags & kNoticeOncePerRun) && Contains(Run().shownOncePerRun, topic)) return false;
    if (Run().groupDepth > 0 && Contains(Run().groupTopics, topic)) return false;
    return true;
}

void ShowInformationNotice(uint32_t flags, const std::string& text, int32_t autoOKSeconds) {
    if (!IsNoticeDue(flags)) return;
    const uint32_t topic = flags & kNoticeTopicMask;
    if (Application->Unattended() && Application->PendingModalAnswers() == 0) {
        // Nobody to ask: the note is printed and the operation goes on.
        std::printf("Information: %s\n", TitleOf(text).c_str());
        // Returning here also skips the lists below, so the same topic is printed again next time.
        return;
    }
    TModalResult result;
    {
        TFAQHelpForm form(nullptr);
        form.SetNoticeText(text);
        form.ApplyFlags(flags);
        form.ArmAutoOK(autoOKSeconds);
        result = ShowModalOver(nullptr, form);
        // Recorded whichever button closed the window and before the abort below, so a ticked
        // check box counts even after Cancel.
        if (topic != 0) {
            if (Run().groupDepth > 0) Run().groupTopics.push_back(topic);
            if (flags & kNoticeOncePerRun) Run().shownOncePerRun.push_back(topic);
            if (!(flags & kNoticeAlwaysShow))
                StoreTopicEnabled(topic, !form.HideCheckBox->Checked());
        }
    }
    if (!(flags & kNoticeInformationOnly) && result == mrCancel) Abort();
}

void ShowPreEncodeNotices(const TMPEGConfig& config) {
    const TMPEGConfig_OutputStreamType type = config.OutputStreamType;
    // If the first notice is cancelled, its EAbort leaves this function and the MP3 notice is
    // never asked.
    if (OutputHasVideo(type) && config.Video().StreamType == MPEGVideoEncoder_StreamType_MPEG2)
        ShowInformationNotice(kNoticeMPEG2Output, MPEG2OutputNoticeText());
    if ((type == MPEG_OutputStreamType_System_AudioOnly ||
         type == MPEG_OutputStreamType_System_VideoAudio) &&
        config.Audio().StreamType == MPEGAudioEncoder_StreamType_MPEG1_Layer3)
        ShowInformationNotice(kNoticeMP3InSystemStream, MP3InSystemStreamNoticeText());
}

std::string MPEG2OutputNoticeText() { return LoadResString(SNoticeMPEG2Output); }
std::string MP3InSystemStreamNoticeText() { return LoadResString(SNoticeMP3InSystemStream); }
