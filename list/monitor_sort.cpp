// Column comparisons and the stable sort of monitor entries.
#include "monitor_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace varlo {

// One entry in a sort: `key` orders first, then bits 32..39 of `low` (a text's length class,
// zero for numbers); the entry's place before the sort is in the low 32 bits of `low`.
struct MonitorSortJob::Item {
    uint64_t key;
    uint64_t low;
};

// Where each entry's folded text lies in the shared block.
struct MonitorSortJob::TextRef {
    size_t offset = 0;
    size_t length = 0;
};

namespace {

template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

using Item = MonitorSortJob::Item;
using TextRef = MonitorSortJob::TextRef;

uint32_t IndexOf(const Item& item) {
    return static_cast<uint32_t>(item.low);
}

// Buffers the sort passes share.
struct SortSpace {
    std::vector<Item> scratch;
    std::vector<uint32_t> counts;
};

// Stable LSD radix sort of `items` by key and length class, one byte a pass; passes over
// a byte all items share are skipped (common for text prefixes and small numbers).
void RadixSort(Item* items, size_t n, SortSpace& space) {
    if (n < 2)
        return;
    if (n < 256) {
        // The index makes every item unique, so plain sorting is stable here.
        std::sort(items, items + n, [](const Item& a, const Item& b) {
            return a.key != b.key ? a.key < b.key : a.low < b.low;
        });
        return;
    }
    // Byte 0 is the length class, bytes 1..8 the key from its lowest byte up.
    static constexpr int kBytes = 9;
    std::vector<uint32_t>& counts = space.counts;
    counts.assign(kBytes * 256, 0);
    for (size_t i = 0; i < n; ++i) {
        ++counts[(items[i].low >> 32) & 255];
        for (int b = 0; b < 8; ++b)
            ++counts[(b + 1) * 256 + ((items[i].key >> (8 * b)) & 255)];
    }
    if (space.scratch.size() < n)
        space.scratch.resize(n);
    Item* from = items;
    Item* to = space.scratch.data();
    for (int b = 0; b < kBytes; ++b) {
        uint32_t* c = &counts[static_cast<size_t>(b) * 256];
        const unsigned shift = b == 0 ? 32 : 8 * static_cast<unsigned>(b - 1);
        const uint64_t probe = b == 0 ? from[0].low : from[0].key;
        if (c[(probe >> shift) & 255] == n)
            continue;  // every item has this byte
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) {
            const uint32_t k = c[v];
            c[v] = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint64_t word = b == 0 ? from[i].low : from[i].key;
            to[c[(word >> shift) & 255]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
}

// Eight folded bytes from `depth` on as a big-endian number (zero-padded), and the length
// class: the bytes left, at most 9 (9: the text goes on past these eight). Zero padding
// alone cannot tell "a" from "a\0"; the class can, and sorts the shorter text first.
void LoadChunk(Item& item, const TextRef& text, const char* block, size_t depth) {
    const size_t left = text.length > depth ? text.length - depth : 0;
    const size_t n = std::min<size_t>(left, 8);
    uint64_t chunk = 0;
    for (size_t i = 0; i < n; ++i)
        chunk |= uint64_t{static_cast<unsigned char>(block[text.offset + depth + i])}
                 << (56 - 8 * i);
    item.key = chunk;
    item.low = uint64_t{std::min<size_t>(left, 9)} << 32 | IndexOf(item);
}

// Sorts `items` (all equal in their first `depth` bytes) by the bytes from there on, a
// shorter text before a longer one it begins, equal texts by index: the order of the radix
// passes, by comparison, for runs of texts that share a long beginning.
void CompareSortTexts(Item* items, size_t n, const std::vector<TextRef>& texts, const char* block,
                      size_t depth) {
    std::sort(items, items + n, [&](const Item& a, const Item& b) {
        const TextRef& x = texts[IndexOf(a)];
        const TextRef& y = texts[IndexOf(b)];
        const size_t common = std::min(x.length, y.length) - depth;
        const int c = std::memcmp(block + x.offset + depth, block + y.offset + depth, common);
        if (c != 0)
            return c < 0;
        if (x.length != y.length)
            return x.length < y.length;
        return IndexOf(a) < IndexOf(b);
    });
}

// Radix passes look at eight bytes a level; runs still equal after this many bytes are
// sorted by comparison, so a text of any length costs no deeper recursion.
constexpr size_t kRadixTextDepth = 64;

// Sorts `items` (all equal in their first `depth` bytes, in index order) ascending by the
// order of CompareNoCase, equal texts by index: eight bytes at a time; a run still equal
// whose texts go on is sorted by the next eight.
void SortTexts(Item* items, size_t n, const std::vector<TextRef>& texts, const char* block,
               size_t depth, SortSpace& space) {
    for (size_t i = 0; i < n; ++i)
        LoadChunk(items[i], texts[IndexOf(items[i])], block, depth);
    RadixSort(items, n, space);
    for (size_t i = 0; i < n;) {
        const uint64_t cls = items[i].low >> 32;
        size_t j = i + 1;
        while (j < n && items[j].key == items[i].key && (items[j].low >> 32) == cls)
            ++j;
        if (cls == 9 && j - i > 1) {
            if (depth + 8 < kRadixTextDepth)
                SortTexts(items + i, j - i, texts, block, depth + 8, space);
            else
                CompareSortTexts(items + i, j - i, texts, block, depth + 8);
        }
        i = j;
    }
}

bool SameText(const TextRef& a, const TextRef& b, const char* block) {
    return a.length == b.length && std::memcmp(block + a.offset, block + b.offset, a.length) == 0;
}

// The ascending order of a number column as one unsigned key (the rate reversed: 512 first).
uint64_t NumberOf(int column, uint64_t position, const CMsg& m) {
    switch (column) {
        case kColTime:
            return position;
        case kColSource:
            return m.Source();
        case kColType:
            return m.Mode();
        case kColRate:
            return ~uint64_t{m.rateIndex};
        case kColAddress:
            return m.address;
        case kColFunction:
            return m.function;
        default:
            return 0;
    }
}

}  // namespace

void SortState::Click(int column) {
    sortColumn = column;
    if (column == lastSortColumn) {
        sortAscending = false;
        lastSortColumn = -1;
    } else {
        sortAscending = true;
        lastSortColumn = column;
    }
}

int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Lower(static_cast<unsigned char>(a[i]));
        const unsigned char y = Lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return Sign(a.size(), b.size());
}

int CompareEntries(int column, uint64_t positionA, const CMsg& a, const std::string& aliasA,
                   uint64_t positionB, const CMsg& b, const std::string& aliasB) {
    switch (column) {
        case kColTime:
            return Sign(positionA, positionB);
        case kColSource:
            return Sign(a.Source(), b.Source());
        case kColType:
            return Sign(a.Mode(), b.Mode());
        case kColRate:
            return Sign(b.rateIndex, a.rateIndex);  // index 2 = 512 comes first
        case kColAddress:
            return Sign(a.address, b.address);
        case kColAlias:
            return CompareNoCase(aliasA, aliasB);
        case kColFunction:
            return Sign(a.function, b.function);
        case kColMessage:
            return CompareNoCase(a.text, b.text);
        default:
            return 0;
    }
}

MonitorSortJob::MonitorSortJob(const CMonitorList& list, int column, bool ascending,
                               std::function<std::string(uint32_t address)> aliasOf)
    : column_(column),
      ascending_(ascending),
      text_(column == kColAlias || column == kColMessage),
      size_(list.Count()),
      aliasOf_(std::move(aliasOf)) {
    // Reserved, not filled: the pages are touched slice by slice as the keys come in.
    if (text_)
        texts_.reserve(size_);
    else
        items_.reserve(size_);
    // The Message column's block is made big enough before the texts go in, so that it is
    // never copied to grow: their lengths are added up first, in slices as well.
    measured_ = column != kColMessage;
}

MonitorSortJob::~MonitorSortJob() = default;

bool MonitorSortJob::Gather(const CMonitorList& list,
                            std::chrono::steady_clock::time_point deadline) {
    static const CMsg kNoRecord;
    const size_t n = size_;
    // The clock is read every few hundred entries; at least that many are taken per call.
    constexpr size_t kBetweenClockReads = 256;
    while (!measured_) {
        const size_t end = std::min(n, measuredUpTo_ + kBetweenClockReads);
        for (size_t i = measuredUpTo_; i < end; ++i) {
            if (const CMsg* m = list.Record(i))
                textBytes_ += m->text.size();
        }
        measuredUpTo_ = end;
        if (end == n) {
            block_.reserve(textBytes_);
            measured_ = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    while (next_ < n) {
        const size_t end = std::min(n, next_ + kBetweenClockReads);
        for (size_t i = next_; i < end; ++i) {
            // The Time column needs the positions only.
            const CMsg* m = column_ == kColTime ? &kNoRecord : list.Record(i);
            const CMsg& r = m != nullptr ? *m : kNoRecord;
            if (column_ == kColMessage) {
                // Each text is folded once into one block; the sort then looks at numbers
                // made of its bytes, eight at a time.
                const size_t at = block_.size();
                texts_.push_back({at, r.text.size()});
                block_.resize(at + r.text.size());
                for (size_t k = 0; k < r.text.size(); ++k)
                    block_[at + k] =
                        static_cast<char>(Lower(static_cast<unsigned char>(r.text[k])));
            } else if (column_ == kColAlias) {
                // Calls to one address often follow each other: asked once for the run.
                if (!haveAddress_ || r.address != address_) {
                    const std::string alias = aliasOf_ ? aliasOf_(r.address) : std::string();
                    aliasOffset_ = block_.size();
                    aliasLength_ = alias.size();
                    for (char c : alias)
                        block_.push_back(static_cast<char>(Lower(static_cast<unsigned char>(c))));
                    address_ = r.address;
                    haveAddress_ = true;
                }
                texts_.push_back({aliasOffset_, aliasLength_});
            } else {
                // Numbers as unsigned keys; descending turns the key over, and the stable
                // sort keeps equal entries in their order either way.
                const uint64_t key = NumberOf(column_, list.Entry(i).position, r);
                items_.push_back({ascending_ ? key : ~key, i});
            }
        }
        next_ = end;
        if (next_ < n && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

void MonitorSortJob::Sort() {
    const size_t n = size_;
    SortSpace space;
    if (text_) {
        items_.resize(n);
        for (size_t i = 0; i < n; ++i)
            items_[i].low = i;
        SortTexts(items_.data(), n, texts_, block_.data(), 0, space);
        if (!ascending_) {
            // Reversed, with equal texts back in their order.
            std::reverse(items_.begin(), items_.end());
            for (size_t i = 0; i < n;) {
                size_t j = i + 1;
                while (j < n && SameText(texts_[IndexOf(items_[i])], texts_[IndexOf(items_[j])],
                                         block_.data()))
                    ++j;
                std::reverse(items_.begin() + static_cast<std::ptrdiff_t>(i),
                             items_.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }
    } else {
        RadixSort(items_.data(), n, space);
    }
    order_.resize(n);
    for (size_t i = 0; i < n; ++i)
        order_[i] = IndexOf(items_[i]);
    // The keys are done with; a job kept until its order is taken holds no more than that.
    std::vector<Item>().swap(items_);
    std::vector<TextRef>().swap(texts_);
    std::string().swap(block_);
}

bool MonitorSortJob::Arrange(const CMonitorList& list,
                             std::chrono::steady_clock::time_point deadline) {
    if (arranged_.empty())
        arrangedEdits_ = list.Edits();
    constexpr size_t kBetweenClockReads = 256;
    while (arranged_.size() < order_.size()) {
        const size_t end = std::min(order_.size(), arranged_.size() + kBetweenClockReads);
        for (size_t i = arranged_.size(); i < end; ++i)
            arranged_.push_back(list.Entry(order_[i]));
        if (arranged_.size() < order_.size() && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

void SortMonitorList(CMonitorList& list, int column, bool ascending,
                     const std::function<std::string(uint32_t address)>& aliasOf) {
    MonitorSortJob job(list, column, ascending, aliasOf);
    job.Gather(list, std::chrono::steady_clock::time_point::max());
    job.Sort();
    list.Reorder(job.Order());
}

}  // namespace varlo
