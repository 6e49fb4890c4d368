// The built-in reader that serves numbered files (DV-0001.avi, DV-0002.avi, ...) as one source:
// each file is opened through the reader list by whichever reader serves it, the files that
// match the first one in kind, size, rate and sound format follow it (at most 20, and at most
// twelve hours), and their frames and samples are served one file after the other. Sound of
// files with fewer channels or bits is widened to the largest format found. It answers the
// file-count and file-name questions.
//
// Hidden in the list: only an open by kSequenceReaderGUID reaches it. It opens its files through
// FsrvPluginList().
#pragma once

#include "Library/source/FsrvPluginList.h"

// {90D8AAE5-CD30-48C3-98C9-20B085FD0C5C}
extern const TFsrv_GUID kSequenceReaderGUID;

// Settings key "SEQ", priority 1.
const TFsrv_PluginClass& SequenceReaderClass();

// Registers the built-in readers (the still-picture reader and, hidden, the sequence reader)
// with the program's list; later calls do nothing.
void RegisterSourceReaders();
