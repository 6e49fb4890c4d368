// The built-in WAVE reader plug-in ("WAVE", priority 0, audio only): RIFF WAVE files through
// TWaveFileReader, PCM passed through and every other format the audio compression manager
// decodes delivered as PCM through TACMDecoder. Every entry point catches everything and returns
// FSRV_E_FAIL on failure.
#pragma once

#include "Library/source/FsrvPluginList.h"

const TFsrv_PluginClass& WaveReaderClass();
// Registers it with the program's list (once).
void RegisterWaveReader();
void UnregisterWaveReader();
