// What this machine can do at best, measured in the same run as the scans they bound.
// usage: kelvad_limits copy THREADS FILE [ROUNDS]   threads take 8 MiB chunks of FILE in turn
//                                                    and pread them 256 KiB at a time into a
//                                                    buffer of their own, adding up its words:
//                                                    the page cache's copy rate
//        kelvad_limits dram THREADS MIB [ROUNDS]    threads add up the words of one anonymous
//                                                    buffer of MIB MiB: the memory's read rate
//        kelvad_limits cold THREADS FILE [ROUNDS]   as copy, with FILE dropped from the page
//                                                    cache before each round (checked with
//                                                    mincore): the disk's rate. One thread reads
//                                                    16 MiB at a time in file order, as dd bs=16M
// Prints the best and the median rate in GB/s (1e9 bytes a second) over ROUNDS (default 7).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{8} << 20;
constexpr std::size_t kBuffer = std::size_t{256} << 10;

// Adds up the words, so that no byte copied goes unread; four sums keep the loads in flight.
std::uint64_t Sum(const char* p, std::size_t n)
{
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        a += w[0];
        b += w[1];
        c += w[2];
        d += w[3];
    }
    for (; i < n; ++i)
        a += static_cast<unsigned char>(p[i]);
    return a + b + c + d;
}

// Runs work(thread) on `threads` threads at once; the seconds it took them all.
template <class Work> double Timed(int threads, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&work, t] { work(t); });
    for (std::thread& thread : running)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    std::printf("%s\t%.2f\t%.2f\n", what, rates.back(), rates[rates.size() / 2]);
}

// Drops the file from the page cache; the pages still resident afterwards, or -1.
long Evict(int fd, std::size_t size)
{
    ::fdatasync(fd);
    if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        return -1;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    std::vector<unsigned char> pages((size + 4095) / 4096);
    long resident = 0;
    if (::mincore(map, size, pages.data()) == 0)
        for (unsigned char p : pages)
            resident += p & 1;
    else
        resident = -1;
    ::munmap(map, size);
    return resident;
}

int Copy(int threads, const char* path, int rounds, bool cold)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(path);
        return 1;
    }
    const std::size_t size = std::size_t(st.st_size);
    std::vector<double> rates;
    std::atomic<std::uint64_t> total{0};
    // One stream from the disk reads as dd bs=16M does; from the cache, as the workers do.
    const std::size_t bufferBytes = cold && threads == 1 ? std::size_t{16} << 20 : kBuffer;
    const std::size_t chunkBytes = std::max(kChunk, bufferBytes);
    for (int round = 0; round < rounds; ++round) {
        if (cold) {
            if (const long resident = Evict(fd, size); resident != 0) {
                std::fprintf(stderr, "kelvad_limits: %s: %ld pages still cached\n", path, resident);
                return 1;
            }
        }
        std::atomic<std::size_t> next{0};
        const double seconds = Timed(threads, [&](int) {
            void* raw = std::aligned_alloc(4096, bufferBytes);
            std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(raw), std::free);
            std::uint64_t sum = 0;
            for (std::size_t chunk; (chunk = next.fetch_add(chunkBytes)) < size;) {
                const std::size_t end = std::min(size, chunk + chunkBytes);
                for (std::size_t at = chunk; at < end; at += bufferBytes) {
                    const ssize_t got = ::pread(fd, buffer.get(), std::min(bufferBytes, end - at),
                                                static_cast<off_t>(at));
                    if (got <= 0)
                        break;
                    sum += Sum(buffer.get(), std::size_t(got));
                }
            }
            total += sum;
        });
        rates.push_back(double(size) / seconds / 1e9);
    }
    ::close(fd);
    Report(cold ? "cold" : "copy", rates);
    return total.load() == 42 ? 3 : 0;  // keeps the sums from being optimised away
}

int Dram(int threads, std::size_t mib, int rounds)
{
    const std::size_t size = mib << 20;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    ::madvise(map, size, MADV_HUGEPAGE);
    char* bytes = static_cast<char*>(map);
    for (std::size_t i = 0; i < size; i += 4096)
        bytes[i] = char(i >> 12);
    std::vector<double> rates;
    std::atomic<std::uint64_t> total{0};
    const std::size_t share = size / std::size_t(threads);
    for (int round = 0; round < rounds; ++round) {
        const double seconds =
            Timed(threads, [&](int t) { total += Sum(bytes + share * std::size_t(t), share); });
        rates.push_back(double(share * std::size_t(threads)) / seconds / 1e9);
    }
    ::munmap(map, size);
    Report("dram", rates);
    return total.load() == 42 ? 3 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fputs(
            "usage: kelvad_limits copy|cold THREADS FILE [ROUNDS] | dram THREADS MIB [ROUNDS]\n",
            stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const int threads = std::max(1, std::atoi(argv[2]));
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    if (mode == "copy" || mode == "cold")
        return Copy(threads, argv[3], rounds, mode == "cold");
    if (mode == "dram")
        return Dram(threads, std::size_t(std::max(1, std::atoi(argv[3]))), rounds);
    std::fprintf(stderr, "kelvad_limits: unknown mode %s\n", mode.c_str());
    return 2;
}
