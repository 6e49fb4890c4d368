// The picture area every preview window builds inside its panel: the frame information line at
// the top, the frame bar at the bottom (disabled until a source opens) and the picture between,
// stretched and keeping its aspect. The controls belong to owner.
#pragma once

#include "platform/forms/DXDraws.h"
#include "platform/forms/StdCtrls.h"

struct TPreviewArea {
    TLabel* FrameInfoLabel;
    TScrollBar* VideoScrollBar;
    TDXPaintBox* ResultVideoBox;
};

TPreviewArea BuildPreviewArea(TComponent* owner, TWinControl* panel);
