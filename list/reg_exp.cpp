// CRegExp: compiling filter patterns into byte code and searching texts with it.
// Called by the new-message dispatch for every filter pattern and record field, on the main
// thread. Letters a-z are folded to upper case; other bytes compare as signed 8-bit values.
#include "reg_exp.h"

#include <cstring>
#include <vector>

// Program layout in code mode, e.g. for  ^a[^0-9x]*  with case ignored:
//
//   02 | 01 41 | 07 06 05 09 30 39 58 0E | 0E 00
//   BOL  LIT A   STAR NSET n RANGE 0 9 X END | END 0
//
// A set is  op, n, members  with n = member bytes + 1; a member is one byte or RANGE lo hi.
// Choices of our own:
// - A minus directly after a range is an ordinary member: [a-c-e] holds a..c, '-' and 'e'.
// - A tab member is stored as RANGE 09 09, since a bare 0x09 would read as the range marker.
// - The length byte is never case-folded, even when it happens to lie in 'a'..'z'.
// - A pattern whose byte code would not fit the 198 bytes fails to compile (matches nothing).
// - Texts are searched in place, folding letters as they are read, so a long alpha message is
//   matched whole whatever its length.

namespace {

constexpr std::size_t kRoomForItems = CRegExp::kProgramSize - 2;  // END and 0 always fit

std::uint8_t Fold(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

std::int8_t Signed(std::uint8_t c) {
    return static_cast<std::int8_t>(c);
}

}  // namespace

// Search-time context: the text start for BOL, and failed (position, repetition) pairs so
// that nested repetitions never retry a continuation that already failed. MatchHere depends
// only on the text position and the program position, so a failure once seen holds for the
// whole search.
//
// A repetition's operand is one character item, so the text a repetition can take from any
// position inside a run of taking characters ends where that run ends. Each repetition keeps
// the last run it saw and how far down from the run's end every continuation has failed:
// a search of the next start position then neither rescans the run nor walks down the
// failed continuations again, which keeps the whole search linear in the text length.
struct CRegExp::SearchState {
    struct Run {
        const char* start = nullptr;  // run of taking characters [start, end)
        const char* end = nullptr;
        const char* failedFrom = nullptr;  // the continuation failed at every r in [this, end]
    };

    const char* begin = nullptr;
    bool fold = false;
    std::size_t repetitions = 0;
    std::array<std::uint8_t, kProgramSize> slotOf{};  // continuation offset -> slot
    std::vector<std::uint64_t> failed;
    std::vector<Run> runs;

