#pragma once
// The export's output file. Writes are gathered in a buffer as whole pieces (one Write,
// WriteRecord or WriteRecords call each) and handed to the file in large writes; Flush() hands
// over the rest, and any failed write or flush sets failed until Clear(). After a failed write
// the file ends on the last whole piece, or whole record of a batch, that reached it.
//
// A regular file (or a path where none is yet) is written as a new file beside it, named
// "NAME.partial-XXXXXX", which Close() syncs and renames over the path: until then the path
// keeps what it held, and a run that is killed leaves that and the partial file. Devices, FIFOs
// and terminals are written in place.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace document {

class InputStream;

// Removes the partial file of the output being written (if any) when the program is ended by
// SIGINT, SIGTERM or SIGHUP, before it dies of the signal.
void RemovePartialOutputOnSignals();

class OutputStream {
public:
    enum class OpenResult { Opened, Failed, SameAsInput };
    // Stands in for ::write(2), with its contract: a count written, or -1 and errno.
    using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

    explicit OutputStream(std::size_t bufferSize = std::size_t{1} << 20);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Starts the file that Close() puts at `path` (what a symbolic link there leads to), unless
    // that is the file `input` holds: then nothing is made and SameAsInput returned. Where no
    // new file can be made beside it (a folder not writable), an existing regular file is
    // emptied and written in place, checked against the input on its opened descriptor. Sets
    // failed on any result but Opened, and when a file is still held (which is kept).
    OpenResult Open(const std::string& path, const InputStream* input);
    bool Open(const std::string& path) { return Open(path, nullptr) == OpenResult::Opened; }
    // Flushes what is buffered, syncs a regular file to the disk, releases it and puts it in
    // place; a failure of any of these sets failed. The file is put in place after a failed
    // write too: it holds the whole records that reached it.
    void Close();
    // Releases the file without putting it in place: the path keeps what it held before Open,
    // and the partial file is removed.
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }
    // Whether the last Open made a file, closed since or not.
    bool Opened() const { return opened_; }
    // The errno of the last failed open, write, sync, close or rename, or 0.
    int Error() const { return error_; }
    // Where the file is written until Close(); empty when written in place or none is held.
    const std::string& PartialPath() const { return partial_; }

    // `record` (which holds no LF) and its LF as one piece.
    void WriteRecord(std::string_view record);
    // `count` records, each ended by its LF and holding no other, in one piece that a failed
    // write cuts after its last whole record. A batch larger than the buffer goes to the file
    // straight from `lines`.
    void WriteRecords(std::string_view lines, std::uint64_t count);
    // Bytes as they are, as one piece; a record written in two calls can be cut between them.
    void Write(std::string_view bytes);
    bool Flush();
    bool Failed() const { return failed_; }
    void Clear() { failed_ = false; }
    // Whole records (WriteRecord pieces) that reached the file since Open.
    std::uint64_t RecordsWritten() const { return records_; }
    // Bytes of whole pieces that reached the file since Open.
    std::uint64_t BytesWritten() const { return written_; }

    // For tests: an empty call restores ::write.
    void SetWriteCall(WriteCall call) { writeCall_ = std::move(call); }
    // Stands in for ::close(2), with its contract: a network file system may report a lost
    // write only there. For tests: an empty call restores ::close.
    using CloseCall = std::function<int(int fd)>;
    void SetCloseCall(CloseCall call) { closeCall_ = std::move(call); }

private:
    struct Piece {
        std::size_t end;        // in the bytes handed over
        std::uint64_t records;  // records in them up to and including this piece
        bool batch;             // whole records only, so it may be cut after any of its LFs
    };

    void Append(std::string_view bytes, bool lineEnd);
    // Hands data[0, size), made of `pieces`, to the file, as Flush describes.
    bool Hand(const char* data, std::size_t size, const std::vector<Piece>& pieces);
    ssize_t CallWrite(const char* data, std::size_t size);

    OpenResult OpenInPlace(const std::string& path, const InputStream* input);
    void Release(bool keep);

    int fd_ = -1;
    int error_ = 0;
    bool opened_ = false;
    std::string partial_;        // the new file, while it is written
    std::string target_;         // the path it is renamed to
    std::uint64_t written_ = 0;  // bytes of whole pieces handed to the file since it was opened
    std::uint64_t kicked_ = 0;   // bytes already handed to the disk's writeback
    std::uint64_t records_ = 0;
    std::string buffer_;  // whole pieces only
    std::vector<Piece> pieces_;
    std::size_t capacity_;
    bool failed_ = false;
    WriteCall writeCall_;
    CloseCall closeCall_;
};

}  // namespace document
