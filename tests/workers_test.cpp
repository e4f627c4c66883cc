// Worker threads the system refuses: the scan runs on the workers that did start, or on the
// calling thread alone when none did, with the same results as on all of them.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/export.h"
#include "fields/record_writer.h"
#include "search/find.h"
#include "search/workers.h"
#include "temp_files.h"

namespace {

using search::ChunkSpan;
using search::OrderedChunks;
using search::PageBuffer;
using search::WorkerPool;

// While it lives, a scan finds `allowed` threads in the pool, `fresh` of them new ones: the
// idle threads past the others are kept busy, and the system refuses every thread started
// past `fresh`. A negative `allowed` changes nothing: the pool runs as usual.
class RefusedThreads {
public:
    RefusedThreads(int allowed, int fresh)
    {
        if (allowed < 0)
            return;
        WorkerPool& pool = WorkerPool::Shared();
        hooked_ = true;
        // The idle threads are all there are: the workers of earlier scans and threads held
        // before are idle once their run is over.
        const int idle = pool.IdleThreadsForTesting();
        const int kept = std::min(idle, allowed - fresh);
        held_ = idle - kept;
        pool.Start(
            held_,
            [state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->arrived;
                state->counted.notify_one();
                state->release.wait(lock, [&] { return state->released; });
            },
            [state = state_] {
                std::lock_guard lock(state->mutex);
                ++state->left;
                state->counted.notify_one();
            });
        std::unique_lock lock(state_->mutex);
        state_->counted.wait(lock, [&] { return state_->arrived == held_; });
        lock.unlock();
        pool.SetThreadStartHookForTesting(RefuseAfter(allowed - kept));
    }
    ~RefusedThreads()
    {
        if (!hooked_)
            return;
        WorkerPool::Shared().SetThreadStartHookForTesting(nullptr);
        std::unique_lock lock(state_->mutex);
        state_->released = true;
        state_->release.notify_all();
        state_->counted.wait(lock, [&] { return state_->left == held_; });
    }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

private:
    static std::function<void()> RefuseAfter(int allowed)
    {
        return [allowed, made = 0]() mutable {
            if (made++ >= allowed)
                throw std::system_error(EAGAIN, std::generic_category(), "refused by the test");
        };
    }

