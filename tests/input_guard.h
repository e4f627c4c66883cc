#pragma once
// The files a test opened as input, as they were then: no command may write the file it reads.
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "temp_files.h"

class InputGuard {
public:
    void Opened(const std::string& path) { inputs_[path] = Digest(path); }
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
    // A hash of each MiB and the size: a sparse input of several GiB is checked without
    // holding it in memory.
    static std::vector<std::size_t> Digest(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::size_t> digest;
        std::string chunk(std::size_t{1} << 20, '\0');
        std::size_t size = 0;
        while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
            const auto n = std::size_t(in.gcount());
            digest.push_back(std::hash<std::string_view>{}(std::string_view(chunk.data(), n)));
            size += n;
        }
        digest.push_back(size);
        return digest;
    }

    void Check(const std::string& path, const std::vector<std::size_t>& digest) const
    {
        if (!changedOnPurpose) {
            EXPECT_TRUE(Digest(path) == digest) << "the input changed: " << path;
        }
    }

    std::map<std::string, std::vector<std::size_t>> inputs_;
};
