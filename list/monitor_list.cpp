// Monitor-list entries, their column texts and the copies of records cut from the list.
#include "monitor_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {
namespace {

// Needle and cells are folded by one rule, so a search for an upper-case letter beyond A-Z
// finds it in either case. A table: the search folds every character of every cell.
struct FoldTable {
    // Indexed by the unsigned byte value, so each of the 256 bytes has a folded form.
    char lower[256];
    FoldTable() {
        for (int c = 0; c < 256; ++c)
            lower[c] = Cp1252Lower(static_cast<char>(c));
    }
};
// Built once at startup; after that each fold is one table lookup.
const FoldTable kFold;

// The cast keeps bytes above 127, negative as plain char, inside the table.
char Lower(char c) {
    return kFold.lower[static_cast<unsigned char>(c)];
}

// Whether a cell text, cut to the list control's 299 characters, holds the folded needle
// without regard to case.
class CellSearch {
  public:
    explicit CellSearch(const std::string& folded) : needle_(folded) {
        // The raw characters that fold to the needle's first one (a letter and its capital,
        // and the odd Windows-1252 pair): the scan jumps between them with memchr instead of
        // folding every character of every cell.
        if (!needle_.empty()) {
            for (int c = 0; c < 256; ++c) {
                // Bytes are taken in ascending value; once kFirstMax are kept, later bytes that
                // also fold to the first character are not recorded.
                if (Lower(static_cast<char>(c)) == needle_[0] && firstCount_ < kFirstMax)
                    first_[firstCount_++] = static_cast<char>(c);
            }
        }
    }

    // An empty needle hits every cell, even an empty one; a needle longer than the cut cell never
    // hits.
    bool In(std::string_view cell) const {
        const size_t n = std::min<size_t>(cell.size(), kCellLimit);
        const size_t m = needle_.size();
        if (m > n)
            return false;
        if (m == 0)
            return true;
        const char* text = cell.data();
        // Example: a 5-byte cell and a 3-byte needle give last = 2, so memchr scans offsets 0 to
        // 2, and a start at 2 reads bytes 2 to 4, still inside the cell.
        const size_t last = n - m;  // the last place the needle can start
        // Each candidate first byte gets its own scan; any hit ends the search, so the order of
        // the scans does not change the result.
        for (int k = 0; k < firstCount_; ++k) {
            const char* at = text;
            const char* end = text + last + 1;
            while (at < end) {
                at = static_cast<const char*>(std::memchr(at, first_[k], end - at));
                if (at == nullptr)
                    break;
                if (RestMatches(at))
                    return true;
                // Steps past this start so memchr does not return the same byte again.
                ++at;
            }
        }
        return false;
    }

  private:
    static constexpr size_t kCellLimit = 299;
    static constexpr int kFirstMax = 8;

    // Starts at 1: the byte at `at` was found among first_, so it already folds to needle_[0].
    bool RestMatches(const char* at) const {
        for (size_t i = 1; i < needle_.size(); ++i) {
            if (Lower(at[i]) != needle_[i])
                return false;
        }
        return true;
    }

    // Only a view: the folded string must outlive this object, as `lowered` does in Find.
    std::string_view needle_;
    char first_[kFirstMax] = {};
    int firstCount_ = 0;
};

// Whether the cell texts of a few small values (sources, modes, rates) hold the needle,
// each looked up once per search.
class ValueHits {
  public:
    explicit ValueHits(const CellSearch& search) : search_(search) {
        // -1 marks each cached value as not yet searched; 0 and 1 are the stored results.
        std::memset(hit_, -1, sizeof hit_);
    }
    template <class NameFn>
    bool Hit(uint32_t value, NameFn name) {
        // Values of 32 and up are not cached and are searched on every call.
        if (value >= kValues)
            return search_.In(name(value));
        if (hit_[value] < 0)
            hit_[value] = search_.In(name(value)) ? 1 : 0;
        return hit_[value] == 1;
    }

  private:
    static constexpr uint32_t kValues = 32;
    // Held by reference, so the CellSearch must outlive this cache.
    const CellSearch& search_;
    int8_t hit_[kValues];
};

}  // namespace

CMonitorList::CMonitorList(CMessageList& list) : list_(list) {
    // The lambda holds `this`; the destructor clears the observer so the list never calls into a
    // destroyed monitor.
    list_.SetCutObserver(
        [this](uint64_t position, const CMsg& msg) { OnRecordCut(position, msg); });
}

CMonitorList::~CMonitorList() {
    list_.SetCutObserver(nullptr);
}

// The live message list is asked first; the kept copy is used only when the list no longer holds
// the position.
const CMsg* CMonitorList::RecordAt(uint64_t position) const {
    if (const CMsg* m = list_.AtPosition(position))
        return m;
    const auto it = detached_.find(position);
    return it == detached_.end() ? nullptr : &it->second;
}

