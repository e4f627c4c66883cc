#pragma once
// A table of byte strings and how many lines hold each, built to be filled from millions of
// lines: open addressing over slots that hold a few bits of the hash, the bytes stored once in
// blocks of the table's own (no allocation per value), and the whole split by the hash into
// parts, so that two tables merge part by part with each part's working set small.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace indexing {

using Entry = std::pair<std::string_view, std::int64_t>;

// The hash the table files a value under; the same bytes give the same hash on every run.
std::uint64_t HashOf(std::string_view value) noexcept;

class Counts {
    struct Part;

public:
    // Values are at most this long (a line the reader keeps is far shorter), and a count at
    // most 2^47 lines.
    static constexpr std::size_t kLongest = 0xFFFF;

    Counts();
    // In 2^partBits parts (at most 8 bits); one part for a small table that only ever merges
    // into a larger one.
    explicit Counts(int partBits);
    Counts(std::initializer_list<Entry> entries);
    Counts(const Counts& other);
    Counts(Counts&& other) noexcept;
    Counts& operator=(const Counts& other);
    Counts& operator=(Counts&& other) noexcept;
    ~Counts();

    // Adds `lines` to the value's count, filing the value when it is new.
    void Add(std::string_view value, std::int64_t lines = 1) { Add(value, HashOf(value), lines); }
    void Add(std::string_view value, std::uint64_t hash, std::int64_t lines);
    // The other table's counts added to these; `other` is left empty.
    void Take(Counts& other);
    // Empty, keeping the memory for values to come.
    void Clear();

    // The value's count; std::out_of_range when it is not in the table.
    std::int64_t at(std::string_view value) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The same values with the same counts, in whatever order.
    bool operator==(const Counts& other) const;

    // The entries, in an order of the table's own.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator() = default;
        Entry operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& other) const
        {
            return part_ == other.part_ && item_ == other.item_;
        }

    private:
        friend class Counts;
        const_iterator(const Counts* table, std::size_t part, std::size_t item);
        void Settle();

        const Counts* table_ = nullptr;
        std::size_t part_ = 0, item_ = 0;
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const;

private:
    friend std::vector<Entry> ByCount(const Counts& counts, int threads);

    std::size_t Parts() const { return std::size_t{1} << partBits_; }
    std::size_t PartOf(std::uint64_t hash) const
    {
        return partBits_ == 0 ? 0 : std::size_t(hash >> (64 - partBits_));
    }

    std::unique_ptr<Part[]> parts_;
    std::size_t size_ = 0;
    int partBits_ = 8;
};

// The table's entries, highest count first, ties by the value's bytes in ascending order; a
// large table is sorted on `threads` threads (0: as many as the scan's workers).
std::vector<Entry> ByCount(const Counts& counts, int threads = 0);

}  // namespace indexing
