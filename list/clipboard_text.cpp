// Clipboard text of the Copy command.
#include "clipboard_text.h"

#include "record_format.h"

namespace varlo {

std::string BuildClipboardText(const CMonitorList& entries, CAliases& aliases,
                               const std::vector<bool>& selected, const CopyProgress& progress) {
    const bool all = selected.empty();
    std::string text;
    const size_t count = entries.Count();
    for (size_t i = 0; i < count; ++i) {
        // Progress is told before the selection check, so indices 0, 64, 128 and so on are
        // reported whether copied or not.
        if (progress && i % 64 == 0)
            progress(i);
        // A `selected` shorter than the list leaves the entries past its end out.
        if (!all && (i >= selected.size() || !selected[i]))
            continue;
        const CMsg* record = entries.Record(i);
        if (record == nullptr)
            continue;
        text += FormatRecordLine(*record, aliases.Lookup(record->address));
    }
    return text;
}

}  // namespace varlo
