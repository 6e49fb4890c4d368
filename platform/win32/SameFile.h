// The rule that keeps an output from destroying one of its own inputs.
//
// Linux has no share-deny locks, so opening an input "others may read, not write" does not stop
// the same process from creating or truncating that file as an output a moment later. Every
// writer therefore asks here first, just before it creates or truncates a file: the multiplexer,
// the cut engine, the elementary-stream, AVI, WAVE and image outputs, project and batch files.
// Writers of the encoder family raise their file-creation error (EFCreateError) with the text
// this check gives; the game family returns its failure code.
#pragma once

#include <string>

// True when creating or truncating `outputPath` destroys nothing this process has open for
// reading. False when the path (after following symbolic links; a hard link is the same file
// too) is the same regular file, by device and inode, as a descriptor of this process open for
// reading (read-only or read/write); then *why (when given) holds
// "<output> is the same file as the open input <input>", naming the output as the caller gave it
// and the input by its path. A path that does not exist yet, or that is not a regular file (a
// device such as /dev/null, a pipe), has nothing to protect and passes.
bool CheckOutputNotOpenInput(const std::string& outputPath, std::string* why = nullptr);
