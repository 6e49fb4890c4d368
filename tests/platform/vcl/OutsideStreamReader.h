// An outside implementation of the class library's component streaming: a small Free Pascal
// program built by the test whose ObjectResourceToText turns a binary resource file into text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/vcl/ComponentStream.h"

class OutsideStreamReader {
  public:
    // Builds the program in folder (which must exist). Ok() tells whether that worked.
    explicit OutsideStreamReader(const std::string& folder);
    bool Ok() const { return ok_; }
    // The text form of a binary resource file; empty when the conversion failed.
    std::string ResourceToText(const std::string& binaryFile) const;

  private:
    std::string folder_;
    bool ok_ = false;
};

// Values equal, floats as numbers: the outside writer prints 21 significant digits of its own.
inline void ExpectSameStreamValues(const TStreamValue& ours, const TStreamValue& theirs) {
    if (ours.Type == vaExtended && theirs.Type == vaExtended) {
        EXPECT_NEAR(static_cast<double>(ours.Float), static_cast<double>(theirs.Float),
                    std::fabs(static_cast<double>(ours.Float)) * 1e-15);
        return;
    }
    ASSERT_EQ(ours.Type, theirs.Type);
    if (ours.Type == vaCollection) {
        ASSERT_EQ(ours.Items.size(), theirs.Items.size());
        for (size_t i = 0; i < ours.Items.size(); ++i) {
            const auto& a = ours.Items[i].Properties;
            const auto& b = theirs.Items[i].Properties;
            ASSERT_EQ(a.size(), b.size());
            for (size_t j = 0; j < a.size(); ++j) {
                EXPECT_EQ(a[j].Name, b[j].Name);
                ExpectSameStreamValues(a[j].Value, b[j].Value);
            }
        }
        return;
    }
    EXPECT_EQ(ours, theirs);
}


inline void ExpectSameStreamProperties(const std::vector<TStreamProperty>& ours,
                                       const std::vector<TStreamProperty>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(ours[i].Name);
        EXPECT_EQ(ours[i].Name, theirs[i].Name);
        ExpectSameStreamValues(ours[i].Value, theirs[i].Value);
    }
}
