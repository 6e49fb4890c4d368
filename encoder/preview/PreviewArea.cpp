#include "encoder/preview/PreviewArea.h"

TPreviewArea BuildPreviewArea(TComponent* owner, TWinControl* panel) {
    // Made in this order so that the aligned controls take their edges before the picture.
    auto* info = new TLabel(owner);
    info->SetName("FrameInfoLabel");
    info->SetParent(panel);
    info->SetAutoSize(false);
    info->SetCaption("");
    info->SetAlign(alTop);
    info->SetHeight(16);

    auto* bar = new TScrollBar(owner);
    bar->SetName("VideoScrollBar");
    bar->SetParent(panel);
    bar->SetAlign(alBottom);
    bar->SetHeight(17);
    bar->SetEnabled(false);

    auto* picture = new TDXPaintBox(owner);
    picture->SetName("ResultVideoBox");
    picture->SetParent(panel);
    picture->SetAlign(alClient);
    picture->SetStretch(true);
    picture->SetKeepAspect(true);
    return {info, bar, picture};
}
