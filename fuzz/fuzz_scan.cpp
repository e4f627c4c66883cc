// The fast skip of SEARCH, SNext and the export against reading every line: the same lines
// stopped on, the same line numbers, offsets and texts, for any file and condition.
//
// Input: [buffer size][flags][position][length][text length][text...][long line][file...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "scan_loops.h"

namespace {

// A memfd is a regular file (Open refuses anything else) that never touches the disk.
const std::string& FilePath(int& fd)
{
    static int shared = -1;
    static std::string path;
    if (shared < 0) {
        shared = memfd_create("kelvad_fuzz_scan", MFD_CLOEXEC);
        if (shared < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(shared);
    }
    fd = shared;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    static const std::size_t kBufferSizes[] = {1, 2, 3, 5, 16, 17, 64, 100, 4096, 1 << 20};
    const std::size_t bufferSize = kBufferSizes[data[0] % std::size(kBufferSizes)];
    search::Condition condition;
    condition.positional = data[1] & 1;
    const bool exporting = data[1] & 2;
    condition.position = static_cast<std::int8_t>(data[2]);
    condition.length = static_cast<std::int8_t>(data[3]);
    if (data[1] & 4)  // slices near the line limit
        condition.position += 2540;
    const std::size_t textLength = std::min<std::size_t>(data[4] % 9, size - 6);
    const std::string text(reinterpret_cast<const char*>(data) + 5, textLength);
    std::size_t at = 5 + textLength;
    const std::uint8_t longLine = data[at++];
    std::string file(reinterpret_cast<const char*>(data) + at, size - at);
    // Lines past the 2549-byte limit, made of the text itself so that cut matches happen.
    if (longLine & 0x80) {
        std::string run;
        while (run.size() < 2530u + (longLine & 0x3F))
            run += text.empty() ? std::string("A") : text;
        file.insert(file.size() / 2, run);
    }
    int fd = -1;
    const std::string& path = FilePath(fd);
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
        std::perror("memfd write");
        std::abort();
    }
    const bool same = exporting
                          ? scanloops::ExportAll(path, bufferSize, condition, text, false) ==
                                scanloops::ExportAll(path, bufferSize, condition, text, true)
                          : scanloops::SearchAll(path, bufferSize, condition, text, false, 64) ==
                                scanloops::SearchAll(path, bufferSize, condition, text, true, 64);
    if (!same) {
        std::fprintf(stderr, "mismatch: the skip stops elsewhere than reading every line\n");
        std::abort();
    }
    return 0;
}
