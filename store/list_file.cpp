// List file writer and loader.
#include "list_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "atomic_file.h"
#include "regular_file.h"
#include "text_codec.h"

namespace varlo {
namespace {

// Closes the file on every return of LoadListFile.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%x" conversion: skips white space, reads an optional sign, an optional 0x prefix and
// the digits. Values beyond 64 bits saturate, the result keeps the low 32 bits, as the C
// library's conversion does. False when no number starts here.
bool ReadHex(const char*& p, const char* end, uint32_t& value) {
    while (p < end && IsSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    bool digits = false;
    // The prefix is taken only when two characters remain. "0x" followed by no hex digit reads as
    // 0, with `p` left after the x.
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        digits = true;  // "0x" alone reads as 0
    }
    uint64_t v = 0;
    bool overflow = false;
    for (int d; p < end && (d = HexDigitValue(*p)) >= 0; ++p) {
        // The test comes before the shift: once v is above 2^60-1, another digit would push bits
        // out. An overflow reads as all ones, whatever the sign.
        if (v > (UINT64_MAX >> 4))
            overflow = true;
        v = (v << 4) | static_cast<uint64_t>(d);
        digits = true;
    }
    if (!digits)
        return false;
    if (overflow) {
        v = UINT64_MAX;
    } else if (negative) {
        // Unsigned wrap-around does the negation, so "-1" gives 0xFFFFFFFF after the cut to 32
        // bits.
        v = 0 - v;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Lowercase digits with no prefix and no leading zeros. The do-while writes "0" for 0, and 17
// bytes hold the 16 digits of 64 bits.
void AppendHex(std::string& out, uint64_t v) {
    char buf[17];
    int n = 0;
    do {
        buf[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    while (n > 0)
        out += buf[--n];
}

}  // namespace

const char* ListLineErrorText(ListLineError error) {
    switch (error) {
        case ListLineError::kNone:
            return "no error";
        case ListLineError::kMissingField:
            return "a number is missing or unreadable";
        case ListLineError::kBadMode:
            return "mode above 4";
        case ListLineError::kBadSource:
            return "source above 10 or unknown kind bits";
        case ListLineError::kBadRate:
            return "bit-rate index above 2";
        case ListLineError::kBadFunction:
            return "function above 3";
        case ListLineError::kBadType:
            return "message type above 2";
    }
    return "unknown error";
}

ListLineError ParseListLine(std::string_view line, uint32_t& recordNumber, CMsg& msg) {
    uint32_t f[7];
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < 7; ++i) {
        if (!ReadHex(p, end, f[i]))
            return ListLineError::kMissingField;
        // Blanks between the numbers are accepted here, but the text below is found only by
        // counting tabs.
        while (p < end && IsSpace(*p))
            ++p;  // the format's tab matches any white space
    }
    if ((f[2] & 15u) > 4)
        return ListLineError::kBadMode;
    // The bits above the low four carry the source, so they are compared with the highest source
    // shifted into place.
    if ((f[2] & ~15u) > ((kFirstSdrSource + kSdrSources - 1) << 4))
        return ListLineError::kBadSource;
    if (f[3] > 2)
        return ListLineError::kBadRate;
    if (f[5] > 3)
        return ListLineError::kBadFunction;
    if (f[6] > 2)
        return ListLineError::kBadType;

    // Fields are stored only after every check has passed, so a rejected line leaves `msg` as it
    // was.
    recordNumber = f[0];
    msg.time = f[1];  // unsigned: good until 2106
    msg.kind = f[2];
    msg.rateIndex = f[3];
    msg.address = f[4];
    msg.function = f[5];
    msg.msgType = f[6];
    msg.shown = 0;
    msg.text.clear();
    size_t pos = 0;
    // The text starts after the seventh tab. A line with no seventh tab, such as one holding only
    // the seven numbers, gets empty text. The text is taken as it stands, with no markers turned
    // back.
    for (int tabs = 0; tabs < 7; ++tabs) {
        pos = line.find('\t', pos);
        if (pos == std::string_view::npos)
            return ListLineError::kNone;
        ++pos;
    }
    msg.text.assign(line.substr(pos));
    return ListLineError::kNone;
}

void AppendListLine(std::string& out, uint64_t number, const CMsg& msg) {
    AppendHex(out, number);
    // time goes through uint32 so that only its low 32 bits are written, the width ParseListLine
    // reads back.
    for (uint64_t v :
         {static_cast<uint64_t>(static_cast<uint32_t>(msg.time)), static_cast<uint64_t>(msg.kind),
          static_cast<uint64_t>(msg.rateIndex), static_cast<uint64_t>(msg.address),
          static_cast<uint64_t>(msg.function), static_cast<uint64_t>(msg.msgType)}) {
        out += '\t';
        AppendHex(out, v);
    }
    out += '\t';
    for (char c : msg.text) {
        // A CR or LF inside the text would end the record line, so each becomes a marker.
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else {
            out += c;
        }
    }
    out += "\r\n";
}

ListSaveResult SaveListFile(const std::string& path, const CMessageList& list,
                            const ListProgress& progress) {
    ListSaveResult result;
    AtomicFile file;
    if (!file.Open(path)) {
        result.error = file.Error();
        return result;
    }
    const uint64_t count = list.Count();
    if (progress)
        progress(0, count);
    std::string chunk;
    chunk.reserve(1 << 16);
    for (uint64_t i = 0; i < count; ++i) {
        if (progress && i % 64 == 0)
            progress(i, count);
        AppendListLine(chunk, i, list[i]);
        // Text is handed to AtomicFile in pieces of about 64 KiB, which bounds the memory a long
        // list needs.
        if (chunk.size() >= (1 << 16) - 512) {
            // A failed Write leaves its error in the AtomicFile, so Commit below fails, removes
            // the temporary file and leaves the target untouched.
            if (!file.Write(chunk))
                break;
            chunk.clear();
        }
    }
    // The result is not checked here, since Commit reports any earlier write failure.
    file.Write(chunk);
    result.ok = file.Commit();
    result.error = file.Error();
    // Records count only when the file was replaced.
    result.records = result.ok ? count : 0;
    return result;
}

ListLoadResult LoadListFile(const std::string& path, CMessageList& list,
                            const ListFormatQuestion& onFormatError, const ListProgress& progress) {
    ListLoadResult result;
    std::unique_ptr<FILE, FileCloser> f(OpenRegularFile(path, result.error));
    if (!f)
        return result;
    // Progress is scaled by 256 on both sides, the size in bytes against the bytes consumed. The
    // maximum stays 0 when the size cannot be found.
    uint64_t maximum = 0;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long length = std::ftell(f.get());
        if (length > 0)
            maximum = static_cast<uint64_t>(length) / 256;
        std::fseek(f.get(), 0, SEEK_SET);
    }
    if (progress)
        progress(0, maximum);

    std::vector<char> buffer(1 << 20);
    std::string carry;  // a line that runs over the end of a read
    uint64_t consumed = 0;
    CMsg msg;
    result.status = ListLoadResult::kOk;

    // Returns false when loading has to stop.
    auto judge = [&](std::string_view line) {
        // Only one CR before the LF is removed; ParseListLine does the rest of the parsing.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++result.lines;
        uint32_t number = 0;
        // `msg` is reused for every line; a successful parse overwrites each field that AddMessage
        // receives.
        const ListLineError error = ParseListLine(line, number, msg);
        if (error != ListLineError::kNone) {
            ++result.wrongLines;
            // Without a callback, wrong lines are counted and skipped. A callback that returns
            // false stops loading at that line.
            if (onFormatError && !onFormatError(result.lines, error)) {
                result.status = ListLoadResult::kStopped;
                result.stoppedAt = result.lines;
                return false;
            }
            return true;
        }
        // Progress is reported only for record numbers that are multiples of 64, which keeps the
        // callback rare.
        if (progress && number % 64 == 0)
            progress(consumed / 256, maximum);
        list.AddMessage(msg);
        ++result.loaded;
        return true;
    };

    // Messages already added to `list` stay there when the load is refused.
    auto refuse = [&](ListLoadResult::Status status) {
        result.status = status;
        return result;
    };
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
        if (n == 0)
            break;
        const char* p = buffer.data();
        const char* const end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const size_t length = (nl == nullptr ? end : nl) - p;
            // The carried part of the line counts as well, so a line is refused as soon as it
            // grows too long, before its end is found.
            if (carry.size() + length > kListMaxLineLength)
                return refuse(ListLoadResult::kLineTooLong);
            // A line that runs past the end of this read waits in `carry` until the next read
            // brings its LF.
            if (nl == nullptr) {
                carry.append(p, end);
                consumed += end - p;
                break;
            }
            // The check comes before the line is judged, so the line after the limit causes the
            // refusal.
            if (result.lines >= kListMaxLines)
                return refuse(ListLoadResult::kTooManyLines);
            consumed += nl + 1 - p;
            bool go;
            if (!carry.empty()) {
                carry.append(p, nl);
                go = judge(carry);
                carry.clear();
            } else {
                go = judge(std::string_view(p, nl - p));
            }
            if (!go)
                return result;
            p = nl + 1;
        }
    }
    if (std::ferror(f.get())) {
        result.status = ListLoadResult::kReadError;
        // fread gives no errno, so EIO stands for the read error.
        result.error = EIO;
        return result;
    }
    // A last line without an LF is still judged. Its result does not matter, since loading ends
    // here anyway.
    if (!carry.empty()) {
        if (result.lines >= kListMaxLines)
            return refuse(ListLoadResult::kTooManyLines);
        judge(carry);
    }
    return result;
}

std::string ListLoadErrorText(const ListLoadResult& result) {
    switch (result.status) {
        case ListLoadResult::kOk:
        case ListLoadResult::kStopped:
            // Stopping was the callback's choice, so there is no error to report.
            return std::string();
        case ListLoadResult::kCannotOpen:
        case ListLoadResult::kReadError:
            return FileErrorText(result.error);
        case ListLoadResult::kTooManyLines:
            return "refused after " + std::to_string(kListMaxLines) +
                   " lines, the limit of a list file";
        case ListLoadResult::kLineTooLong:
            // The line that was too long was never counted, hence the +1.
            return "refused at line " + std::to_string(result.lines + 1) + ": longer than " +
                   std::to_string(kListMaxLineLength) + " characters, the limit of a list file";
    }
    return std::string();
}

}  // namespace varlo
