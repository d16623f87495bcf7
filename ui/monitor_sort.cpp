// Column comparisons and the stable sort of monitor entries.
#include "monitor_sort.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace varlo {
namespace {

// Uses only operator<, giving -1, 0 or 1.
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Only ASCII A to Z are lowered; other bytes, including UTF-8 sequences, compare by raw value.
unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

// Clicking a new column sorts it ascending; clicking it again sorts descending and forgets it, so
// a third click is ascending again.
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

// Bytes are compared after lowering; when one string is a prefix of the other, the shorter comes
// first, so "ab" sorts before "ABC".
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
            // Time order is the entry's position in the list, not a time stored in the message.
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
        // An unknown column makes all entries equal, so the stable sort leaves the order
        // unchanged.
        default:
            return 0;
    }
}

void SortMonitorList(CMonitorList& list, int column, bool ascending,
                     const std::function<std::string(uint32_t address)>& aliasOf) {
    const size_t n = list.Count();
    // A missing record is compared as a default-constructed message.
    static const CMsg kNoRecord;
    std::vector<const CMsg*> records(n);
    // Aliases are looked up once per entry, and only for the alias column; without aliasOf they
    // all stay empty.
    std::vector<std::string> aliases(column == kColAlias ? n : 0);
    for (size_t i = 0; i < n; ++i) {
        const CMsg* m = list.Record(i);
        records[i] = m != nullptr ? m : &kNoRecord;
        if (column == kColAlias && aliasOf)
            aliases[i] = aliasOf(records[i]->address);
    }
    static const std::string kEmpty;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Only indices are sorted, and ties keep their current order, even when descending, because
    // descending tests c > 0 rather than reversing.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const int c = CompareEntries(column, list.Entry(x).position, *records[x],
                                     aliases.empty() ? kEmpty : aliases[x], list.Entry(y).position,
                                     *records[y], aliases.empty() ? kEmpty : aliases[y]);
        return ascending ? c < 0 : c > 0;
    });
    list.Reorder(order);
}

}  // namespace varlo
