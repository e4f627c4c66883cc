#pragma once
// A stretch of the input file mapped into memory for a worker, so that its bytes are scanned
// where the page cache holds them instead of being copied out first. A file that shrinks
// under the mapping raises SIGBUS on the pages past its new end; a guarded pass catches it.
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "document/input_stream.h"

namespace search {

class MappedRange {
public:
    // Maps [begin, end) of the file; empty when it cannot.
    MappedRange(const document::InputStream& input, std::int64_t begin, std::int64_t end);
    ~MappedRange();
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;

    bool Holds(std::int64_t offset) const { return map_ && offset >= begin_ && offset < end_; }
    std::int64_t End() const { return end_; }
    const char* At(std::int64_t offset) const { return map_ + (offset - mapBegin_); }

private:
    char* map_ = nullptr;
    std::size_t length_ = 0;
    std::int64_t mapBegin_ = 0;  // page-aligned
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
};

namespace detail {
extern thread_local sigjmp_buf* busGuard;
void InstallBusHandler();
}  // namespace detail

// Runs pass(); false when a SIGBUS from a mapped range ended it. What pass() was doing is left
// as it stood: it must own nothing that needs destroying while it reads mapped bytes.
template <class Pass> bool Guarded(Pass&& pass)
{
    detail::InstallBusHandler();
    sigjmp_buf env;
    sigjmp_buf* const outer = detail::busGuard;
    if (sigsetjmp(env, 1) != 0) {
        detail::busGuard = outer;
        return false;
    }
    detail::busGuard = &env;
    pass();
    detail::busGuard = outer;
    return true;
}

}  // namespace search
