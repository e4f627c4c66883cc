// InputStream against a reference model of the line-reader contract: the whole file in a string,
// a position and two flags. After every step both must agree on the flags, Tell, what a read
// returned and stored, and what the bulk access exposes.
//
// Input: byte 0 picks the buffer size; bytes 1-2 (little end first) give the length of the
// file description that follows; the rest is a list of operations.
// File description: literal bytes, except 0xFF v hi lo, which stands for byte v repeated
// (hi * 256 + lo) % 8192 times, so lines around the 2549-byte limit fit in a short input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "document/input_stream.h"
#include "fuzz_support.h"

namespace {

using fuzzing::Input;

using document::InputStream;
using document::kLineBufferSize;
using document::kLineLimit;

// Enough for several lines past the limit; with a one-byte buffer every byte is a system
// call, so the file and the bytes read per input stay small to keep the runs fast.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 14;
constexpr std::int64_t kReadBudget = std::int64_t{1} << 16;

[[noreturn]] void Mismatch(const char* what, long long expected, long long actual)
{
    std::fprintf(stderr, "fuzz_input_stream mismatch: %s: model %lld, stream %lld\n", what,
                 expected, actual);
    std::abort();
}

void Expect(const char* what, long long expected, long long actual)
{
    if (expected != actual)
        Mismatch(what, expected, actual);
}

std::size_t BufferSize(std::uint8_t choice)
{
    static constexpr std::size_t kSpecial[] = {kLineLimit, kLineBufferSize, kLineBufferSize + 1,
                                               4096, std::size_t{1} << 20};
    constexpr std::size_t kSmall = 64;
    const std::size_t pick = choice % (kSmall + std::size(kSpecial));
    return pick < kSmall ? pick + 1 : kSpecial[pick - kSmall];
}

// The contract, written out plainly.
struct Model {
    const std::string& file;
    bool held = false;
    bool atEnd = false;
    bool failed = false;
    std::int64_t pos = 0;  // a stream that holds no file stands at 0

    std::int64_t Size() const { return static_cast<std::int64_t>(file.size()); }

    void Open()
    {
        if (held) {
            failed = true;
            return;
        }
        held = true;
        pos = 0;
        atEnd = failed = false;
    }

    void Close()
    {
        held = false;
        pos = 0;
    }

    // Returns the text the read stores.
    std::string ReadLine()
    {
        if (atEnd || failed) {
            failed = true;
            return {};
        }
        // A stream with no file meets an end at once, as a file stream does.
        if (!held || pos >= Size()) {
            atEnd = failed = true;
            return {};
        }
        const std::size_t from = static_cast<std::size_t>(pos);
        const std::size_t lf = file.find('\n', from);
        std::string text;
        if (lf == std::string::npos) {
            text = file.substr(from);  // a lone CR at the end of the file is text
            pos = Size();
            atEnd = true;
        } else {
            text = file.substr(from, lf - from);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            pos = static_cast<std::int64_t>(lf) + 1;
        }
        // An over-long line keeps its head; the rest of it is skipped, and nothing fails.
        if (text.size() > kLineLimit)
            text.resize(kLineLimit);
        return text;
    }

    std::int64_t Tell() const { return failed ? -1 : pos; }

    void Seek(std::int64_t offset)
    {
        atEnd = false;
        if (!held || offset < 0) {
            failed = true;
            return;
        }
        failed = false;
        pos = offset;
    }

