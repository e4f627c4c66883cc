#include "search/workers.h"

namespace search {

namespace {
constexpr std::size_t kPage = 4096;
}

int AutoWorkers()
{
    // Past eight threads the memory bus is the limit; more only compete for it.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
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

void WorkerPool::Start(int count, const std::function<void()>& task)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i)
        queue_.push_back(task);
    for (; idle_ < count; ++idle_)
        threads_.emplace_back([this] { Loop(); });
    idle_ -= count;
    wake_.notify_all();
}

void WorkerPool::Loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const std::function<void()> task = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        task();
        lock.lock();
        ++idle_;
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
