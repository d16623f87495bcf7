// The list file (*.kvx): the message list saved as one tab-separated line per record. The
// writer replaces the file atomically; the loader judges every line by itself and asks the
// caller what to do with a wrong one. Called by the document on the main thread, and by the
// command-line tools.
//
//   record number \t time \t kind \t rate \t address \t function \t type \t text CR LF
//   all numbers lower-case hexadecimal without leading zeros; time = low 32 bits of `time`
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "message_list.h"
#include "msg.h"

namespace varlo {

// Why a line was not loaded.
enum class ListLineError {
    kNone = 0,
    kMissingField,  // one of the seven numbers could not be read (also: an empty line)
    kBadMode,       // kind bits 0..3 above 4
    kBadSource,     // kind without bits 0..3 above 0x20
    kBadRate,       // rate above 2
    kBadFunction,   // function above 3
    kBadType,       // type above 2
};
const char* ListLineErrorText(ListLineError error);

// One line without its line end. The seven numbers are read the way the C format
// "%x\t%x\t%x\t%x\t%x\t%x\t%x\t" reads them (white space before a number and between numbers
// is skipped, a sign and a 0x prefix are allowed, values are taken modulo 2^32); the text is
// everything after the seventh tab, empty when the line has fewer. `time` is read as unsigned
// (up to the year 2106).
ListLineError ParseListLine(std::string_view line, uint32_t& recordNumber, CMsg& msg);

// Appends the line of `msg` with the record number `number`, CR LF included. A carriage
// return or line feed inside the text would split the record, so they are written as the
// character table's tokens "<CR>" and "<LF>".
void AppendListLine(std::string& out, uint64_t number, const CMsg& msg);

// Progress: `value` of `maximum`; the loader counts in units of 256 bytes of the file, the
// writer in records (every 64th).
using ListProgress = std::function<void(uint64_t value, uint64_t maximum)>;

// Asked once per wrong line with its number (from 1) and reason; true = skip the line and go
// on, false = stop loading (the records read so far stay). A null question means go on.
using ListFormatQuestion = std::function<bool(uint64_t line, ListLineError error)>;

struct ListSaveResult {
    bool ok = false;
    int error = 0;  // errno of the failure
    uint64_t records = 0;
};

// Writes every record of `list` in order (record numbers 0, 1, 2, ...). The file is replaced
// only when all of it was written and synced; otherwise the old file stays as it was.
ListSaveResult SaveListFile(const std::string& path, const CMessageList& list,
                            const ListProgress& progress = {});

// Bounds of the loader: a file beyond them (such as a device that never ends) is refused
// at the line that passes them; the records read before stay in the list.
inline constexpr uint64_t kListMaxLines = 16u << 20;
inline constexpr uint64_t kListMaxLineLength = 16u << 20;

struct ListLoadResult {
    enum Status { kOk, kCannotOpen, kReadError, kStopped, kTooManyLines, kLineTooLong };
    Status status = kCannotOpen;
    int error = 0;            // errno when the file could not be opened or read
    uint64_t lines = 0;       // lines judged
    uint64_t loaded = 0;      // records added
    uint64_t wrongLines = 0;  // lines not loaded because of a format error
    uint64_t stoppedAt = 0;   // line at which the question said stop, else 0
};

// One line for the user about a failed load (empty for kOk and kStopped): the system's
// error text, or the bound that was passed.
std::string ListLoadErrorText(const ListLoadResult& result);

// Adds every good line of the file to `list` with AddMessage (a time of 0 becomes the current
// time, and the list's front cut applies). Lines end with LF or CR LF; a last line without a
// line end counts too.
ListLoadResult LoadListFile(const std::string& path, CMessageList& list,
                            const ListFormatQuestion& onFormatError = {},
                            const ListProgress& progress = {});

}  // namespace varlo