    void Clear() { atEnd = failed = false; }
};

void Compare(const Model& model, const InputStream& stream)
{
    Expect("IsOpen", model.held, stream.IsOpen());
    Expect("AtEnd", model.atEnd, stream.AtEnd());
    Expect("Failed", model.failed, stream.Failed());
    Expect("Tell", model.Tell(), stream.Tell());
}

// What Buffered() may show: a non-empty head of the rest of the file while there is a rest,
// otherwise nothing, with at end set (and failed, when no file is held).
void CheckBuffered(Model& model, std::string_view view, std::size_t capacity)
{
    if (!model.held) {
        Expect("Buffered size without a file", 0, static_cast<long long>(view.size()));
        model.atEnd = model.failed = true;
        return;
    }
    if (model.pos >= model.Size()) {
        Expect("Buffered size at end of file", 0, static_cast<long long>(view.size()));
        model.atEnd = true;
        return;
    }
    const std::size_t rest = model.file.size() - static_cast<std::size_t>(model.pos);
    if (view.empty() || view.size() > capacity || view.size() > rest)
        Mismatch("Buffered size", static_cast<long long>(std::min(rest, capacity)),
                 static_cast<long long>(view.size()));
    if (view !=
        std::string_view(model.file).substr(static_cast<std::size_t>(model.pos), view.size()))
        Mismatch("Buffered bytes at offset", model.pos, model.pos);
}

std::int64_t SeekOffset(Input& in, const Model& model)
{
    const std::uint8_t kind = in.Next();
    const std::uint8_t b = in.Next();
    const auto small = static_cast<std::int8_t>(b);
    switch (kind % 8) {
    case 0: return 0;
    case 1: return b;
    case 2: return model.Size() + small;  // around the end of the file
    case 3: return -1 - std::int64_t{b};
    case 4: return std::int64_t{b} << 8 | in.Next();
    case 5: return INT64_MIN;
    case 6: return (std::int64_t{1} << 40) + b;  // far past the end, beyond 32 bits
    default: return model.pos + small;           // near the position
    }
}

// The file every input reads.
const fuzzing::MemFile& SharedFile()
{
    static const fuzzing::MemFile file = fuzzing::NewMemFile("kelvad_fuzz_input");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly the line buffer's size on the heap, so ASan sees a write past its end.
    static char* const line = new char[kLineBufferSize];

    Input in(data, size);
    const std::size_t capacity = BufferSize(in.Next());
    const std::string contents = fuzzing::FileContents(in, kMaxFileSize);
    fuzzing::Store(SharedFile(), contents);
    const std::string& path = SharedFile().path;

    InputStream stream(capacity);
    Model model{contents};
    Compare(model, stream);
    Expect("Open", true, stream.Open(path));
    model.Open();
    Compare(model, stream);

    std::int64_t budget = kReadBudget;
    for (; !in.Empty() && budget > 0; --budget) {
        switch (in.Next() % 9) {
        case 0:
        case 1:
        case 2: {
            std::memset(line, 0x5A, kLineBufferSize);
            const std::int64_t from = model.pos;
            const std::string expected = model.ReadLine();
            budget -= std::max<std::int64_t>(model.pos - from, 0);
            const std::size_t stored = stream.ReadLine(line);
            Expect("ReadLine result", static_cast<long long>(expected.size()),
                   static_cast<long long>(stored));
            if (std::memcmp(line, expected.c_str(), expected.size() + 1) != 0)
                Mismatch("ReadLine stored bytes (length)", static_cast<long long>(expected.size()),
                         static_cast<long long>(stored));
            break;
        }
        case 3: {
            const std::int64_t offset = SeekOffset(in, model);
            model.Seek(offset);
            stream.Seek(offset);
            break;
        }
        case 4: Expect("HoldsSameFileAs", model.held, stream.HoldsSameFileAs(path)); break;
        case 5:
            model.Clear();
            stream.Clear();
            break;
        case 6:
            model.Close();
            stream.Close();
            break;
        case 7: {
            const bool wasHeld = model.held;
            model.Open();
            Expect("Open", !wasHeld, stream.Open(path));
            break;
        }
        case 8: {
            const std::string_view view = stream.Buffered();
            CheckBuffered(model, view, capacity);
            const std::uint8_t pick = in.Next();  // 255 takes all, so the buffer runs dry
            const std::size_t n = pick == 255 ? view.size() : pick % (view.size() + 1);
            stream.Skip(n);
            model.pos += static_cast<std::int64_t>(n);
            break;
        }
        }
        Compare(model, stream);
    }
    stream.Close();
    return 0;
}