    struct State {
        std::mutex mutex;
        std::condition_variable counted;  // a held thread arrived, or left
        std::condition_variable release;
        int arrived = 0, left = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    int held_ = 0;
    bool hooked_ = false;
};

// The ways the threads start: all of them; none; one; two, one of which the pool has to start
// (the one way that adds a thread to the pool, so that it grows by little).
struct Starts {
    std::string name;
    int allowed, fresh;
};
const std::vector<Starts> kStarts = {
    {"all threads", -1, 0}, {"no thread", 0, 0}, {"one thread", 1, 0}, {"two threads", 2, 1}};

// One chunk's result, or what its work threw.
struct Taken {
    std::size_t index;
    std::int64_t begin, end;
    std::size_t bufferBytes;
    std::string error;
    bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Taken& t)
{
    return out << t.index << " [" << t.begin << ", " << t.end << ") buffer " << t.bufferBytes
               << " '" << t.error << "'";
}

TEST(WorkersTest, OrderedChunksGiveTheSameResultsWhateverThreadsStart)
{
    const std::vector<ChunkSpan> spans = search::SplitChunks(5, 2000, 37);
    const std::size_t bufferBytes = 100;
    std::vector<Taken> expected;
    for (std::size_t i = 0; i < spans.size(); ++i)
        expected.push_back({i, spans[i].begin, spans[i].end, bufferBytes,
                            i % 13 == 7 ? "chunk " + std::to_string(i) : ""});
    for (const auto& [starts, allowed, fresh] : kStarts) {
        // The threads that start are kept for the next runs, and no more start.
        const RefusedThreads refused(allowed, fresh);
        for (const bool release : {true, false}) {
            for (const std::size_t window : {std::size_t{0}, std::size_t{2}}) {
                SCOPED_TRACE(starts + (release ? ", released on taking" : ", released after") +
                             ", window " + std::to_string(window));
                std::mutex mutex;
                std::set<std::thread::id> threads;
                std::atomic<int> calls = 0;
                std::vector<Taken> got;
                {
                    OrderedChunks<Taken> chunks(
                        spans, 4, bufferBytes,
                        [&](std::size_t i, ChunkSpan span, const PageBuffer& buffer) {
                            ++calls;
                            {
                                std::lock_guard lock(mutex);
                                threads.insert(std::this_thread::get_id());
                            }
                            if (i % 13 == 7)
                                throw std::runtime_error("chunk " + std::to_string(i));
                            return Taken{i, span.begin, span.end, buffer.size(), ""};
                        },
                        window);
                    ASSERT_EQ(chunks.Count(), spans.size());
                    for (std::size_t i = 0; i < chunks.Count(); ++i) {
                        EXPECT_EQ(chunks.Span(i).begin, spans[i].begin);
                        try {
                            got.push_back(
                                chunks.Take(i, nullptr, std::chrono::milliseconds(5), release));
                        } catch (const std::runtime_error& e) {
                            got.push_back({i, spans[i].begin, spans[i].end, bufferBytes, e.what()});
                        }
                        if (!release)
                            chunks.Release(i);
                    }
                }
                EXPECT_EQ(got, expected);
                EXPECT_EQ(calls, int(spans.size()));
                const bool onCaller = threads.count(std::this_thread::get_id()) > 0;
                if (allowed == 0) {
                    EXPECT_EQ(threads.size(), 1u);
                    EXPECT_TRUE(onCaller);
                } else {
                    EXPECT_FALSE(onCaller);
                    if (allowed > 0) {
                        EXPECT_LE(threads.size(), std::size_t(allowed));
                    }
                }
            }
        }
    }
}

// Given up part way, with the work of some chunks not taken, and one of no chunk at all: it
// ends without waiting on threads that never started, and scans nothing more.
TEST(WorkersTest, OrderedChunksGivenUpPartWayEndWhateverThreadsStart)
{
    const std::vector<ChunkSpan> spans = search::SplitChunks(0, 1000, 10);
    for (const auto& [starts, allowed, fresh] : kStarts) {
        SCOPED_TRACE(starts);
        const RefusedThreads refused(allowed, fresh);
        std::atomic<int> calls = 0;
        const auto work = [&](std::size_t i, ChunkSpan, const PageBuffer&) {
            ++calls;
            return int(i);
        };
        {
            OrderedChunks<int> chunks(spans, 4, 64, work);
            for (std::size_t i = 0; i < 5; ++i)
                EXPECT_EQ(chunks.Take(i, nullptr, std::chrono::milliseconds(5)), int(i));
        }
        EXPECT_GE(calls, 5);
        // No more than the taken ones and a window of 4 + 2 ahead.
        EXPECT_LE(calls, allowed == 0 ? 5 : 5 + 6);
        const OrderedChunks<int> none({}, 4, 64, work);
        EXPECT_EQ(none.Count(), 0u);
    }
}

struct Stop {
    bool found;
    std::int64_t lineNo, lineStart, nextPos, lineBytes, position;
    bool atEnd, failed;
    std::string text;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << (s.found ? "hit" : "end") << " line " << s.lineNo << " start " << s.lineStart
               << " next " << s.nextPos << " bytes " << s.lineBytes << " at " << s.position
               << (s.atEnd ? " atEnd" : "") << (s.failed ? " failed" : "") << " '" << s.text << "'";
}

struct Exported {
    std::string file;
    std::optional<std::int64_t> firstLineNo;
    std::int64_t handled, lineNo, position;
    bool writeFailed, atEnd, failed;
    std::string lastRecord;
    bool operator==(const Exported&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Exported& e)
{
    return out << "file[" << e.file.size() << "] first " << e.firstLineNo.value_or(-1)
               << " handled " << e.handled << " line " << e.lineNo << " at " << e.position
               << (e.writeFailed ? " writeFailed" : "") << (e.atEnd ? " atEnd" : "")
               << (e.failed ? " failed" : "") << " last '" << e.lastRecord << "'";
}

// SEARCH, then SNext until nothing more is found.
std::vector<Stop> SearchAll(const std::string& in, const std::string& text,
                            const search::ScanOptions& options)
{
    document::LineReader reader;
    reader.InputStream.Open(in);
    reader.SeekTo(0);
    std::vector<Stop> stops;
    for (int round = 0; round < 100; ++round) {
        const bool found = search::FindNextMatch(reader, {false, 0, 0}, text, options).hit;
        const document::InputStream& input = reader.InputStream;
        stops.push_back({found, reader.LineNo, reader.LineStart, reader.NextPos, reader.LineBytes,
                         input.Position(), input.AtEnd(), input.Failed(),
                         std::string(reader.Line())});
        if (!found)
            break;
    }
    return stops;
}

// The export of the lines with `text`, records of bytes 1-3 and 5-6.
Exported Export(const std::string& in, const std::string& out, const std::string& text,
                std::optional<std::int64_t> limit, const search::ScanOptions& options)
{
    document::LineReader reader;
    reader.InputStream.Open(in);
    reader.SeekTo(0);
    document::OutputStream stream;
    stream.Open(out);
    fields::RecordWriter writer;
    const fields::Slices slices = {{1, 3}, {5, 2}};
    const exporting::ExportRun run = exporting::ExportMatchingLines(
        reader, {false, 0, 0}, text, limit, writer,
        [&]() -> const fields::Slices& { return slices; }, stream, options);
    stream.Close();
    const document::InputStream& input = reader.InputStream;
    return {ReadFileBytes(out), run.firstLineNo, run.handled,    reader.LineNo,    input.Position(),
            run.writeFailed,    input.AtEnd(),   input.Failed(), writer.LastRecord};
}

// Lines that repeat their records, with the text in some of them, and one far on only.
std::string Lines()
{
    std::string file;
    for (int i = 0; i < 600; ++i) {
        file += "L" + std::to_string(i / 7 % 10) + (i % 9 == 0 ? "0 AB " : "0 no ") +
                std::to_string(i) + (i % 4 == 0 ? "\r\n" : "\n");
        if (i == 455)
            file += "XY far on\n";
    }
    return file;
}

search::ScanOptions Plain()
{
    search::ScanOptions options;
    options.fast = false;
    return options;
}

search::ScanOptions OnWorkers(bool mapFile = true)
{
    search::ScanOptions options;
    options.workers = 4;
    options.chunkBytes = 256;
    options.mapFile = mapFile;
    return options;
}

TEST(WorkersTest, SearchAndExportGiveTheSameResultsWhateverThreadsStart)
{
    const TempDir dir;
    const std::string in = dir.Write("in.txt", Lines());
    const std::string out = dir.Path("out.txt");
    for (const auto& [starts, allowed, fresh] : kStarts) {
        const RefusedThreads refused(allowed, fresh);
        for (const std::string text : {"AB", "XY", "none"}) {
            SCOPED_TRACE(starts + ", text " + text);
            const std::vector<Stop> stops = SearchAll(in, text, Plain());
            const Exported all = Export(in, out, text, std::nullopt, Plain());
            const Exported limited = Export(in, out, text, 30, Plain());
            EXPECT_EQ(SearchAll(in, text, OnWorkers()), stops);
            EXPECT_EQ(Export(in, out, text, std::nullopt, OnWorkers()), all);
            EXPECT_EQ(Export(in, out, text, 30, OnWorkers()), limited);
            // One worker, which maps its chunks, refused as well.
            search::ScanOptions one = OnWorkers();
            one.workers = 1;
            one.chunkBytes = 4096;
            EXPECT_EQ(SearchAll(in, text, one), stops);
            EXPECT_EQ(Export(in, out, text, std::nullopt, one), all);
        }
    }
}

// --- A real limit: RLIMIT_NPROC, in a process of its own under a user id of its own.

int ThreadsOfThisProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Whether a process of `uid` runs on the machine.
bool UidInUse(uid_t uid)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Uid:", 0) == 0 && std::stoul(line.substr(4)) == uid)
                return true;
    }
    return false;
}

// A user id that nothing on the machine runs as, picked from the process id so that two such
// tests at once take different ones.
uid_t UnusedUid()
{
    uid_t uid = 200000 + uid_t(::getpid()) % 100000;
    while (UidInUse(uid))
        ++uid;
    return uid;
}

// Whether this process could become another user: root, where a user namespace maps the id.
bool CanChangeUser()
{
    if (::geteuid() != 0)
        return false;
    const uid_t uid = UnusedUid();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::syscall(SYS_setresgid, uid, uid, uid) == 0 &&
                        ::syscall(SYS_setresuid, uid, uid, uid) == 0
                    ? 0
                    : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// As root: becomes a user id that nothing on the machine runs as, after giving it `dir`.
// Otherwise stays as it is. Returns whether it changed the user id.
bool BecomeAnUnusedUser(const std::string& dir)
{
    if (::geteuid() != 0)
        return false;
    const uid_t uid = UnusedUid();
    if (::chown(dir.c_str(), uid, uid) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 ||
        ::setuid(uid) != 0) {
        std::perror("setuid");
        std::_Exit(3);
    }
    return true;
}

bool LimitProcesses(rlim_t processes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = std::min(processes, limit.rlim_max);
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
        std::perror("setrlimit");
        return false;
    }
    return true;
}

// In the child: scans with 4 workers, several times over, under each limit in turn: `m` threads
// past the ones it has (the limit counts every process and thread of its user id, which is its
// own), or no thread at all for a negative `m`. The exit code: 0 when every scan gave the plain
// loop's results and the pool the threads the limit let start; 2 when a scan's results differ,
// 5 when the threads do, 3 when the user or the limit cannot be set, 4 when a limit of `m`
// threads is asked for without a user of its own.
int ScanUnderTheLimit(const std::vector<int>& limits)
{
    int code = 0;
    {
        const TempDir dir;
        const bool ownUser = BecomeAnUnusedUser(dir.Path(""));
        const std::string in = dir.Write("in.txt", Lines());
        const std::string out = dir.Path("out.txt");
        const std::vector<Stop> stops = SearchAll(in, "AB", Plain());
        const Exported all = Export(in, out, "AB", std::nullopt, Plain());
        const int threads = ThreadsOfThisProcess();
        for (const int m : limits) {
            if (m >= 0 && !ownUser)
                return 4;
            // With a user of its own, its processes are this one's threads.
            if (!LimitProcesses(m < 0 ? 1 : rlim_t(threads + m)))
                return 3;
            for (int round = 0; round < 3; ++round) {
                if (SearchAll(in, "AB", OnWorkers()) != stops ||
                    Export(in, out, "AB", std::nullopt, OnWorkers()) != all ||
                    Export(in, out, "AB", std::nullopt, OnWorkers(false)) != all) {
                    std::fprintf(stderr, "different results with %d more threads allowed\n", m);
                    code = 2;
                }
            }
            const int now = ThreadsOfThisProcess();
            std::fprintf(stderr, "%d more threads allowed: %d threads, %d before\n", m, now,
                         threads);
            // As many threads started as the limit let, up to the 4 workers: the pool keeps them.
            if (m <= 4 ? now != threads + std::max(m, 0) : now < threads + 4) {
                std::fprintf(stderr, "not the threads the limit lets start\n");
                code = code == 0 ? 5 : code;
            }
        }
    }
    return code;
}

// The child is a fresh process (the pool has no threads there): a death test that starts the
// test program anew, not a copy of this process with its pool.
class WorkersLimitDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WorkersLimitDeathTest, NoThreadCanStart)
{
    // Root is not held to the limit; a user is, and has one process at least.
    if (::geteuid() == 0 && !CanChangeUser())
        GTEST_SKIP() << "Runs as root, which the limit does not hold, and cannot change user.";
    EXPECT_EXIT(std::_Exit(ScanUnderTheLimit({-1})), ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkersLimitDeathTest, SomeThreadsStart)
{
    if (!CanChangeUser())
        GTEST_SKIP() << "Needs root, to run the scans as a user id of their own: the limit "
                        "counts every process of the user.";
    // None, then one, then two more, then plenty: the pool keeps the threads started before.
    EXPECT_EXIT(std::_Exit(ScanUnderTheLimit({0, 1, 2, 100})), ::testing::ExitedWithCode(0), "");
}

}  // namespace
