// Test helper: a dispatch host that records every callback, and a fixture with a message
// list on a fixed clock, an alias table and a monitor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "aliases.h"
#include "dispatch.h"
#include "message_list.h"

namespace varlo::test {

// Records every DispatchHost callback so tests can compare what was shown, started, counted and
// scrolled. CurrentDispatchSettings returns the `settings` field, so a test changes how a pass
// behaves by setting fields before it dispatches.
struct RecordingHost : DispatchHost {
    DispatchSettings settings;
    std::vector<uint64_t> shown;
    std::vector<std::string> shownAliases;
    int fronts = 0;
    std::vector<std::pair<std::string, uint32_t>> started;  // file, address
    size_t entries = 0;
    // `entries` and `records` keep only the latest CountsChanged values; `countUpdates` counts how
    // often it was called.
    size_t records = 0;
    int countUpdates = 0;
    int scrolls = 0;
    std::vector<uint64_t> progress;

    DispatchSettings CurrentDispatchSettings() const override { return settings; }
    void BringToFront() override { ++fronts; }
    bool StartFile(const std::string& file, const CMsg& r) override {
        started.emplace_back(file, r.address);
        return true;
    }
    void ProgressStep(uint64_t p) override { progress.push_back(p); }
    void RecordShown(uint64_t position, const CMsg&, const std::string& alias) override {
        shown.push_back(position);
        shownAliases.push_back(alias);
    }
    void CountsChanged(size_t e, size_t r) override {
        entries = e;
        records = r;
        ++countUpdates;
    }
    void ScrollToEnd() override { ++scrolls; }
    // Sorts: the ones put in force (column, ascending), progress begun and ended.
    std::vector<std::pair<int, bool>> sortsApplied;
    int sortProgressBegun = 0;
    int sortProgressEnded = 0;
    void SortApplied(int column, bool ascending) override {
        sortsApplied.emplace_back(column, ascending);
    }
    void SortProgressBegin(uint64_t) override { ++sortProgressBegun; }
    void SortProgressEnd() override { ++sortProgressEnded; }
};

class MonitorTest : public ::testing::Test {
  protected:
    MonitorTest() {
        // The list reads time through this lambda, so its clock stays at the fixture's `now`
        // unless a test changes that field.
        list.SetClock([this] { return now; });
    }

    // Adds a record and returns its position.
    uint64_t Add(uint32_t address, std::string text, int64_t time = 0, uint32_t function = 0,
                 uint32_t type = 2) {
        CMsg m;
        m.time = time;
        // Kind and rate index are fixed, so records made here differ only in the arguments given.
        m.kind = 3 | (1u << 4);
        m.rateIndex = 1;
        m.address = address;
        m.function = function;
        m.msgType = type;
        m.text = std::move(text);
        list.AddMessage(m);
        // EndPosition is one past the last record, so the record just added sits one below it.
        return list.EndPosition() - 1;
    }

    std::vector<uint32_t> EntryAddresses() const {
        std::vector<uint32_t> a;
        for (size_t i = 0; i < monitor.Entries().Count(); ++i) {
            a.push_back(monitor.Entries().Record(i)->address);
        }
        return a;
    }

    int64_t now = 1700000000;
    CMessageList list;
    CAliases aliases;
    RecordingHost host;
    // Declared last because members are built in declaration order, so the list, aliases and host
    // exist before the monitor is constructed from them.
    CMonitor monitor{list, aliases, host};
};

}  // namespace varlo::test