// Address and function use the match texts' formats without the line feed; an unknown column gives
// an empty text.
std::string CMonitorList::ColumnText(const CMsg& m, const std::string& alias, int column) {
    char buf[48];
    switch (column) {
        case kColTime:
            return FormatTime(m.time);
        case kColSource:
            return std::string(SourceName(m.Source()));
        case kColType:
            return std::string(ModeName(m.Mode()));
        case kColRate:
            return std::string(RateName(m.rateIndex));
        case kColAddress:
            std::snprintf(buf, sizeof buf, "%07d", static_cast<int>(m.address));
            return buf;
        case kColAlias:
            return alias;
        case kColFunction:
            std::snprintf(buf, sizeof buf, "%d (%s)", static_cast<int>(m.function),
                          std::string(TypeName(m.msgType)).c_str());
            return buf;
        case kColMessage:
            return m.text;
        default:
            return std::string();
    }
}

std::string CMonitorList::ColumnText(size_t index, int column) const {
    const CMsg* m = Record(index);
    // Without a record only the Alias column, which the entry holds itself, has text.
    if (m == nullptr)
        return column == kColAlias ? entries_[index].alias : std::string();
    return ColumnText(*m, entries_[index].alias, column);
}

// flags_ counts the entries per position relative to flagsBase_, and the first append into empty
// flags sets the base. Example: base 100, appending 103 grows flags_ to four slots, gaps zero, and
// sets slot 3 to 1. Positions below the base are not counted, and a count stops at 255.
void CMonitorList::Append(uint64_t position, std::string alias) {
    if (flags_.empty())
        flagsBase_ = position;
    if (position >= flagsBase_) {
        if (position - flagsBase_ >= flags_.size())
            flags_.resize(position - flagsBase_ + 1, 0);
        uint8_t& f = flags_[position - flagsBase_];
        if (f < 255)
            ++f;
    }
    const size_t index = entries_.size();
    // BeginAppend gets the index the new entry will have, before it is pushed.
    if (observer_)
        observer_->BeginAppend(index);
    entries_.push_back({position, std::move(alias)});
    if (observer_)
        observer_->EndAppend();
}

void CMonitorList::Forget(uint64_t position) {
    if (position >= flagsBase_ && position - flagsBase_ < flags_.size()) {
        uint8_t& f = flags_[position - flagsBase_];
        if (f > 0)
            --f;
    }
    // Once the message list no longer holds the position, its kept copy is dropped from detached_.
    if (!list_.Contains(position))
        detached_.erase(position);
}

void CMonitorList::RemoveFirst() {
    if (entries_.empty())
        return;
    if (observer_)
        observer_->BeginRemove(0, 0);
    Forget(entries_.front().position);
    entries_.pop_front();
    // Only firstSequence_ moves, not generation_, so every remaining entry keeps its number: with
    // first sequence 10, entry 1 had 11; after the removal it is entry 0 with first sequence 11.
    ++firstSequence_;
    if (observer_)
        observer_->EndRemove();
}

void CMonitorList::Remove(std::vector<size_t> indices) {
    // Sorted and deduplicated, so out-of-range indices gather at the end and are trimmed there:
    // {5,1,2,2,9} on six entries becomes {1,2,5}.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    while (!indices.empty() && indices.back() >= entries_.size())
        indices.pop_back();
    if (indices.empty())
        return;
    // Contiguous runs from the back, so the indices still to do stay valid.
    size_t end = indices.size();
    // Each pass takes the last run of consecutive indices: for {1,2,5} first [5,5], then [1,2],
    // each announced as one removal.
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && indices[begin - 1] + 1 == indices[begin])
            --begin;
        const size_t first = indices[begin];
        const size_t last = indices[end - 1];
        if (observer_)
            observer_->BeginRemove(first, last);
        for (size_t i = first; i <= last; ++i)
            Forget(entries_[i].position);
        entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
        if (observer_)
            observer_->EndRemove();
        end = begin;
    }
    // Bumped once for the whole call, and only when something was removed.
    ++generation_;
}

void CMonitorList::Clear() {
    if (observer_)
        observer_->BeginReset();
    entries_.clear();
    flags_.clear();
    detached_.clear();
    ++generation_;
    if (observer_)
        observer_->EndReset();
}

void CMonitorList::SetAlias(size_t index, std::string alias) {
    if (index >= entries_.size())
        return;
    entries_[index].alias = std::move(alias);
    // Rearrange compares this count to tell whether copies taken earlier still hold the current
    // aliases.
    ++edits_;
    if (observer_)
        observer_->EntryChanged(index);
}

