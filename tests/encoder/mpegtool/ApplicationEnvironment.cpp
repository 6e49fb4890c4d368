// The form tests' windows need the application object, named as the program names it; one
// environment for every file of the program.
#include <gtest/gtest.h>

#include "platform/forms/Forms.h"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Application->SetTitle("Vidrune"); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace
