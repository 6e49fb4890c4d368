/*
 * Registers a factory that builds the notice window with the MPEG-2 text and flags, without
 * ShowInformationNotice, so no stored choice is read or written.
 */
#include "encoder/notice/NoticeScreenshots.h"

#include <memory>

#include "encoder/notice/FAQHelpForm.h"
#include "encoder/notice/InformationNotice.h"
#include "platform/forms/Screenshots.h"

void RegisterNoticeScreenshots() {
    RegisterScreenshotWindow("information-notice", []() -> std::unique_ptr<TForm> {
        auto form = std::make_unique<TFAQHelpForm>(nullptr);
        form->SetNoticeText(MPEG2OutputNoticeText());
        form->ApplyFlags(kNoticeMPEG2Output);
        return form;
    });
}