    bool HasFailed(const char* p, std::size_t q) const {
        std::size_t bit = static_cast<std::size_t>(p - begin) * repetitions + slotOf[q];
        return (failed[bit / 64] >> (bit % 64)) & 1u;
    }
    void MarkFailed(const char* p, std::size_t q) {
        std::size_t bit = static_cast<std::size_t>(p - begin) * repetitions + slotOf[q];
        failed[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
};

bool CRegExp::Match(const char* pattern, const char* text) {
    return Compile(pattern) && Search(text);
}

bool CRegExp::Compile(const char* pattern) {
    mode_ = kModePlain;
    case_ = kCaseExact;
    compiled_ = false;
    program_.fill(0);
    if (pattern == nullptr) {
        return false;
    }

    // A leading double quote makes the pattern run only to the next double quote.
    const char* c = pattern;
    const bool quoted = (*c == '"');
    if (quoted) {
        ++c;
    }
    const char* const body = c;
    const char* end = c;
    while (*end != '\0' && !(quoted && *end == '"')) {
        ++end;
    }

    std::size_t out = 0;
    std::size_t last = kProgramSize;  // start of the last element; none yet
    bool onlyLiterals = true;
    bool escaped = false;
    while (c < end) {
        const std::uint8_t ch = static_cast<std::uint8_t>(*c++);
        if (ch == '*' || ch == '+') {
            if (last == kProgramSize) {
                return false;
            }
            const std::uint8_t op = program_[last];
            if (op == BOL || op == EOL || op == STAR || op == PLUS || out + 2 > kRoomForItems) {
                return false;
            }
            // Wrap the last element:  op x  ->  STAR op x END
            std::memmove(&program_[last + 1], &program_[last], out - last);
            program_[last] = (ch == '*') ? STAR : PLUS;
            ++out;
            program_[out++] = END;
            onlyLiterals = false;
            continue;
        }
        last = out;
        if (ch == '[') {
            onlyLiterals = false;
            if (!CompileSet(c, end, out)) {
                return false;
            }
            continue;
        }
        std::uint8_t op = LITERAL;
        std::uint8_t literal = ch;
        if (ch == '^') {
            op = BOL;
        } else if (ch == '$') {
            op = EOL;
        } else if (ch == '.') {
            op = ANY;
        } else if (ch == '\\') {
            escaped = true;
            literal = (c < end) ? static_cast<std::uint8_t>(*c++) : '\\';
        }
        const std::size_t size = (op == LITERAL) ? 2 : 1;
        if (out + size > kRoomForItems) {
            return false;
        }
        program_[out++] = op;
        if (op == LITERAL) {
            program_[out++] = literal;
        } else {
            onlyLiterals = false;
        }
    }
    program_[out++] = END;
    program_[out++] = 0;

    if (onlyLiterals && !escaped) {
        // Plain pattern: search the text itself; it is at most half the byte code's length.
        const std::size_t length = static_cast<std::size_t>(end - body);
        program_.fill(0);
        std::memcpy(program_.data(), body, length);
        out = length + 1;
    } else {
        mode_ = kModeCode;
    }
    if ((options_ & kIgnoreCase) != 0) {
        case_ = kCaseIgnored;
        FoldProgram(out);
    }
    compiled_ = true;
    return true;
}

// Reads the members after '[' up to the closing bracket and emits SET or NSET. c points just
// past the bracket and is left just past the closing one.
bool CRegExp::CompileSet(const char*& c, const char* end, std::size_t& out) {
    std::uint8_t op = SET;
    if (c < end && *c == '^') {
        op = NSET;
        ++c;
    }
    if (out + 2 > kRoomForItems) {
        return false;
    }
    program_[out++] = op;
    const std::size_t lengthAt = out++;

    // Where the last single member starts, for a following minus to turn it into a range.
    std::size_t single = kProgramSize;
    std::uint8_t singleChar = 0;
    auto addSingle = [&](std::uint8_t ch) {
        const std::size_t size = (ch == RANGE) ? 3 : 1;
        if (out + size > kRoomForItems) {
            return false;
        }
        single = out;
        singleChar = ch;
        if (ch == RANGE) {
            program_[out++] = RANGE;
            program_[out++] = ch;
        }
        program_[out++] = ch;
        return true;
    };

    if (c < end && *c == ']') {
        ++c;
    } else {
        for (;;) {
            if (c >= end) {
                return false;  // unterminated set
            }
            const std::uint8_t ch = static_cast<std::uint8_t>(*c++);
            if (ch == ']') {
                break;
            }
            if (ch == '\\') {
                if (c >= end || !addSingle(static_cast<std::uint8_t>(*c++))) {
                    return false;
                }
                continue;
            }
            if (ch == '-' && single != kProgramSize && c < end && *c != ']') {
                out = single;
                if (out + 3 > kRoomForItems) {
                    return false;
                }
                program_[out++] = RANGE;
                program_[out++] = singleChar;
                program_[out++] = static_cast<std::uint8_t>(*c++);
                single = kProgramSize;
                continue;
            }
            if (!addSingle(ch)) {
                return false;
            }
        }
    }
    program_[lengthAt] = static_cast<std::uint8_t>(out - lengthAt);
    return true;
}

// Upper-cases the character bytes of the program; opcodes, markers and length bytes stay.
void CRegExp::FoldProgram(std::size_t length) {
    if (mode_ == kModePlain) {
        for (std::size_t i = 0; i < length; ++i) {
            program_[i] = Fold(program_[i]);
        }
        return;
    }
    std::size_t q = 0;
    while (q < length) {
        const std::uint8_t op = program_[q];
        if (op == LITERAL) {
            program_[q + 1] = Fold(program_[q + 1]);
        } else if (op == SET || op == NSET) {
            const std::size_t stop = q + 1 + program_[q + 1];
            for (std::size_t m = q + 2; m < stop; ++m) {
                if (program_[m] == RANGE) {
                    program_[m + 1] = Fold(program_[m + 1]);
                    program_[m + 2] = Fold(program_[m + 2]);
                    m += 2;
                } else {
                    program_[m] = Fold(program_[m]);
                }
            }
        } else if (op == STAR || op == PLUS) {
            q += 1;  // step into the operand
            continue;
        }
        q += ItemLength(q);
    }
}

std::size_t CRegExp::ItemLength(std::size_t q) const {
    switch (program_[q]) {
        case LITERAL:
            return 2;
        case SET:
        case NSET:
            return 1 + static_cast<std::size_t>(program_[q + 1]);
        case STAR:
        case PLUS:
            return 1 + ItemLength(q + 1) + 1;
        default:
            return 1;
    }
}

// Whether the single-character item at q (LITERAL, ANY, SET, NSET) takes character c.
bool CRegExp::MatchItem(std::size_t q, std::uint8_t c) const {
    switch (program_[q]) {
        case LITERAL:
            return c == program_[q + 1];
        case ANY:
            return c != '\n' && c != '\0';
        case SET:
        case NSET: {
            if (c == '\0') {
                return false;
            }
            bool member = false;
            const std::size_t stop = q + 1 + program_[q + 1];
            for (std::size_t m = q + 2; m < stop && !member; ++m) {
                if (program_[m] == RANGE) {
                    member = Signed(program_[m + 1]) <= Signed(c) &&
                             Signed(c) <= Signed(program_[m + 2]);
                    m += 2;
                } else {
                    member = (program_[m] == c);
                }
            }
            return member == (program_[q] == SET);
        }
        default:
            return false;
    }
}

const char* CRegExp::MatchHere(SearchState& state, const char* p, std::size_t q) const {
    for (;;) {
        const std::uint8_t op = program_[q];
        if (op == END) {
            return p;
        }
        std::uint8_t c = static_cast<std::uint8_t>(*p);
        if (state.fold) {
            c = Fold(c);
        }
        switch (op) {
            case LITERAL:
            case ANY:
            case SET:
            case NSET:
                if (!MatchItem(q, c)) {
                    return nullptr;
                }
                ++p;
                break;
            case BOL:
                if (p != state.begin) {
                    return nullptr;
                }
                break;
            case EOL:
                if (c != '\n') {
                    return nullptr;
                }
                break;
            case STAR:
            case PLUS: {
                const std::size_t operand = q + 1;
                const std::size_t rest = operand + ItemLength(operand) + 1;
                auto takes = [&](const char* at) {
                    const std::uint8_t ch = static_cast<std::uint8_t>(*at);
                    return ch != '\0' && MatchItem(operand, state.fold ? Fold(ch) : ch);
                };
                if (op == PLUS) {
                    if (!takes(p)) {
                        return nullptr;
                    }
                    ++p;
                }
                const char* const start = p;
                SearchState::Run& run = state.runs[state.slotOf[rest]];
                if (run.start != nullptr && start >= run.start && start <= run.end) {
                    p = run.end;  // inside the run seen last: it ends where it ended
                } else {
                    // Scans forward, joining the run seen last when it reaches its start.
                    while (takes(p) && p != run.start) {
                        ++p;
                    }
                    if (run.start != nullptr && p == run.start && p != start) {
                        p = run.end;
                        run.start = start;
                    } else {
                        run = {start, p, p + 1};
                    }
                }
                // Longest first, giving back one character at a time; the continuations from
                // failedFrom to the run's end are known to fail.
                const char* r = p;
                if (run.failedFrom <= r) {
                    if (run.failedFrom <= start) {
                        return nullptr;
                    }
                    r = run.failedFrom - 1;
                }
                for (;; --r) {
                    if (!state.HasFailed(r, rest)) {
                        if (const char* found = MatchHere(state, r, rest)) {
                            return found;
                        }
                        state.MarkFailed(r, rest);
                    }
                    if (r + 1 == run.failedFrom) {
                        run.failedFrom = r;
                    }
                    if (r == start) {
                        return nullptr;
                    }
                }
            }
            default:
                break;
        }
        q += (op == STAR || op == PLUS) ? 0 : ItemLength(q);
    }
}

bool CRegExp::Search(const char* text) const {
    if (!compiled_ || text == nullptr) {
        return false;
    }
    const bool fold = (case_ == kCaseIgnored);
    if (mode_ == kModePlain) {
        const std::uint8_t* needle = program_.data();
        for (const char* start = text;; ++start) {
            std::size_t i = 0;
            while (needle[i] != 0 && start[i] != '\0') {
                const std::uint8_t ch = static_cast<std::uint8_t>(start[i]);
                if ((fold ? Fold(ch) : ch) != needle[i]) {
                    break;
                }
                ++i;
            }
            if (needle[i] == 0) {
                return true;
            }
            if (start[i] == '\0') {
                return false;  // the text ran out: no later start can fit either
            }
        }
    }

    SearchState state;
    state.begin = text;
    state.fold = fold;
    for (std::size_t q = 0; program_[q] != END; ++q) {
        if (program_[q] == STAR || program_[q] == PLUS) {
            const std::size_t rest = q + 1 + ItemLength(q + 1) + 1;
            state.slotOf[rest] = static_cast<std::uint8_t>(state.repetitions++);
            q += ItemLength(q + 1) + 1;  // past the operand and its END
        } else {
            q += ItemLength(q) - 1;
        }
    }
    const std::size_t length = std::strlen(text);
    if (state.repetitions > 0) {
        state.failed.assign(((length + 1) * state.repetitions + 63) / 64, 0);
        state.runs.resize(state.repetitions);
    }
    for (const char* start = text; *start != '\0'; ++start) {
        if (MatchHere(state, start, 0) != nullptr) {
            return true;
        }
    }
    return false;
}
