// The codec manager's configuration and about boxes. Installed with InstallCodecWindows, the
// manager's ICM_CONFIGURE and ICM_ABOUT open them modally over the owner window they are given
// (a TForm*, or nil for the active form).
//
// The configuration box edits the compressor's state: its options as "name=value" lines, listed
// beside the names the compressor knows. OK refuses (with a message, the box staying open) a line
// the compressor does not take; otherwise the state becomes the lines joined by ':'. Cancel
// leaves the state as it was.
#pragma once

#include <cstdint>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

struct VcmCodec;

class TCodecConfigureForm : public TForm {
  public:
    TCodecConfigureForm(TComponent* owner, VcmCodec* codec);

    TMemo* OptionsMemo = nullptr;
    TMemo* KnownOptions = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;

    // Checks the lines and hands them to the compressor; false (after the message) when one is
    // refused.
    bool ApplyOptions();

  private:
    VcmCodec* codec_;
};

class TCodecAboutForm : public TForm {
  public:
    TCodecAboutForm(TComponent* owner, VcmCodec* codec);
    TButton* OKButton = nullptr;
};

// ICM_CONFIGURE's and ICM_ABOUT's windows; both answer ICERR_OK once the box has been shown.
intptr_t ShowCodecConfigureWindow(VcmCodec* codec, void* ownerWindow);
intptr_t ShowCodecAboutWindow(VcmCodec* codec, void* ownerWindow);
void InstallCodecWindows();
