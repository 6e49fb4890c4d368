// The program's reader list with the test reader plug-in "TestReaderEx" registered through a
// private registry store, for the whole test program (a gtest global environment).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Library/source/SequenceFileReader.h"
#include "tests/Library/source/SourceTestUtil.h"

class TestReaderEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        store_ = std::make_unique<ScopedRegistryStore>();
        plugins_ = std::make_unique<TempFolder>();
        store_->AddPluginValue(
            "test", InstallTestPlugin(plugins_->Path(), "TestReaderEx", "TestReaderEx.fsp"));
        RegisterSourceReaders();
    }

  private:
    std::unique_ptr<ScopedRegistryStore> store_;
    std::unique_ptr<TempFolder> plugins_;
};
