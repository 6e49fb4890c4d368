// Installs the program's windows into the platform layers that run them on request: the codec
// manager's configuration and about boxes, and the audio format chooser. Once, at start-up.
#pragma once

void InstallDialogHooks();
