// The fast scans must leave exactly what reading every line would: the same lines stopped on,
// the same offsets and line numbers, the same text.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "scan_loops.h"

namespace {

using scanloops::ExportAll;
using scanloops::SearchAll;

std::string RandomFile(std::mt19937& rng)
{
    static const char alphabet[] = {'A', 'B', 'A', 'B', 'x', '\r', '\0', '\n', '\n', '\n'};
    std::string bytes;
    const int lines = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < lines; ++i) {
        int length = std::uniform_int_distribution<int>(0, 12)(rng);
        const int kind = std::uniform_int_distribution<int>(0, 30)(rng);
        if (kind == 0)
            length = std::uniform_int_distribution<int>(2540, 2560)(rng);
        if (kind == 1)
            length = 3000;
        for (int j = 0; j < length; ++j)
            bytes.push_back(alphabet[std::uniform_int_distribution<int>(0, 6)(rng)]);
        if (kind >= 2 && kind <= 4)
            bytes += "\r";
        bytes += '\n';
    }
    // Sometimes a last line without LF.
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        bytes.append(std::uniform_int_distribution<std::size_t>(1, 5)(rng), 'A');
    // Stray LF bytes make lines of every shape, long ones included.
    for (char& c : bytes)
        if (c == 'x' && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            c = '\n';
    return bytes;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kelvad-scan-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    void Write(const std::string& bytes)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string path_;
};

TEST_F(ScanTest, SearchAndExportStopWhereEveryLineReadWould)
{
    std::mt19937 rng(20261222);
    const std::vector<std::string> texts = {"A", "AB", "BA", "ABA", "A\r", "AAAAB", "", "x"};
    const std::size_t bufferSizes[] = {1, 2, 3, 5, 16, 17, 64, 4096, std::size_t{1} << 20};
    for (int round = 0; round < 400; ++round) {
        const std::string file = RandomFile(rng);
        Write(file);
        const std::string text = texts[std::size_t(round) % texts.size()];
        search::Condition condition;
        condition.positional = round % 3 == 0;
        condition.position = std::uniform_int_distribution<std::int32_t>(-1, 6)(rng);
        condition.length = std::uniform_int_distribution<std::int32_t>(-1, 5)(rng);
        const std::size_t bufferSize = bufferSizes[std::size_t(round) % std::size(bufferSizes)];
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " buffer " << bufferSize << " text '" << text
                     << "' positional " << condition.positional << " at " << condition.position
                     << "," << condition.length);
        ASSERT_EQ(SearchAll(path_, bufferSize, condition, text, false),
                  SearchAll(path_, bufferSize, condition, text, true));
        ASSERT_EQ(ExportAll(path_, bufferSize, condition, text, false),
                  ExportAll(path_, bufferSize, condition, text, true));
    }
}

TEST_F(ScanTest, TextLongerThanALineKeepsMatchesNothing)
{
    // The raw bytes hold the text; the line the reader keeps is too short to.
    Write(std::string(3000, 'A') + "\n" + std::string(2549, 'A') + "\nA\n");
    const std::string text(2550, 'A');
    for (const bool positional : {false, true}) {
        const search::Condition condition{positional, 1, 3000};
        EXPECT_EQ(SearchAll(path_, 4096, condition, text, false),
                  SearchAll(path_, 4096, condition, text, true));
        EXPECT_EQ(ExportAll(path_, 4096, condition, text, false),
                  ExportAll(path_, 4096, condition, text, true));
    }
}

TEST(FindBytesTest, AgreesWithStringFind)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string haystack(std::uniform_int_distribution<std::size_t>(0, 80)(rng), 'a');
        for (char& c : haystack)
            c = "ab\x82\xA0"[std::uniform_int_distribution<int>(0, 3)(rng)];
        std::string needle(std::uniform_int_distribution<std::size_t>(0, 5)(rng), 'a');
        for (char& c : needle)
            c = "ab\x82\xA0"[std::uniform_int_distribution<int>(0, 3)(rng)];
        const std::size_t expected = needle.empty() ? std::string::npos : haystack.find(needle);
        ASSERT_EQ(search::FindBytes(haystack, needle), expected)
            << "haystack " << haystack.size() << " needle " << needle.size();
    }
}

TEST(CountLineEndsTest, CountsEveryLf)
{
    std::string bytes(1000, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 7)
        bytes[i] = '\n';
    for (std::size_t start : {0u, 1u, 15u, 16u, 17u})
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 500u, 983u})
            EXPECT_EQ(search::CountLineEnds(std::string_view(bytes).substr(start, length)),
                      std::count(bytes.begin() + long(start), bytes.begin() + long(start + length),
                                 '\n'));
}

}  // namespace
