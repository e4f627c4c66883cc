#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // As the program does: a write past the size limit or into a pipe nobody reads is a failed
    // write, not the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
