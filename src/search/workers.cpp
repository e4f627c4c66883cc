#include "search/workers.h"

#include <system_error>

namespace search {

namespace {
constexpr std::size_t kPage = 4096;
}

int AutoWorkers()
{
    // Eight threads copy a cached file at about 0.7 of what the memory gives, and each worker
    // also scans what it copied: up to twelve keep the copies going while others scan. More
    // would only compete for the memory bus, and each exporting worker holds ~2.5 MiB.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 12u));
}

std::vector<ChunkSpan> SplitChunks(std::int64_t begin, std::int64_t end, std::int64_t chunkBytes)
{
    std::vector<ChunkSpan> chunks;
    chunkBytes = std::max<std::int64_t>(chunkBytes, 1);
    for (std::int64_t at = begin; at < end;) {
        const std::int64_t next = std::min(end, (at / chunkBytes + 1) * chunkBytes);
        chunks.push_back({at, next});
        at = next;
    }
    return chunks;
}

WorkerPool& WorkerPool::Shared()
{
    static WorkerPool pool;
    return pool;
}

int WorkerPool::Start(int count, const std::function<void()>& task,
                      const std::function<void()>& done)
{
    if (count <= 0)
        return 0;
    // Whatever fails to be made fails here, before a thread can take up a task.
    std::vector<Job> jobs(std::size_t(count), Job{task, done});
    std::lock_guard lock(mutex_);
    queue_.reserve(queue_.size() + jobs.size());
    threads_.reserve(threads_.size() + std::size_t(std::max(count - idle_, 0)));
    // A new thread waits for the lock held here; a thread the system refuses (std::thread
    // throws) ends the starting, and the task is run by that many fewer.
    for (; idle_ < count; ++idle_) {
        try {
            if (threadStartHook_)
                threadStartHook_();
            threads_.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    // Queued only for threads that are there to take them, so none is left over to run later.
    const int started = std::min(count, idle_);
    for (int i = 0; i < started; ++i)
        queue_.push_back(std::move(jobs[std::size_t(i)]));
    idle_ -= started;
    // One for each job: an idle thread not waiting yet sees the queue before it waits.
    for (int i = 0; i < started; ++i)
        wake_.notify_one();
    return started;
}

void WorkerPool::SetThreadStartHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    threadStartHook_ = std::move(hook);
}

int WorkerPool::IdleThreadsForTesting()
{
    std::lock_guard lock(mutex_);
    return idle_;
}

void WorkerPool::Loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Job job = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        job.task();
        lock.lock();
        ++idle_;
        lock.unlock();
        job.done();
        lock.lock();
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes)
{
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kPage - 1) / kPage * kPage;
    data_.reset(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
    if (!data_)
        throw std::bad_alloc();
}

}  // namespace search
