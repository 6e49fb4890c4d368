// Registers the main window (idle and encoding) and the batch window with the screenshot program.
#pragma once

void RegisterMainScreenshots();
