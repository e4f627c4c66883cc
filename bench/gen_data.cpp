// Writes a deterministic CP932 fixed-width data file for the benchmarks.
// Build: g++ -O2 -std=c++20 gen_data.cpp -o gen_data
//
// usage: gen_data OUT_PATH SIZE_BYTES [--crlf] [--long-lines] [--text TOKYO] [--seed N]
//   SIZE_BYTES may end in K, M or G (powers of 1024). Prints one line to stdout:
//   lines=N at_9_13=N anywhere=N (lines holding the text at bytes 9-13, and anywhere).
//
// Line layout, 1-based bytes, 121 bytes before the line end (LF, or CR LF with --crlf):
//     1-2   digits                 55-62   amount: digits after leading blanks
//     3-8   digits                 63-82   upper-case letters and blanks
//     9-13  upper-case letters     83-99   8 kanji, then the lead byte of a 9th kanji
//    14     blank                 100      its trail byte: the one character cut by a field edge
//    15-34  10 kanji              101-109  digits
//    35-54  10 kana               110-121  6 kana
// The text replaces bytes 9-13 in about 1% of lines and sits at a random place inside 63-82 in
// another 1%. A line whose random filler holds the text anywhere else, or holds NOHIT (the text
// the no-match benchmarks look for), is drawn again; so the filler keeps every letter and trail
// byte, as real data does. With --long-lines about one line in 1000 carries a tail of kanji and
// letters that makes it 3000-4000 bytes long.
//
// The file is exactly SIZE_BYTES long. Unless that falls on a line end, the last line is cut and
// has no line end; a lead byte or CR left dangling by the cut becomes a blank, so the file still
// decodes. The cut line counts as a line and holds the text only if the cut spared it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Pair = std::array<char, 2>;

constexpr int bodyBytes = 121;
constexpr int textBytes = 5;
constexpr int maxLineBytes = 4000 + 2;
constexpr std::string_view noHit = "NOHIT";
constexpr std::int64_t chunkLines = 16384;

struct Options {
    const char* path = nullptr;
    std::int64_t sizeBytes = -1;
    bool crlf = false;
    bool longLines = false;
    std::string text = "TOKYO";
    std::uint64_t seed = 1;
};

struct Pools {
    std::vector<char> digits;
    std::vector<char> letters;
    std::vector<char> name;  // letters and blanks
    std::vector<Pair> kanji;
    std::vector<Pair> kana;
};

// A run of lines; its content depends only on the seed and its index, never on the thread count.
struct Chunk {
    std::vector<char> data;
    std::int64_t lines = 0;
    std::int64_t at9 = 0;
    std::int64_t anywhere = 0;
};

struct Line {
    int bytes = 0;       // including the line end
    int textColumn = 0;  // 1-based start of the text, 0 when the line has none
};

std::uint64_t NextRandom(std::uint64_t& state)
{
    state += 0xa0761d6478bd642full;
    const auto product = static_cast<unsigned __int128>(state) * (state ^ 0xe7037ed1a0b428dbull);
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

bool IsLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

// Adds the pairs lead,first..lead,last, leaving out 0x7F, which is no trail byte.
void AddPairs(std::vector<Pair>& pool, int lead, int first, int last)
{
    for (int trail = first; trail <= last; ++trail)
        if (trail != 0x7f)
            pool.push_back({static_cast<char>(lead), static_cast<char>(trail)});
}

Pools MakePools()
{
    Pools pools;
    pools.digits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (char c = 'A'; c <= 'Z'; ++c)
        pools.letters.push_back(c);
    pools.name = pools.letters;
    pools.name.insert(pools.name.end(), 6, ' ');
    AddPairs(pools.kana, 0x82, 0x9f, 0xf1);   // hiragana
    AddPairs(pools.kana, 0x83, 0x40, 0x96);   // katakana
    AddPairs(pools.kanji, 0x88, 0x9f, 0xfc);  // level-1 kanji, 0x889F-0x9872
    for (int lead = 0x89; lead <= 0x97; ++lead)
        AddPairs(pools.kanji, lead, 0x40, 0xfc);
    AddPairs(pools.kanji, 0x98, 0x40, 0x72);
    return pools;
}

// Writes `count` symbols drawn from `pool`, 16 random bits each; returns the end.
template <typename Symbol>
char* Fill(char* out, const std::vector<Symbol>& pool, int count, std::uint64_t& rng)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 4 == 0)
            bits = NextRandom(rng);
        const std::size_t index = ((bits & 0xffff) * pool.size()) >> 16;
        bits >>= 16;
        std::memcpy(out, &pool[index], sizeof(Symbol));
        out += sizeof(Symbol);
    }
    return out;
}

