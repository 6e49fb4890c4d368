// An ordinary platform file stream on a fresh scratch file "tmp_N.tmp" of the system temporary
// folder, removed when the stream is freed.
#pragma once

#include <string>

#include "platform/vcl/Classes.h"

class TTempFileStream : public TFileStream {
  public:
    // The file is created exclusively and readable by its owner only, then opened for reading and
    // writing. Raises EFCreateError when no scratch file can be created.
    TTempFileStream();
    ~TTempFileStream() override;
};
