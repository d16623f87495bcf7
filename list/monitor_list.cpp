// Monitor-list entries, their column texts and the copies of records cut from the list.
#include "monitor_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {
namespace {

// Needle and cells are folded by one rule, so a search for an upper-case letter beyond A-Z
// finds it in either case.
char Lower(char c) {
    return Cp1252Lower(c);
}

// Whether a cell text, cut to the list control's 299 characters, holds the folded needle
// without regard to case.
class CellSearch {
  public:
    explicit CellSearch(const std::string& folded) : needle_(folded) {}

    bool In(std::string_view cell) const {
        const size_t n = std::min<size_t>(cell.size(), kCellLimit);
        if (needle_.size() > n)
            return false;
        char folded[kCellLimit];
        for (size_t i = 0; i < n; ++i)
            folded[i] = Lower(cell[i]);
        return std::string_view(folded, n).find(needle_) != std::string_view::npos;
    }

  private:
    static constexpr size_t kCellLimit = 299;
    std::string_view needle_;
};

}  // namespace

CMonitorList::CMonitorList(CMessageList& list) : list_(list) {
    list_.SetCutObserver(
        [this](uint64_t position, const CMsg& msg) { OnRecordCut(position, msg); });
}

CMonitorList::~CMonitorList() {
    list_.SetCutObserver(nullptr);
}

const CMsg* CMonitorList::RecordAt(uint64_t position) const {
    if (const CMsg* m = list_.AtPosition(position))
        return m;
    const auto it = detached_.find(position);
    return it == detached_.end() ? nullptr : &it->second;
}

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
    if (m == nullptr)
        return column == kColAlias ? entries_[index].alias : std::string();
    return ColumnText(*m, entries_[index].alias, column);
}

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
    ++firstSequence_;
    if (observer_)
        observer_->EndRemove();
}

void CMonitorList::Remove(std::vector<size_t> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    while (!indices.empty() && indices.back() >= entries_.size())
        indices.pop_back();
    if (indices.empty())
        return;
    // Contiguous runs from the back, so the indices still to do stay valid.
    size_t end = indices.size();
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
    if (observer_)
        observer_->EntryChanged(index);
}

void CMonitorList::Reorder(const std::vector<size_t>& order) {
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

long long CMonitorList::Find(const std::string& needle, size_t from) const {
    // Reads the records' fields directly: no cell text is made unless a column needs one,
    // and the few texts that repeat (names, time, function) are searched once per value.
    std::string lowered(needle.size(), '\0');
    std::transform(needle.begin(), needle.end(), lowered.begin(), Lower);
    const CellSearch search(lowered);
    const bool addressCanHit = lowered.find_first_not_of("0123456789-") == std::string::npos;
    bool timeKnown = false;
    int64_t lastTime = 0;
    bool lastTimeHit = false;
    int8_t functionHit[4][8];
    std::memset(functionHit, -1, sizeof functionHit);
    char buf[48];
    for (size_t i = from; i < entries_.size(); ++i) {
        const CMsg* m = Record(i);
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
        if (lastTimeHit || search.In(SourceName(m->Source())) || search.In(ModeName(m->Mode())) ||
            search.In(RateName(m->rateIndex))) {
            return static_cast<long long>(i);
        }
        if (addressCanHit && search.In(ColumnText(*m, std::string(), kColAddress)))
            return static_cast<long long>(i);
        int8_t* known =
            m->function < 4 && m->msgType < 8 ? &functionHit[m->function][m->msgType] : nullptr;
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
    if (flags_.empty() || position < flagsBase_)
        return;
    if (position - flagsBase_ < flags_.size() && flags_[position - flagsBase_] > 0) {
        detached_.emplace(position, msg);
    }
    // The cut goes from the front: every flag up to this position is done with.
    while (!flags_.empty() && flagsBase_ <= position) {
        flags_.pop_front();
        ++flagsBase_;
    }
}

}  // namespace varlo
