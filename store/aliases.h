// The alias table: a name and a file per pager address, read from Aliases.txt at start-up and
// written back at the end. Owned by the document; main thread only.
//
// File line: address \t extra \t alias \t file CR LF   (decimal numbers, Windows-1252 texts)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varlo {

struct CAlias {
    uint32_t address = 0;  // 0 is never a valid entry; written and read as a signed decimal
    int32_t extra = 0;     // carried unchanged, never interpreted
    std::string alias;     // never empty in the table
    std::string file;      // started when a call to the address is shown; may be empty
};

// How the last CAliases::Load ended.
enum class AliasLoadStatus {
    kOk,
    kCannotOpen,    // errno (or AtomicFile::kNotRegularFile) in LoadErrno()
    kReadError,     // errno in LoadErrno()
    kTooManyLines,  // more than CAliases::kMaxLines lines
    kLineTooLong,   // a line longer than CAliases::kMaxLineLength characters
};

class CAliases {
  public:
    // Bounds of the reader: a file beyond them (such as a device that never ends) is
    // refused as a whole instead of being read for ever.
    static constexpr uint64_t kMaxLines = 1000000;
    static constexpr uint64_t kMaxLineLength = 65536;

    // Empties the table and reads the file. False when it cannot be opened (also when it is
    // no regular file) or read, or goes beyond the reader's bounds (the table then stays empty;
    // LastLoadStatus says which). Only the first 255 characters of a line count; lines without an
    // alias or with address 0 are dropped.
    bool Load(const std::string& path);
    AliasLoadStatus LastLoadStatus() const { return loadStatus_; }
    int LoadErrno() const { return loadErrno_; }
    // One line for the user about a failed load: why, and the bound when one was passed.
    std::string LoadErrorText() const;
    // Lines of the last Load that gave no entry (blank lines aside), and lines longer than
    // the 255 characters that count. A table read with either is not the whole file.
    uint64_t DroppedLines() const { return droppedLines_; }
    uint64_t CutLines() const { return cutLines_; }
    // The table was changed (Add, RemoveAddress, Clear) since the last Load.
    bool IsModified() const { return modified_; }

    // Writes every entry in table order, replacing the file atomically. False on failure;
    // the old file then stays as it was.
    bool Save(const std::string& path) const;

    // The alias of the first entry with `address`, or "" when there is none. Sets `current`
    // to that entry, or to {address, 0, "", ""}.
    std::string Lookup(uint32_t address);

    // Appends a valid entry (address not 0, alias not empty); ignores others. Tabs and line
    // breaks in the texts become blanks, since the file cannot hold them.
    void Add(CAlias entry);

    // Removes every entry with `address`.
    void RemoveAddress(uint32_t address);

    const std::vector<CAlias>& Entries() const { return entries_; }
    void Clear();

    CAlias current;

  private:
    void Reindex();

    std::vector<CAlias> entries_;
    std::unordered_map<uint32_t, size_t> first_;  // address -> index of its first entry
    AliasLoadStatus loadStatus_ = AliasLoadStatus::kOk;
    int loadErrno_ = 0;
    uint64_t droppedLines_ = 0;
    uint64_t cutLines_ = 0;
    bool modified_ = false;
};

// Parses one line of the file (line end included or not) into `entry`; false when the line
// gives no entry.
bool ParseAliasLine(std::string_view line, CAlias& entry);

}  // namespace varlo
