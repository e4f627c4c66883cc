#include "search/driver.h"

namespace search {

std::int64_t ChunkBytes(const ScanOptions& options)
{
    return options.chunkBytes > 0 ? options.chunkBytes : kChunkBytes;
}

std::size_t WorkerBuffer(const ScanOptions& options)
{
    // Big enough to hold the decisive bytes of a line after a part line carried over.
    return options.chunkBytes > 0 ? 2 * kDecisiveBytes : kWorkerBuffer;
}

int WorkersFor(const ScanOptions& options, const document::InputStream& input, std::int64_t begin,
               std::int64_t end)
{
    const int workers = options.workers > 0 ? options.workers : AutoWorkers();
    // A file that is not in the page cache comes fastest from the disk as one stream, which
    // the kernel's readahead keeps ahead of the scan; readers at several places defeat it.
    constexpr int kSamples = 16;
    if (workers > 1 && input.CachedPages(begin, end, kSamples) < kSamples / 2)
        return 1;
    return workers;
}

bool MapChunks(const ScanOptions& options, int workers)
{
    // One worker reads fastest from a mapping: it saves the copy out of the page cache, and
    // nearly all of the processor time on a file read from the disk. Several workers read as
    // fast into buffers of their own, while their mappings would contend for the process's
    // address space and count as its memory. Mapping less than a page costs more than reading.
    return options.mapFile && workers == 1 && ChunkBytes(options) >= 4096;
}

Fault FaultOf(const document::InputStream& input, std::int64_t sizeAtStart)
{
    if (input.ReadError() != 0)
        return {Fault::ReadError, input.ReadError()};
    if (input.AtEnd() && input.Position() < sizeAtStart)
        return {Fault::InputChanged, 0};
    return {};
}

}  // namespace search
