#pragma once
// A stretch of the file split into chunks that worker threads scan, each into its own
// page-aligned buffer; the calling thread takes the results in file order. Only a window of
// chunks runs ahead of the one taken last, so memory stays bounded whatever the file's size.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace search {

// How many workers an automatic count gives: at most 12, and no more than the cores.
int AutoWorkers();

struct ChunkSpan {
    std::int64_t begin;
    std::int64_t end;
};

// Chunks of `chunkBytes` over [begin, end); the borders after the first fall on multiples of
// `chunkBytes`, so that reads start on page borders.
std::vector<ChunkSpan> SplitChunks(std::int64_t begin, std::int64_t end, std::int64_t chunkBytes);

class PageBuffer {
public:
    explicit PageBuffer(std::size_t bytes);
    char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_;
};

// Threads kept for the life of the program, so that a scan starts no threads of its own.
class WorkerPool {
public:
    static WorkerPool& Shared();
    // Runs task() once on each of up to `count` threads at the same time, and then done(),
    // once the thread is back among the idle ones (so that whoever waits for every done() finds
    // them idle for its next Start). Returns on how many threads: the idle ones, and as many new
    // ones as the system lets start (it may refuse them, under RLIMIT_NPROC for one); no more
    // runs than that are ever made.
    int Start(int count, const std::function<void()>& task, const std::function<void()>& done);
    ~WorkerPool();

    // For tests: called before each thread the pool starts; what it throws stands for the
    // system's refusal of that thread. Empty (the default) starts threads as usual.
    void SetThreadStartHookForTesting(std::function<void()> hook);
    // For tests: the threads a Start now would take up without starting any.
    int IdleThreadsForTesting();

private:
    WorkerPool() = default;
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    struct Job {
        std::function<void()> task, done;
    };
    std::vector<Job> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;  // threads waiting for a task, less the tasks queued for them
    bool stopping_ = false;
    std::function<void()> threadStartHook_;
};

template <class Result> class OrderedChunks {
public:
    // work(index, span, buffer) runs on a worker thread.
    using Work = std::function<Result(std::size_t, ChunkSpan, const PageBuffer&)>;

    // At most `window` chunks (workers + 2 when 0) are scanned or wait to be taken; a chunk
    // taken without release counts among them until Release. Fewer workers run when the system
    // refuses threads; with none, Take scans each chunk on the calling thread, with the same
    // results.
    OrderedChunks(std::vector<ChunkSpan> chunks, int workers, std::size_t bufferBytes, Work work,
                  std::size_t window = 0)
        : chunks_(std::move(chunks)), results_(chunks_.size()), work_(std::move(work)),
          window_(window > 0 ? window : std::size_t(workers) + 2), bufferBytes_(bufferBytes)
    {
        // Counted before any of them can end. The ones that did not start are taken off after:
        // until then the count cannot reach zero, as those that did start are fewer.
        const int wanted = std::max(workers, 0);
        running_ = wanted;
        const int started = WorkerPool::Shared().Start(
            wanted, [this] { Loop(); },
            [this] {
                std::lock_guard lock(mutex_);
                if (--running_ == 0)
                    ready_.notify_all();
            });
        std::lock_guard lock(mutex_);
        running_ -= wanted - started;
        started_ = started;
    }
    ~OrderedChunks()
    {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        free_.notify_all();
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return running_ == 0; });
    }
    OrderedChunks(const OrderedChunks&) = delete;
    OrderedChunks& operator=(const OrderedChunks&) = delete;

    std::size_t Count() const { return chunks_.size(); }
    const ChunkSpan& Span(std::size_t i) const { return chunks_[i]; }

    // Chunk i's result, taken once, in order. While waiting, calls tick(bytes of finished
    // chunks) about every `interval`. Without `release`, the chunk keeps its place in the window
    // until Release(i), so that what it holds is given back before the next chunk starts.
    Result Take(std::size_t i, const std::function<void(std::int64_t)>& tick,
                std::chrono::milliseconds interval, bool release = true)
    {
        std::unique_lock lock(mutex_);
        waitingFor_ = i;
        // Without workers, the chunks up to this one are scanned here, in order.
        while (started_ == 0 && !results_[i] && next_ <= i && next_ < chunks_.size()) {
            const std::size_t next = next_++;
            lock.unlock();
            Slot slot = Scan(next, callerBuffer_);
            lock.lock();
            Finish(next, std::move(slot));
        }
        while (!results_[i]) {
            if (ready_.wait_for(lock, interval) == std::cv_status::timeout && tick) {
                const std::int64_t done = doneBytes_;
                lock.unlock();
                tick(done);
                lock.lock();
            }
        }
        Slot slot = std::move(*results_[i]);
        results_[i].reset();
        taken_ = release ? i + 1 : i;
        lock.unlock();
        if (release)
            free_.notify_one();
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

    void Release(std::size_t i)
    {
        {
            std::lock_guard lock(mutex_);
            taken_ = std::max(taken_, i + 1);
        }
        free_.notify_one();
    }

private:
    struct Slot {
        Result result{};
        std::exception_ptr error;
    };

    // Chunk i's work, without the lock, into `buffer` (made the first time).
    Slot Scan(std::size_t i, std::optional<PageBuffer>& buffer)
    {
        Slot slot;
        try {
            if (!buffer)
                buffer.emplace(bufferBytes_);
            slot.result = work_(i, chunks_[i], *buffer);
        } catch (...) {
            slot.error = std::current_exception();
        }
        return slot;
    }

    // Chunk i's result is in; under the lock.
    void Finish(std::size_t i, Slot slot)
    {
        results_[i] = std::move(slot);
        doneBytes_ += chunks_[i].end - chunks_[i].begin;
        if (i == waitingFor_)
            ready_.notify_one();
    }

    void Loop()
    {
        std::optional<PageBuffer> buffer;
        std::unique_lock lock(mutex_);
        for (;;) {
            free_.wait(lock, [&] {
                return cancelled_ || next_ >= chunks_.size() || next_ < taken_ + window_;
            });
            if (cancelled_ || next_ >= chunks_.size())
                return;
            const std::size_t i = next_++;
            lock.unlock();
            Slot slot = Scan(i, buffer);
            lock.lock();
            Finish(i, std::move(slot));
        }
    }

    const std::vector<ChunkSpan> chunks_;
    std::vector<std::optional<Slot>> results_;
    const Work work_;
    const std::size_t window_;
    const std::size_t bufferBytes_;
    std::optional<PageBuffer> callerBuffer_;  // for the chunks scanned by Take, without workers
    std::mutex mutex_;
    std::condition_variable ready_;  // the result waited for is in
    std::condition_variable free_;   // the window has room, or the run is cancelled
    std::size_t next_ = 0;           // the next chunk a worker takes up
    std::size_t taken_ = 0;          // chunks the caller has taken
    std::size_t waitingFor_ = 0;
    std::int64_t doneBytes_ = 0;
    bool cancelled_ = false;
    int running_ = 0;  // workers whose run is not over (done() is still to come)
    int started_ = 0;  // workers that started; none, and Take scans the chunks
};

}  // namespace search
