#pragma once
// The files a test opened as input, as they were then: no command may write the file it reads.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "temp_files.h"

class InputGuard {
public:
    void Opened(const std::string& path) { inputs_[path] = ReadFileBytes(path); }
    // The test writes `path` anew: what the commands did to it so far is checked now.
    void Rewriting(const std::string& path)
    {
        if (const auto opened = inputs_.find(path); opened != inputs_.end()) {
            Check(path, opened->second);
            inputs_.erase(opened);
        }
    }
    void CheckAll() const
    {
        for (const auto& [path, bytes] : inputs_)
            Check(path, bytes);
    }
    // Set by a test that changes the file it opened itself.
    bool changedOnPurpose = false;

private:
    void Check(const std::string& path, const std::string& bytes) const
    {
        if (!changedOnPurpose) {
            EXPECT_TRUE(ReadFileBytes(path) == bytes) << "the input changed: " << path;
        }
    }

    std::map<std::string, std::string> inputs_;
};