std::deque<MonitorEntry> CMonitorList::Rearrange(std::deque<MonitorEntry> arranged,
                                                 std::vector<size_t> order, uint64_t edits) {
    const size_t n = order.size();
    // On a size mismatch nothing is applied and the copies go back to the caller.
    if (n > entries_.size() || arranged.size() != n)
        return arranged;
    // Entries appended since the copies were taken keep their places: an order of three on five
    // entries gets indices 3 and 4 appended.
    for (size_t i = n; i < entries_.size(); ++i)
        order.push_back(i);
    // An alias was edited since the copies were made: the current entries are moved by Reorder
    // instead, so the edit is kept, and the stale copies go back to the caller.
    if (edits != edits_) {
        Reorder(order);
        return arranged;
    }
    if (observer_)
        observer_->BeginReorder();
    // After the swap `arranged` holds the old entries, whose appended tail has already been moved
    // out.
    for (size_t i = n; i < entries_.size(); ++i)
        arranged.push_back(std::move(entries_[i]));
    entries_.swap(arranged);
    ++generation_;
    if (observer_)
        observer_->EndReorder(order);
    return arranged;
}

void CMonitorList::Reorder(const std::vector<size_t>& order) {
    // Each old index must appear once, since every entry is moved out; an order of the wrong
    // length is ignored.
    if (order.size() != entries_.size())
        return;
    if (observer_)
        observer_->BeginReorder();
    std::deque<MonitorEntry> sorted;
    for (size_t i : order)
        sorted.push_back(std::move(entries_[i]));
    entries_.swap(sorted);
    ++generation_;
    if (observer_)
        observer_->EndReorder(order);
}

long long CMonitorList::Find(const std::string& needle, size_t from, size_t to) const {
    // Reads the records' fields directly: no cell text is made unless a column needs one,
    // and the few texts that repeat (names, time, function) are searched once per value.
    std::string lowered(needle.size(), '\0');
    std::transform(needle.begin(), needle.end(), lowered.begin(), Lower);
    const CellSearch search(lowered);
    // The address text is only digits and a minus sign, so a needle with any other character
    // cannot hit that column and its text is never made.
    const bool addressCanHit = lowered.find_first_not_of("0123456789-") == std::string::npos;
    // Neighbouring entries often share a time: the formatted time is searched again only when it
    // changes.
    bool timeKnown = false;
    int64_t lastTime = 0;
    bool lastTimeHit = false;
    // Per function below 4 and type below 8: -1 unknown, 0 miss, 1 hit; other pairs are searched
    // every time.
    int8_t functionHit[4][8];
    std::memset(functionHit, -1, sizeof functionHit);
    ValueHits sources(search);
    ValueHits modes(search);
    ValueHits rates(search);
    char buf[48];
    // A `from` at or past the end makes no pass and gives -1.
    const size_t end = std::min(to, entries_.size());
    for (size_t i = from; i < end; ++i) {
        const CMsg* m = Record(i);
        // The alias is searched before the record check, so an entry whose record is gone can
        // still hit.
        if (search.In(entries_[i].alias))
            return static_cast<long long>(i);
        if (m == nullptr)
            continue;
        if (search.In(m->text))
            return static_cast<long long>(i);
        if (!timeKnown || m->time != lastTime) {
            timeKnown = true;
            lastTime = m->time;
            FormatTime(m->time, buf);
            lastTimeHit = search.In(buf);
        }
        // Short-circuit order: the cached time result first, then the three per-value caches.
        if (lastTimeHit || sources.Hit(m->Source(), SourceName) || modes.Hit(m->Mode(), ModeName) ||
            rates.Hit(m->rateIndex, RateName)) {
            return static_cast<long long>(i);
        }
        if (addressCanHit && search.In(ColumnText(*m, std::string(), kColAddress)))
            return static_cast<long long>(i);
        int8_t* known =
            m->function < 4 && m->msgType < 8 ? &functionHit[m->function][m->msgType] : nullptr;
        // Outside the cache a hit returns at once; inside it, the result is stored and the check
        // below returns it.
        if (known == nullptr || *known < 0) {
            const bool hit = search.In(ColumnText(*m, std::string(), kColFunction));
            if (known == nullptr && hit)
                return static_cast<long long>(i);
            if (known != nullptr)
                *known = hit ? 1 : 0;
        }
        if (known != nullptr && *known == 1)
            return static_cast<long long>(i);
    }
    return -1;
}

void CMonitorList::OnRecordCut(uint64_t position, const CMsg& msg) {
    // Cuts below the base, or before any entry was counted, change nothing.
    if (flags_.empty() || position < flagsBase_)
        return;
    if (position - flagsBase_ < flags_.size() && flags_[position - flagsBase_] > 0) {
        // Only positions some entry still counts are copied; emplace leaves an existing copy for
        // the position in place.
        detached_.emplace(position, msg);
    }
    // The cut goes from the front: every flag up to this position is done with.
    while (!flags_.empty() && flagsBase_ <= position) {
        // Example: base 100 and a cut of 100 pop one flag and move the base to 101; a cut past the
        // last flag empties them all.
        flags_.pop_front();
        ++flagsBase_;
    }
}

}  // namespace varlo
