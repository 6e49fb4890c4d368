// A fixture for window tests: a modal form without a queued answer fails instead of waiting,
// beeps are recorded, and an answer left unused fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"

class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application->SetFailUnansweredModal(true);
        Application->SetUnattended(false);
        Application->OnBeep = [this](uint32_t type) { beeps.push_back(type); };
        // Errors that reach the error box are recorded instead of shown.
        Application->OnException = [this](TObject*, const std::exception& e) {
            errors.push_back(e.what());
        };
    }
    void TearDown() override {
        EXPECT_EQ(Application->PendingModalAnswers(), 0u) << "an expected modal form never showed";
        Application->ClearModalAnswers();
        Application->OnBeep = nullptr;
        Application->OnException = nullptr;
        Screen->ClearGeometryForTesting();
    }

    std::vector<uint32_t> beeps;
    std::vector<std::string> errors;
};
