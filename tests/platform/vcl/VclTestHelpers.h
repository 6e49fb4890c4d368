// Checks shared by the run-time class tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"

namespace vcl_test {

using Strings = std::vector<std::string>;

// A string list's lines, for comparing with a literal list.
inline Strings Lines(const TStringList& list) {
    Strings lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

// The action raises E with exactly this message.
template <typename E>
void ExpectRaises(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "nothing raised, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(message, e.Message());
    }
}

}  // namespace vcl_test
