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

StreamPlan PlanStreams(const ScanOptions& options, const document::InputStream& input,
                       std::int64_t begin, std::int64_t end)
{
    StreamPlan plan;
    plan.workers = options.workers > 0 ? options.workers : AutoWorkers();
    if (plan.workers == 1)
        return plan;
    constexpr int kSamples = 16;
    const bool cold = options.coldForTesting
                          ? *options.coldForTesting
                          : input.CachedPages(begin, end, kSamples) < kSamples / 2;
    if (!cold)
        return plan;
    // From the disk, one stream that the kernel's readahead keeps ahead of the scan may beat
    // readers at several places, or read at a fraction of their rate: it depends on the device
    // and on what else reads it, and can change while the scan runs. Several go first: one stream timed at the file's start would be timed
    // on what the readahead of the first stretch's reads brought in already. Enough chunks for
    // each rate to show past the start of its stream.
    plan.measure = true;
    plan.oneChunks = 8;
    plan.severalChunks = 3 * std::size_t(plan.workers);
    return plan;
}

bool SeveralFaster(double one, double several)
{
    return several > one;
}

bool SeveralStreams(const ScanOptions& options, double one, double several)
{
    return options.chooseStreams ? options.chooseStreams(one, several)
                                 : SeveralFaster(one, several);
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
