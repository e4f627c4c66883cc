#include "index/counts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "search/workers.h"

namespace indexing {

namespace {

constexpr int kPartBits = 8;
// A part's items are numbered in the low bits of a slot and of a sort key.
constexpr int kIndexBits = 32 - kPartBits;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::size_t kFirstSlots = 16;
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{64} << 10;

std::uint64_t Load64(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint32_t Load32(const char* p)
{
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high and low halves of the full product, folded: every bit of both inputs reaches both
// ends of the result.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

constexpr std::uint64_t kOdd1 = 0x9E3779B97F4A7C15;
constexpr std::uint64_t kOdd2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t kOdd3 = 0xD6E8FEB86659FD93;

// A value of at most 8 bytes as those bytes in memory order, the rest zero: what an item holds
// in place of a pointer.
constexpr std::size_t kInPlace = 8;
static_assert(std::endian::native == std::endian::little && sizeof(void*) == 8);
std::uint64_t Word(const char* p, std::size_t n)
{
    if (n == 8)
        return Load64(p);
    if (n >= 4)
        return std::uint64_t(Load32(p)) | std::uint64_t(Load32(p + n - 4)) << ((n - 4) * 8);
    if (n == 0)
        return 0;
    const auto byte = [](char c) { return std::uint64_t(static_cast<unsigned char>(c)); };
    std::uint64_t word = byte(p[0]) | byte(p[n - 1]) << ((n - 1) * 8);
    if (n == 3)
        word |= byte(p[1]) << 8;
    return word;
}

// The first bytes of a value as a number that orders as the bytes do (shorter ones padded with
// zero bytes, so equal numbers still need the bytes compared).
std::uint64_t BigEndian(std::string_view value, std::size_t from, std::size_t count)
{
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out <<= 8;
        if (from + i < value.size())
            out |= static_cast<unsigned char>(value[from + i]);
    }
    return out;
}

}  // namespace

std::uint64_t HashOf(std::string_view value) noexcept
{
    const char* p = value.data();
    const std::size_t n = value.size();
    std::uint64_t h = kOdd1 ^ n;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            h = Fold(h ^ Load64(p + i), kOdd2);
        if (i < n)
            h = Fold(h ^ Load64(p + n - 8), kOdd3);
    } else {
        h = Fold(h ^ Word(p, n), kOdd2);
    }
    return Fold(h ^ kOdd3, kOdd1);
}

// A value and its count. Up to 8 bytes live in the item itself, longer ones in a block.
struct Item {
    std::uint64_t word;    // the bytes, or where they are
    std::uint64_t packed;  // the count above the low 16 bits, the size in them

    std::size_t Size() const { return std::size_t(packed & 0xFFFF); }
    std::int64_t Count() const { return std::int64_t(packed >> 16); }
    const char* Bytes() const
    {
        return Size() <= kInPlace ? reinterpret_cast<const char*>(&word)
                                  : reinterpret_cast<const char*>(word);
    }
    std::string_view View() const { return {Bytes(), Size()}; }
};

// The values whose hash begins with one part's bits.
struct Counts::Part {
    // 0 when free, else 8 bits of the hash above the slot's own and the item's index plus one.
    std::vector<std::uint32_t> slots;
    std::vector<Item> items;  // in the order filed
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t room = 0;
    std::size_t lastBlock = 0;  // the size of blocks.back()

    static std::uint32_t Tag(std::uint64_t hash) { return std::uint32_t(hash >> 48) & 0xFF; }
    static std::uint32_t Slot(std::uint64_t hash, std::size_t index)
    {
        return Tag(hash) << kIndexBits | std::uint32_t(index + 1);
    }

    // The slot holding `value`, or the free one where it belongs.
    std::size_t Find(std::string_view value, std::uint64_t hash) const
    {
        const std::size_t mask = slots.size() - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots[at];
            if (slot == 0)
                return at;
            if (slot >> kIndexBits == tag) {
                const Item& item = items[(slot & kIndexMask) - 1];
                if (item.Size() == value.size() &&
                    (value.size() <= kInPlace
                         ? item.word == Word(value.data(), value.size())
                         : std::memcmp(item.Bytes(), value.data(), value.size()) == 0))
                    return at;
            }
        }
    }

