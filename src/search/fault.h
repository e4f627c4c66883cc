#pragma once
// Why a scan of the input ended before the end of the file it began on. The lines it passed are
// still a prefix of the file as a plain line loop reads it; a command reports the fault instead
// of success.
#include <cstdint>

namespace document {
class InputStream;
}

namespace search {

struct Fault {
    enum Kind {
        None,
        ReadError,     // a read of the file failed
        InputChanged,  // the file ended before the size it had when the scan began
    };
    Kind kind = None;
    int error = 0;  // the failed read's errno

    explicit operator bool() const { return kind != None; }
};

// What the stream's reads say once it is failed or at end: a failed read, or an end met before
// `sizeAtStart`, or nothing.
Fault FaultOf(const document::InputStream& input, std::int64_t sizeAtStart);

}  // namespace search
