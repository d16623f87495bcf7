// Alias table: Aliases.txt reader and writer, lookups through an index of first entries.
#include "aliases.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "atomic_file.h"
#include "regular_file.h"

namespace varlo {
namespace {

// Load keeps up to two characters beyond this, so a CR LF that follows a long line can still be
// seen and removed before the line is cut to this length.
constexpr size_t kLinePiece = 255;  // characters of a line that count

// Deleter for the unique_ptr in Load, so the file is closed on every return, the refusals
// included.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// atoi: leading white space, a sign and decimal digits; 0 when there is no number. Out of
// range values are clamped instead of being undefined.
int32_t DecimalValue(std::string_view s) {
    size_t i = 0;
    // Blank, tab, LF, VT, FF and CR are skipped, the same set the C locale's isspace accepts.
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // The magnitude is held at 2^31 so that "-2147483648" still gives INT32_MIN, and a long
        // run of digits cannot overflow the 64-bit sum.
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        v = -v;
    // Only the positive side needs a clamp, because a negated magnitude is at least -2^31. For
    // example, "99999999999" gives 2147483647, and "-99999999999" gives -2147483648.
    if (v > INT32_MAX)
        v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// Text before the first CR or LF, or the whole view when there is none. This lets a last field
// drop the line end it carries.
std::string_view CutAtLineBreak(std::string_view s) {
    const size_t cut = s.find_first_of("\r\n");
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

// Save separates fields with tabs and ends lines with CR LF, so a tab left in an alias would shift
// the fields on the next Load.
std::string Clean(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

}  // namespace

bool ParseAliasLine(std::string_view line, CAlias& entry) {
    // Reset first, so a field the line lacks keeps its default and nothing from a previous entry.
    entry = CAlias();
    // Fields are separated by runs of tabs; leading blanks and tabs are skipped, so the
    // address is the number at the start of the line even after blanks and then a tab.
    std::string_view fields[4];
    int count = 0;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    // A field ends only at a tab, so blanks inside it are kept. A run of tabs counts as one
    // separator, so an empty field moves the later fields left. For example, "12\t\tName" gives
    // fields "12" and "Name", extra 0 and no alias. Anything after a fourth field is ignored.
    while (count < 4) {
        while (i < line.size() && line[i] == '\t')
            ++i;
        if (i >= line.size())
            break;
        const size_t stop = line.find('\t', i);
        const size_t end = stop == std::string_view::npos ? line.size() : stop;
        fields[count++] = line.substr(i, end - i);
        i = end;
    }
    if (count == 0)
        return false;
    // The signed value is cast to unsigned, so "-1" becomes 4294967295. Save writes that value
    // back as -1.
    entry.address = static_cast<uint32_t>(DecimalValue(fields[0]));
    if (count >= 2 && !fields[1].empty()) {
        entry.extra = DecimalValue(fields[1]);
        if (count >= 3)
            entry.alias = std::string(CutAtLineBreak(fields[2]));
        // A file of a single character is no file: that is what a bare line end leaves.
        if (count >= 4) {
            const std::string_view file = CutAtLineBreak(fields[3]);
            if (file.size() > 1)
                entry.file = std::string(file);
        }
    }
    // False for a line that has no alias or has address 0, although `entry` still holds whatever
    // was parsed.
    return entry.address != 0 && !entry.alias.empty();
}

bool CAliases::Load(const std::string& path) {
    // Clear marks the table modified when it held entries; that mark is reset below.
    Clear();
    loadStatus_ = AliasLoadStatus::kOk;
    loadErrno_ = 0;
    droppedLines_ = 0;
    cutLines_ = 0;
    modified_ = false;
    std::unique_ptr<FILE, FileCloser> f(OpenRegularFile(path, loadErrno_));
    if (!f) {
        loadStatus_ = AliasLoadStatus::kCannotOpen;
        return false;
    }
    // The table is emptied so that a partly read file never stands as the table.
    auto refuse = [&](AliasLoadStatus status) {
        Clear();
        modified_ = false;
        loadStatus_ = status;
        return false;
    };
    std::string line;
    uint64_t lines = 0;
    for (;;) {
        // One whole line; only its first 255 characters (without a CR before the LF) count.
        line.clear();
        // Counts every character of the line, its end included, so a line longer than
        // kMaxLineLength is refused even though only the first characters are kept.
        uint64_t length = 0;
        int c = 0;
        // The FILE is local to this call, so the unlocked per-character read is enough.
        while ((c = getc_unlocked(f.get())) != EOF) {
            if (++length > kMaxLineLength)
                return refuse(AliasLoadStatus::kLineTooLong);
            if (line.size() < kLinePiece + 2)
                line += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        // Tells a read error apart from the end of the file; errno is taken before anything else
        // can change it.
        if (std::ferror(f.get())) {
            loadErrno_ = errno;
            return refuse(AliasLoadStatus::kReadError);
        }
        // Nothing was read, which means end of file. A last line without an LF still has length
        // above 0 and is parsed.
        if (length == 0)
            break;  // end of file
        // Blank lines count toward the limit too.
        if (++lines > kMaxLines)
            return refuse(AliasLoadStatus::kTooManyLines);
        // Only a CR directly before the final LF is removed. A CR elsewhere stays, and
        // ParseAliasLine cuts the field at it.
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
            line.erase(line.size() - 2, 1);
        }
        if (line.size() > kLinePiece) {
            line.resize(kLinePiece);
            ++cutLines_;
        }
        CAlias entry;
        // A line that gives no entry counts as dropped unless it holds only white space.
        if (ParseAliasLine(line, entry))
            Add(std::move(entry));
        else if (line.find_first_not_of(" \t\r\n") != std::string::npos)
            ++droppedLines_;
    }
    // Add marks each entry as a change, so the flag is reset: a freshly loaded table reads as
    // unmodified.
    modified_ = false;
    return true;
}

std::string CAliases::LoadErrorText() const {
    switch (loadStatus_) {
        case AliasLoadStatus::kOk:
            return std::string();
        case AliasLoadStatus::kCannotOpen:
        case AliasLoadStatus::kReadError:
            return FileErrorText(loadErrno_);
        case AliasLoadStatus::kTooManyLines:
            return "refused: more than " + std::to_string(kMaxLines) +
                   " lines, the limit of an alias table";
        case AliasLoadStatus::kLineTooLong:
            return "refused: a line longer than " + std::to_string(kMaxLineLength) +
                   " characters, the limit of an alias table";
    }
    return std::string();
}

bool CAliases::Save(const std::string& path) const {
    std::string out;
    for (const CAlias& e : entries_) {
        // Entries that Load would drop are not written.
        if (e.address == 0 || e.alias.empty())
            continue;
        char head[32];
        // The address is written through int32, matching the way DecimalValue reads it back; for
        // example, 4294967295 is written as "-1". The 32 bytes hold two ten-digit numbers with
        // signs and two tabs.
        std::snprintf(head, sizeof head, "%d\t%d\t", static_cast<int32_t>(e.address), e.extra);
        out += head;
        out += e.alias;
        out += '\t';
        out += e.file;
        out += "\r\n";
    }
    return WriteFileAtomically(path, out);
}

std::string CAliases::Lookup(uint32_t address) {
    // With duplicate addresses, first_ points at the earliest entry, so later duplicates are
    // reached only through Entries.
    const auto it = first_.find(address);
    if (it == first_.end()) {
        current = CAlias();
        current.address = address;
        return std::string();
    }
    current = entries_[it->second];
    return current.alias;
}

void CAliases::Add(CAlias entry) {
    if (entry.address == 0 || entry.alias.empty())
        return;
    entry.alias = Clean(std::move(entry.alias));
    entry.file = Clean(std::move(entry.file));
    // emplace leaves an existing key alone, so the index keeps the first entry added for an
    // address.
    first_.emplace(entry.address, entries_.size());
    entries_.push_back(std::move(entry));
    modified_ = true;
}

void CAliases::RemoveAddress(uint32_t address) {
    // Erasing shifts the positions of later entries, so the whole index is rebuilt.
    if (std::erase_if(entries_, [address](const CAlias& e) { return e.address == address; }) != 0)
        modified_ = true;
    Reindex();
}

void CAliases::Clear() {
    if (!entries_.empty())
        modified_ = true;
    entries_.clear();
    first_.clear();
}

void CAliases::Reindex() {
    first_.clear();
    // Walking in ascending order with emplace keeps the lowest position for each address, the same
    // rule Add keeps.
    for (size_t i = 0; i < entries_.size(); ++i)
        first_.emplace(entries_[i].address, i);
}

}  // namespace varlo
