// The error the YUV image code of this folder raises for a picture format it cannot hold.
#pragma once

#include "Library/base/Exceptions.h"

namespace yuv_image {

[[noreturn]] inline void RaiseIllegalPicture() {
    throw EMPEGVideoEncoderYUVError(mpeg_error::kIllegalPicture);
}

}  // namespace yuv_image
