/*
 * Keeps a stretch of the input mapped while a MappedRange lives, and turns a SIGBUS on a guarded
 * thread into a jump back to its Guarded call.
 */
#include "search/mapped.h"

#include <mutex>
#include <signal.h>
#include <sys/mman.h>

namespace search {

namespace {

constexpr std::int64_t kPage = 4096;

struct sigaction previousBus;

// With no earlier handler to call, the old disposition is put back and the faulting access repeats
// under it.
void OnBus(int signal, siginfo_t* info, void* context)
{
    // The jump restores the signal mask Guarded saved, so SIGBUS is unblocked for the next fault.
    if (sigjmp_buf* guard = detail::busGuard)
        siglongjmp(*guard, 1);
    // Not a mapped range of ours: whatever handled SIGBUS before does, as if we were not here.
    if (previousBus.sa_flags & SA_SIGINFO) {
        if (previousBus.sa_sigaction) {
            previousBus.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(signal);
        return;
    }
    ::sigaction(SIGBUS, &previousBus, nullptr);
}

}  // namespace

namespace detail {

thread_local sigjmp_buf* busGuard = nullptr;

void InstallBusHandler()
{
    static std::once_flag once;
    // Installed twice, OnBus would be saved as previousBus and an unguarded fault would recurse
    // without end.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBus);
    });
}

}  // namespace detail

MappedRange::MappedRange(const document::InputStream& input, std::int64_t begin, std::int64_t end)
    : mapBegin_(begin / kPage * kPage), begin_(begin), end_(end)
{
    if (end <= begin)
        return;
    // Counted from the rounded-down start: for [5000, 10000) mapBegin_ is 4096, length_ is 5904
    // and At(5000) is map_ + 904.
    length_ = std::size_t(end - mapBegin_);
    map_ = const_cast<char*>(input.Map(mapBegin_, length_));
    if (map_)
        ::madvise(map_, length_, MADV_SEQUENTIAL);
}

MappedRange::~MappedRange()
{
    if (map_)
        ::munmap(map_, length_);
}
}  // namespace search
