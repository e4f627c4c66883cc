// A file that cannot grow any more (a full disk, a size limit) takes the records that fit and
// never a part of one.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "document/output_stream.h"

namespace {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(OutputStreamTest, FileThatStopsGrowingKeepsOnlyWholeRecords)
{
    const std::string path = "/tmp/kelvad-output-" + std::to_string(getpid());
    struct Case {
        std::size_t bufferSize;
        rlim_t limit;
        std::string kept;
    } cases[] = {
        {1 << 20, 23, "AAAA\nAAAA\nAAAA\nAAAA\n"},  // the limit falls inside the fifth record
        {1 << 20, 4, ""},                           // not even the first record fits
        {7, 12, "AAAA\nAAAA\n"},                    // several flushes, the last one cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        document::OutputStream out(c.bufferSize);
        ASSERT_TRUE(out.Open(path));
        {
            FileSizeLimit limit(c.limit);
            for (int i = 0; i < 10; ++i)
                out.Write("AAAA\n");
            EXPECT_FALSE(out.Flush());
        }
        EXPECT_TRUE(out.Failed());
        out.Close();
        EXPECT_EQ(Contents(path), c.kept);
    }
    std::remove(path.c_str());
}

}  // namespace