    const char* Store(std::string_view value)
    {
        const std::size_t need = value.size();
        if (room < need) {
            std::size_t size = blocks.empty() ? kFirstBlock : kLargestBlock;
            if (blocks.size() < 8)
                size = kFirstBlock << blocks.size();
            size = std::max(size, need);
            blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            free = blocks.back().get();
            room = size;
            lastBlock = size;
        }
        std::memcpy(free, value.data(), value.size());
        const char* bytes = free;
        free += need;
        room -= need;
        return bytes;
    }

    void Grow()
    {
        const std::size_t count = slots.empty() ? kFirstSlots : slots.size() * 2;
        slots.assign(count, 0);
        const std::size_t mask = count - 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::uint64_t hash = HashOf(items[i].View());
            std::size_t at = std::size_t(hash) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = Slot(hash, i);
        }
    }

    void Clear()
    {
        std::fill(slots.begin(), slots.end(), 0);
        items.clear();
        if (blocks.size() > 1)
            blocks.erase(blocks.begin(), blocks.end() - 1);
        free = blocks.empty() ? nullptr : blocks.back().get();
        room = blocks.empty() ? 0 : lastBlock;
    }

    // True when the value is new.
    bool Add(std::string_view value, std::uint64_t hash, std::int64_t lines)
    {
        if ((items.size() + 1) * 4 > slots.size() * 3)
            Grow();
        const std::size_t at = Find(value, hash);
        if (slots[at] != 0) {
            items[(slots[at] & kIndexMask) - 1].packed += std::uint64_t(lines) << 16;
            return false;
        }
        if (value.size() > kLongest)
            throw std::length_error("a value too long for the count");
        if (items.size() + 1 >= kIndexMask)
            throw std::length_error("too many values for the count");
        // Grown by half, not doubled: the items are most of a large table's memory.
        if (items.size() == items.capacity())
            items.reserve(items.size() + items.size() / 2 + 16);
        const std::uint64_t word = value.size() <= kInPlace
                                       ? Word(value.data(), value.size())
                                       : reinterpret_cast<std::uint64_t>(Store(value));
        items.push_back({word, std::uint64_t(lines) << 16 | value.size()});
        slots[at] = Slot(hash, items.size() - 1);
        return true;
    }
};

Counts::Counts() = default;
Counts::Counts(int partBits) : partBits_(std::clamp(partBits, 0, kPartBits)) {}
Counts::~Counts() = default;
Counts::Counts(Counts&& other) noexcept
    : parts_(std::move(other.parts_)), size_(std::exchange(other.size_, 0)),
      partBits_(other.partBits_)
{
}
Counts& Counts::operator=(Counts&& other) noexcept
{
    parts_ = std::move(other.parts_);
    size_ = std::exchange(other.size_, 0);
    partBits_ = other.partBits_;
    return *this;
}

Counts::Counts(std::initializer_list<Entry> entries)
{
    for (const auto& [value, lines] : entries)
        Add(value, lines);
}

Counts::Counts(const Counts& other) : size_(other.size_), partBits_(other.partBits_)
{
    if (!other.parts_)
        return;
    // Part by part as it stands, the longer values' bytes packed into one block.
    parts_ = std::make_unique<Part[]>(Parts());
    for (std::size_t p = 0; p < Parts(); ++p) {
        const Part& from = other.parts_[p];
        Part& to = parts_[p];
        to.slots = from.slots;
        to.items = from.items;
        std::size_t bytes = 0;
        for (const Item& item : to.items)
            if (item.Size() > kInPlace)
                bytes += item.Size();
        if (bytes == 0)
            continue;
        to.blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        char* at = to.blocks.back().get();
        for (Item& item : to.items) {
            if (item.Size() <= kInPlace)
                continue;
            std::memcpy(at, item.Bytes(), item.Size());
            item.word = reinterpret_cast<std::uint64_t>(at);
            at += item.Size();
        }
        to.free = at;
        to.room = 0;
        to.lastBlock = bytes;
    }
}

