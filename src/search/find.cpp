#include "search/find.h"

#include "search/driver.h"

namespace search {

namespace {

// SEARCH and SNext as a job of the driver: lines are read with the line reader's own step, so
// the line stopped on and every member end as the plain loop leaves them.
class FindJob {
public:
    using Chunk = ChunkLines;

    FindJob(const Condition& condition, std::string_view text, Kernel kernel)
        : condition_(condition), text_(text), filter_(condition, text, false, kernel)
    {
    }

    const LineFilter& Filter() const { return filter_; }
    void Passed(document::LineReader& reader, std::int64_t lines) const
    {
        reader.LineNo += lines;
        reader.NextPos = reader.InputStream.Tell();
    }
    void Read(document::LineReader& reader) const
    {
        reader.ReadNextLine();
        ++reader.LineNo;
    }
    Flow Take(document::LineReader& reader)
    {
        // The read that met the end of the file holds no line to test.
        if (reader.InputStream.AtEnd() && reader.InputStream.Failed())
            return Flow::Continue;
        hit_ = Matches(condition_, reader.Line(), text_);
        return hit_ ? Flow::Stop : Flow::Continue;
    }
    bool hit() const { return hit_; }

    // Looking for the next hit is all the workers do for it.
    bool ChunksReady() const { return false; }
    Chunk Work(ChunkSpan, bool, std::int64_t, const PageBuffer&, bool) const { return {}; }
    static const ChunkLines& Lines(const Chunk& chunk) { return chunk; }
    Taken Merge(Chunk&, std::int64_t) const { return Taken::Next; }
    void GiveBack(Chunk&) const {}
    std::size_t Window(int) const { return 0; }

private:
    const Condition& condition_;
    std::string_view text_;
    LineFilter filter_;
    bool hit_ = false;
};

}  // namespace

FindResult FindNextMatch(document::LineReader& reader, const Condition& condition,
                         std::string_view text, const ScanOptions& options)
{
    ProgressClock clock(options, reader.InputStream);
    FindJob job(condition, text, options.kernel);
    const DriveResult ended =
        Driver<FindJob>(reader, job, options, clock).Run({options.fast, options.fast});
    clock.Final(reader.InputStream.Position());
    return {ended.stopped && job.hit(), ended.fault};
}

}  // namespace search