Line WriteLine(char* out, const Options& options, const Pools& pools, std::uint64_t& rng)
{
    const std::uint64_t dice = NextRandom(rng);
    char* p = out;
    p = Fill(p, pools.digits, 8, rng);
    p = Fill(p, pools.letters, 5, rng);
    *p++ = ' ';
    p = Fill(p, pools.kanji, 10, rng);
    p = Fill(p, pools.kana, 10, rng);
    const int blanks = static_cast<int>((dice >> 48) % 8);
    p = std::fill_n(p, blanks, ' ');
    p = Fill(p, pools.digits, 8 - blanks, rng);
    p = Fill(p, pools.name, 20, rng);
    p = Fill(p, pools.kanji, 9, rng);
    p = Fill(p, pools.digits, 9, rng);
    p = Fill(p, pools.kana, 6, rng);

    Line line;
    if (dice % 100 == 0)
        line.textColumn = 9;
    else if (dice % 100 == 1)
        line.textColumn = 63 + static_cast<int>((dice >> 8) % (20 - textBytes + 1));
    if (line.textColumn != 0)
        std::memcpy(out + line.textColumn - 1, options.text.data(), textBytes);

    if (options.longLines && (dice >> 16) % 1000 == 0) {
        int left = 3000 + static_cast<int>(NextRandom(rng) % 1001) - bodyBytes;
        while (left > 0) {
            const int kanji = std::min(left / 2, 10);
            p = Fill(p, pools.kanji, kanji, rng);
            left -= 2 * kanji;
            const int ascii = std::min(left, 10);
            p = Fill(p, pools.name, ascii, rng);
            left -= ascii;
        }
    }
    if (options.crlf)
        *p++ = '\r';
    *p++ = '\n';
    line.bytes = static_cast<int>(p - out);
    return line;
}

// Shortens `line` to `keptBytes` and blanks a lead byte or CR the cut leaves alone at its end.
void CutLine(char* out, Line& line, int keptBytes)
{
    int i = 0;
    while (i < keptBytes)
        i += IsLeadByte(static_cast<unsigned char>(out[i])) ? 2 : 1;
    if (i > keptBytes || out[keptBytes - 1] == '\r')
        out[keptBytes - 1] = ' ';
    if (line.textColumn - 1 + textBytes > keptBytes)
        line.textColumn = 0;
    line.bytes = keptBytes;
}

// Whether the line holds the text other than where it was put, or holds NOHIT.
bool HasStrayText(std::string_view bytes, const Line& line, std::string_view text)
{
    for (auto at = bytes.find(text); at != bytes.npos; at = bytes.find(text, at + 1))
        if (static_cast<int>(at) + 1 != line.textColumn)
            return true;
    return text != noHit && bytes.find(noHit) != bytes.npos;
}

std::uint64_t ChunkSeed(std::uint64_t seed, std::int64_t index)
{
    std::uint64_t state = seed ^ (static_cast<std::uint64_t>(index) * 0x9e3779b97f4a7c15ull);
    return NextRandom(state);
}

