// Helpers shared by the picture tests.
#pragma once

#include <gtest/gtest.h>

#include "Library/base/Exceptions.h"
#include "Library/core/YUVImage.h"

namespace core_test {

// f must refuse the picture with the encoder's illegal-picture error.
template <typename F>
void ExpectIllegalPicture(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const EMPEGVideoEncoderYUVError& e) {
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalPicture);
    }
}

}  // namespace core_test
