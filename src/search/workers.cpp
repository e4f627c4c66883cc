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

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes)
{
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kPage - 1) / kPage * kPage;
    data_.reset(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
    if (!data_)
        throw std::bad_alloc();
}

}  // namespace search