// The chunk's lines, stopped at `limitBytes` by cutting the line that crosses it.
Chunk GenerateChunk(std::int64_t index, const Options& options, const Pools& pools,
                    std::int64_t limitBytes)
{
    Chunk chunk;
    chunk.data.resize(chunkLines * 130);
    std::uint64_t rng = ChunkSeed(options.seed, index);
    std::int64_t used = 0;
    for (; chunk.lines < chunkLines && used < limitBytes; ++chunk.lines) {
        if (used + maxLineBytes > std::ssize(chunk.data))
            chunk.data.resize(2 * chunk.data.size());
        char* out = chunk.data.data() + used;
        Line line;
        do
            line = WriteLine(out, options, pools, rng);
        while (HasStrayText({out, static_cast<std::size_t>(line.bytes)}, line, options.text));
        if (used + line.bytes > limitBytes)
            CutLine(out, line, static_cast<int>(limitBytes - used));
        chunk.at9 += line.textColumn == 9;
        chunk.anywhere += line.textColumn != 0;
        used += line.bytes;
    }
    chunk.data.resize(static_cast<std::size_t>(used));
    return chunk;
}

bool WriteAll(int fd, const char* data, std::size_t bytes)
{
    while (bytes > 0) {
        const ssize_t written = write(fd, data, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        bytes -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t ParseSize(std::string_view text)
{
    char* end = nullptr;
    const std::string digits(text);
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (end == digits.c_str() || value < 0)
        return -1;
    const std::string_view suffix(end);
    const int shift = suffix == ""    ? 0
                      : suffix == "K" ? 10
                      : suffix == "M" ? 20
                      : suffix == "G" ? 30
                                      : -1;
    return shift < 0 || value > (INT64_MAX >> shift) ? -1 : value << shift;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--crlf")
            options.crlf = true;
        else if (arg == "--long-lines")
            options.longLines = true;
        else if (arg == "--text" && i + 1 < argc)
            options.text = argv[++i];
        else if (arg == "--seed" && i + 1 < argc)
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg.starts_with("--"))
            return false;
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2)
        return false;
    options.path = positional[0];
    options.sizeBytes = ParseSize(positional[1]);
    const bool printable = std::all_of(options.text.begin(), options.text.end(),
                                       [](char c) { return c > ' ' && c < 0x7f; });
    return options.sizeBytes >= 0 && options.text.size() == textBytes && printable;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: gen_data OUT_PATH SIZE_BYTES [--crlf] [--long-lines] "
                             "[--text TEXT] [--seed N]\n"
                             "  TEXT: 5 printable ASCII bytes, default TOKYO\n");
        return 2;
    }
    const int fd = open(options.path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(options.path);
        return 1;
    }
    // Reserving the extents first makes the writes cheaper on ext4; where it fails, fine.
    if (options.sizeBytes > 0)
        fallocate(fd, 0, 0, options.sizeBytes);

    const Pools pools = MakePools();
    const std::int64_t minChunkBytes = chunkLines * (bodyBytes + 1 + options.crlf);
    const std::size_t window = 2 * std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::deque<std::future<Chunk>> inFlight;
    std::int64_t launched = 0;
    std::int64_t fileBytes = 0;
    Chunk total;
    for (std::int64_t index = 0; fileBytes < options.sizeBytes; ++index) {
        // Launch no chunk the file cannot reach, so small files cost little.
        while (inFlight.size() < window && launched * minChunkBytes < options.sizeBytes)
            inFlight.push_back(std::async(std::launch::async, GenerateChunk, launched++,
                                          std::cref(options), std::cref(pools), INT64_MAX));
        Chunk chunk = inFlight.front().get();
        inFlight.pop_front();
        const std::int64_t left = options.sizeBytes - fileBytes;
        if (static_cast<std::int64_t>(chunk.data.size()) > left)
            chunk = GenerateChunk(index, options, pools, left);
        if (!WriteAll(fd, chunk.data.data(), chunk.data.size())) {
            std::perror(options.path);
            return 1;
        }
        fileBytes += static_cast<std::int64_t>(chunk.data.size());
        total.lines += chunk.lines;
        total.at9 += chunk.at9;
        total.anywhere += chunk.anywhere;
    }
    if (close(fd) != 0) {
        std::perror(options.path);
        return 1;
    }
    std::printf("lines=%lld at_9_13=%lld anywhere=%lld\n", static_cast<long long>(total.lines),
                static_cast<long long>(total.at9), static_cast<long long>(total.anywhere));
    return 0;
}
