#pragma once
// Where the lines of the input start, one in every few thousand, and how many there are, as the
// line reader counts them: built by the scan driver on a descriptor of its own, on a thread of
// its own, while the window goes on. Lines between two indexed ones are read on with the reader.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "document/line_reader.h"
#include "search/fault.h"
#include "search/options.h"

namespace indexing {

// Lines between two indexed line starts: about this many, never twice as many.
inline constexpr std::int64_t kIndexStep = 4096;

// Line `lineNo` (1 for the first) starts at byte `offset`.
struct LinePoint {
    std::int64_t lineNo = 0;
    std::int64_t offset = 0;
};

// Which file, and which version of it, an index describes.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const document::InputStream& input);

// What a walk over the file has found so far, handed on as it goes.
struct IndexedPart {
    std::vector<LinePoint> points;  // in file order; line 1 first
    std::int64_t lines = 0;         // lines known whole so far
    std::int64_t bytes = 0;         // the bytes those lines take
};

// Walks the whole file under `reader` (from offset 0) and gives its line starts to `publish`,
// every `step` lines and at least once per chunk, with the lines and bytes done so far.
// `stop` ends the walk early. The fault is the walk's, as the driver reports it.
search::Fault IndexLines(document::LineReader& reader, const search::ScanOptions& options,
                         const std::function<void(const IndexedPart& more)>& publish,
                         const std::atomic<bool>& stop, std::int64_t step = kIndexStep);

// The length in bytes, line end included, that every line of the file has, when the first
// stretch of it says so and the size agrees; 0 otherwise.
std::int64_t UniformLineLength(const document::InputStream& input);

// A line index of one file, built in the background.
class LineIndex {
public:
    LineIndex() = default;
    ~LineIndex() { Stop(); }
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // Opens `path` on a descriptor of its own and starts the walk. Fails (no walk) when the
    // path cannot be read, or does not lead to the file stamped `held`.
    bool Start(const std::string& path, const FileStamp& held, search::ScanOptions options,
               std::int64_t step = kIndexStep);
    void Stop();
    bool Started() const { return stamp_.has_value(); }
    // Whether the index describes the file as `now` stamps it.
    bool Describes(const FileStamp& now) const { return stamp_ && *stamp_ == now; }

    struct State {
        std::int64_t lines = 0;    // lines known whole
        std::int64_t bytes = 0;    // bytes they take
        std::int64_t read = 0;     // bytes read by the walk
        std::int64_t size = 0;     // the file's size when the walk began
        bool done = false;         // the walk is over: `lines` is the file's line count
        search::Fault fault;       // it ended on this fault
        std::int64_t uniform = 0;  // every line's length, as the first stretch says; 0 if not
    };
    State Now() const;

    // Waits until line `n` is known, or the walk is over; `tick` is called about every 50 ms
    // meanwhile with the state. The nearest indexed line start at or before line `n`, when the
    // walk has reached line n.
    std::optional<LinePoint> WaitForLine(std::int64_t n, const std::function<void(State)>& tick);
    // Waits until the walk is over; its state.
    State WaitForEnd(const std::function<void(State)>& tick);
    // The number of the line holding byte `offset` (its LF included), once the walk has reached
    // it; read on with a reader of the index's own from the nearest indexed line before it.
    std::optional<std::int64_t> LineHolding(std::int64_t offset,
                                            const std::function<void(State)>& tick);

private:
    template <class Ready> State WaitUntil(Ready&& ready, const std::function<void(State)>& tick);
    std::optional<LinePoint> NearestLocked(std::int64_t n) const;

    std::optional<FileStamp> stamp_;
    document::LineReader walker_;  // the walk's reader, on the walk's thread only
    document::LineReader query_;   // LineHolding's, under queryMutex_
    std::mutex queryMutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LinePoint> points_;
    State state_;
};

}  // namespace indexing
