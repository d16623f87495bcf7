// Sorting the monitor list by a column: the header-click direction rule and the comparison
// of two entries' records per column. Called by the view's header handler; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "monitor_list.h"
#include "msg.h"

namespace varlo {

// The first click on a column sorts ascending, the next one descending, the third ascending
// again. `lastSortColumn` starts at 0, so the very first click on Time sorts descending.
struct SortState {
    int sortColumn = 0;
    bool sortAscending = true;
    int lastSortColumn = 0;

    void Click(int column);
};

// Negative, zero or positive as entry a sorts before, with or after entry b in ascending order
// of `column`: Time by position, Source, Type, Bit/s by actual rate (512 first), Address
// unsigned, Alias and Message by text without regard to ASCII case, Function by number.
int CompareEntries(int column, uint64_t positionA, const CMsg& a, const std::string& aliasA,
                   uint64_t positionB, const CMsg& b, const std::string& aliasB);

// Texts compared byte by byte with ASCII letters folded to lower case.
int CompareNoCase(const std::string& a, const std::string& b);

// Sorts the entries stably by `column`, in the order of CompareEntries. Each entry's key is
// taken once (texts folded once), so a million entries sort in a fraction of a second. The
// Alias column compares the aliases the table gives now (`aliasOf`, asked once per address),
// not the texts the entries show.
void SortMonitorList(CMonitorList& list, int column, bool ascending,
                     const std::function<std::string(uint32_t address)>& aliasOf);

}  // namespace varlo
