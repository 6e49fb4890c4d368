// A start-up self-check of the bit rewriter that headers are patched with: a known pattern
// written and read back in several alignments. Code that cannot trust its bit fields refuses to
// run rather than write wrong streams.
#pragma once

// True when the rewriter writes and reads the pattern exactly.
bool CheckBitRewriter();
