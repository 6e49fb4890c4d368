// Texts and placement helpers shared by the preferences window's source files.
#pragma once

#include <string>

#include "platform/forms/Controls.h"
#include "platform/vcl/SysUtils.h"

VR_RESOURCESTRING(SOptionExtEncoder2Hint, 5640,
                  u"Uses external encoder to encode MPEG-Audio Layer 2.\r\rThis is list of "
                  u"supported encoder.\r\r");
VR_RESOURCESTRING(SOptionExtEncoder3Hint, 5641,
                  u"Uses external encoder to encode MPEG-Audio Layer 3.\rLayer 3 encode is "
                  u"enabled if external encoder is used.\r\rHere is the list of supported "
                  u"encoder\r\r");
VR_RESOURCESTRING(SOptionExtResamplerHint, 5642,
                  u"Uses external converter for audio sample frequency conversion.\r\rThe "
                  u"following is supported converter.\r\r");
VR_RESOURCESTRING(SOptionBuiltInPlugin, 5643, u"Vidrune built-in");
VR_RESOURCESTRING(SOptionFramesrvPage, 5644, u"https://vidrune.example.org/framesrv-plugins/");
VR_RESOURCESTRING(SOptionPluginPageText, 5645,
                  u"Checked plug-ins open source files; when several can open a file, the one "
                  u"with the higher priority is used. Right-click the list to change the order. "
                  u"Plug-ins and how to install them are described on this page:");
VR_RESOURCESTRING(SOptionUseMultithread, 5646, u"Use multi-thread");
VR_RESOURCESTRING(SOptionUseHyperThreading, 5647,
                  u"Use Hyper-Threading Technology (multi-thread)");
VR_RESOURCESTRING(SOptionProcessors, 5648, u"processors");
VR_RESOURCESTRING(SOptionLogicalProcessors, 5649, u"logical processors");
VR_RESOURCESTRING(SOptionFeatureWarning, 5650,
                  u"This option is not enabled in default setting.\rYou can enable this, but "
                  u"there might be problem/error.\r\rEnable this option on your own risk?");
VR_RESOURCESTRING(SOptionAutomatic, 5651, u"(automatic)");

namespace option_form_local {

// Makes a control with a name (when given), puts it on parent at the bounds and sets its caption
// (when given).
template <typename T>
T* Place(TComponent* owner, TWinControl* parent, const char* name, const std::string& caption,
         int left, int top, int width, int height) {
    auto* control = new T(owner);
    if (*name) control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    if (!caption.empty()) control->SetCaption(caption);
    return control;
}

// The feature flag of each feature box's Tag, and what checking it brings along.
inline constexpr uint8_t kFeaturePrerequisites[6] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x21};

}  // namespace option_form_local
