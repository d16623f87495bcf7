// The clipboard text of the monitor list's Copy command: one record line per copied entry,
// each ending in CR LF, in list order. Plain C++; called by the desktop view on the main
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "aliases.h"
#include "monitor_list.h"

namespace varlo {

// Told every 64th entry with the entry's index, for a progress bar over [0, Count()).
using CopyProgress = std::function<void(size_t index)>;

// The lines of the entries whose flag in `selected` is set; an empty `selected` copies every
// entry. Each line is FormatRecordLine of the entry's record with the alias the table gives
// its address now. Entries without a record are left out. The text grows geometrically, so
// the cost is linear in its length.
std::string BuildClipboardText(const CMonitorList& entries, CAliases& aliases,
                               const std::vector<bool>& selected,
                               const CopyProgress& progress = {});

}  // namespace varlo