Counts& Counts::operator=(const Counts& other)
{
    if (this != &other) {
        Counts copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Counts::Add(std::string_view value, std::uint64_t hash, std::int64_t lines)
{
    if (!parts_)
        parts_ = std::make_unique<Part[]>(Parts());
    size_ += parts_[PartOf(hash)].Add(value, hash, lines);
}

void Counts::Take(Counts& other)
{
    if (!other.parts_)
        return;
    if (partBits_ != other.partBits_) {
        // The other's values taken in the order of these parts, so that each part is filled
        // while it is in the cache.
        struct Move {
            std::uint64_t hash;
            const Item* item;
        };
        std::vector<Move> moves;
        moves.reserve(other.size_);
        std::vector<std::size_t> starts(Parts() + 1, 0);
        for (std::size_t p = 0; p < other.Parts(); ++p) {
            for (const Item& item : other.parts_[p].items) {
                moves.push_back({HashOf(item.View()), &item});
                ++starts[PartOf(moves.back().hash) + 1];
            }
        }
        for (std::size_t p = 1; p < starts.size(); ++p)
            starts[p] += starts[p - 1];
        std::vector<Move> ordered(moves.size());
        for (const Move& move : moves)
            ordered[starts[PartOf(move.hash)]++] = move;
        moves = {};
        if (!parts_)
            parts_ = std::make_unique<Part[]>(Parts());
        for (const Move& move : ordered)
            size_ +=
                parts_[PartOf(move.hash)].Add(move.item->View(), move.hash, move.item->Count());
        other.Clear();
        return;
    }
    if (!parts_) {
        *this = std::move(other);
        return;
    }
    for (std::size_t p = 0; p < Parts(); ++p) {
        Part& mine = parts_[p];
        Part& theirs = other.parts_[p];
        if (mine.items.empty()) {
            std::swap(mine, theirs);
            size_ += mine.items.size();
        } else {
            for (const Item& item : theirs.items) {
                const std::string_view value = item.View();
                size_ += mine.Add(value, HashOf(value), item.Count());
            }
        }
        theirs.Clear();
    }
    other.size_ = 0;
}

void Counts::Clear()
{
    if (parts_ && size_ > 0)
        for (std::size_t p = 0; p < Parts(); ++p)
            parts_[p].Clear();
    size_ = 0;
}

std::int64_t Counts::at(std::string_view value) const
{
    if (parts_) {
        const std::uint64_t hash = HashOf(value);
        const Part& part = parts_[PartOf(hash)];
        if (!part.slots.empty()) {
            const std::size_t at = part.Find(value, hash);
            if (part.slots[at] != 0)
                return part.items[(part.slots[at] & kIndexMask) - 1].Count();
        }
    }
    throw std::out_of_range("no such value in the count");
}

bool Counts::operator==(const Counts& other) const
{
    if (size_ != other.size_)
        return false;
    for (const auto& [value, lines] : *this) {
        const std::uint64_t hash = HashOf(value);
        const Part& part = other.parts_[other.PartOf(hash)];
        if (part.slots.empty())
            return false;
        const std::size_t at = part.Find(value, hash);
        if (part.slots[at] == 0 || part.items[(part.slots[at] & kIndexMask) - 1].Count() != lines)
            return false;
    }
    return true;
}

Counts::const_iterator::const_iterator(const Counts* table, std::size_t part, std::size_t item)
    : table_(table), part_(part), item_(item)
{
    Settle();
}

void Counts::const_iterator::Settle()
{
    if (!table_->parts_) {
        part_ = table_->Parts();
        item_ = 0;
        return;
    }
    while (part_ < table_->Parts() && item_ >= table_->parts_[part_].items.size()) {
        ++part_;
        item_ = 0;
    }
}

Entry Counts::const_iterator::operator*() const
{
    const Item& item = table_->parts_[part_].items[item_];
    return {item.View(), item.Count()};
}

Counts::const_iterator& Counts::const_iterator::operator++()
{
    ++item_;
    Settle();
    return *this;
}

Counts::const_iterator Counts::end() const
{
    const_iterator out;
    out.table_ = this;
    out.part_ = Parts();
    return out;
}

namespace {

// An entry's place among those of its count: its first twelve bytes, and which item it is (the
// part in the top bits, the index in the part below them).
struct SortKey {
    std::uint64_t head;
    std::uint32_t next;
    std::uint32_t item;
};

// Below this many keys a range is sorted on one thread.
constexpr std::size_t kParallelSort = std::size_t{1} << 16;

template <class Less> void SortOnThreads(SortKey* begin, SortKey* end, const Less& less, int depth)
{
    const std::size_t n = std::size_t(end - begin);
    if (depth == 0 || n < kParallelSort) {
        std::sort(begin, end, less);
        return;
    }
    // The median of a few keys spread over the range splits it in two; each half on a thread.
    std::array<SortKey, 9> sample;
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = begin[i * (n - 1) / (sample.size() - 1)];
    std::nth_element(sample.begin(), sample.begin() + 4, sample.end(), less);
    const SortKey pivot = sample[4];
    SortKey* middle =
        std::partition(begin, end, [&](const SortKey& key) { return less(key, pivot); });
    std::thread low([&] { SortOnThreads(begin, middle, less, depth - 1); });
    SortOnThreads(middle, end, less, depth - 1);
    low.join();
}

// Runs work(begin, end) over [0, n) in pieces on a few threads.
template <class Work> void Spread(std::size_t n, int threads, const Work& work)
{
    if (n < kParallelSort || threads < 2) {
        work(std::size_t{0}, n);
        return;
    }
    std::vector<std::thread> running;
    for (int t = 1; t < threads; ++t)
        running.emplace_back([&, t] {
            work(n * std::size_t(t) / std::size_t(threads),
                 n * std::size_t(t + 1) / std::size_t(threads));
        });
    work(0, n / std::size_t(threads));
    for (std::thread& thread : running)
        thread.join();
}

}  // namespace

std::vector<Entry> ByCount(const Counts& counts, int threads)
{
    std::vector<Entry> entries;
    if (!counts.parts_)
        return entries;
    const Counts::Part* parts = counts.parts_.get();
    const auto itemOf = [parts](std::uint32_t item) -> const Item& {
        return parts[item >> kIndexBits].items[item & kIndexMask];
    };
    // The keys go in groups of one count, highest first; counts below kDirect are looked up
    // by index.
    constexpr std::int64_t kDirect = 1 << 16;
    std::vector<std::size_t> direct(kDirect, 0);
    std::map<std::int64_t, std::size_t, std::greater<>> large;
    for (std::size_t p = 0; p < counts.Parts(); ++p)
        for (const Item& item : parts[p].items) {
            const std::int64_t count = item.Count();
            ++(count < kDirect ? direct[std::size_t(count)] : large[count]);
        }
    std::vector<std::size_t> groups;  // where each group begins, and the end
    std::size_t at = 0;
    for (auto& [count, n] : large) {
        groups.push_back(at);
        at += std::exchange(n, at);
    }
    for (std::int64_t count = kDirect - 1; count >= 0; --count) {
        std::size_t& n = direct[std::size_t(count)];
        if (n == 0)
            continue;
        groups.push_back(at);
        at += std::exchange(n, at);
    }
    groups.push_back(at);
    std::vector<SortKey> keys(counts.size());
    for (std::size_t p = 0; p < counts.Parts(); ++p) {
        const std::vector<Item>& items = parts[p].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::int64_t count = items[i].Count();
            std::size_t& next = count < kDirect ? direct[std::size_t(count)] : large[count];
            const std::string_view value = items[i].View();
            keys[next++] = {BigEndian(value, 0, 8), std::uint32_t(BigEndian(value, 8, 4)),
                            std::uint32_t(p << kIndexBits | i)};
        }
    }
    direct = {};
    const auto less = [&itemOf](const SortKey& a, const SortKey& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.next != b.next)
            return a.next < b.next;
        return itemOf(a.item).View() < itemOf(b.item).View();
    };
    const int cores = threads > 0 ? threads : search::AutoWorkers();
    for (std::size_t g = 0; g + 1 < groups.size(); ++g)
        SortOnThreads(keys.data() + groups[g], keys.data() + groups[g + 1], less,
                      int(std::bit_width(unsigned(cores))) - 1);
    entries.resize(keys.size());
    Spread(keys.size(), cores, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Item& item = itemOf(keys[i].item);
            entries[i] = {item.View(), item.Count()};
        }
    });
    return entries;
}

}  // namespace indexing
