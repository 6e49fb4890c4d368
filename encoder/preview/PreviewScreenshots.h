// The job preview window for the screenshot program.
#pragma once

void RegisterPreviewScreenshots();
