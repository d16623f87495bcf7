// Seeded random tests of CRegExp: arbitrary bytes must compile to well-formed programs and
// search without faults, and a restricted grammar must agree with std::regex.
// Run by ctest through matcher_tests; deterministic (fixed seeds).
// GCC 12 reports std::regex's internal std::function moves as maybe-uninitialized when built
// with sanitizers; a false positive inside libstdc++, silenced for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "reg_exp.h"

namespace {

using Rng = std::mt19937;

int Pick(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

char PickOf(Rng& rng, const std::string& chars) {
    return chars[static_cast<std::size_t>(Pick(rng, 0, static_cast<int>(chars.size()) - 1))];
}

char RandomByte(Rng& rng, const std::string& favourites) {
    const int kind = Pick(rng, 0, 99);
    if (kind < 45) {
        return PickOf(rng, favourites);
    }
    if (kind < 65) {
        return PickOf(rng, "abcxyzABCXYZ019");
    }
    if (kind < 80) {
        return static_cast<char>(Pick(rng, 0x80, 0xFF));
    }
    if (kind < 85) {
        return static_cast<char>(Pick(rng, 0x01, 0x1F));
    }
    return static_cast<char>(Pick(rng, 0x01, 0xFF));
}

std::string RandomString(Rng& rng, const std::string& favourites, int maxLength) {
    std::string s(static_cast<std::size_t>(Pick(rng, 0, maxLength)), ' ');
    for (char& c : s) {
        c = RandomByte(rng, favourites);
    }
    return s;
}

std::string SwapAsciiCase(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

bool IsLower(std::uint8_t c) {
    return c >= 'a' && c <= 'z';
}

// Walks one single-character item; returns the offset after it, or 0 when malformed.
std::size_t WalkOperand(const CRegExp::Program& p, std::size_t q, bool folded) {
    if (q + 1 >= p.size()) {
        return 0;
    }
    switch (p[q]) {
        case CRegExp::LITERAL:
            return (p[q + 1] != 0 && !(folded && IsLower(p[q + 1]))) ? q + 2 : 0;
        case CRegExp::ANY:
            return q + 1;
        case CRegExp::SET:
        case CRegExp::NSET: {
            const std::size_t stop = q + 1 + p[q + 1];
            if (p[q + 1] == 0 || stop > p.size()) {
                return 0;
            }
            for (std::size_t m = q + 2; m < stop; ++m) {
                if (p[m] == CRegExp::RANGE) {
                    m += 2;
                    if (m >= stop || (folded && (IsLower(p[m - 1]) || IsLower(p[m])))) {
                        return 0;
                    }
                } else if (p[m] == 0 || (folded && IsLower(p[m]))) {
                    return 0;
                }
            }
            return stop;
        }
        default:
            return 0;
    }
}

// Checks that a successful compile left a program the matcher can walk safely.
::testing::AssertionResult WellFormed(const CRegExp& re) {
    const CRegExp::Program& p = re.ProgramBytes();
    const bool folded = re.CaseByte() == CRegExp::kCaseIgnored;
    if (re.ModeByte() == CRegExp::kModePlain) {
        for (std::uint8_t c : p) {
            if (c == 0) {
                return ::testing::AssertionSuccess();
            }
            if (folded && IsLower(c)) {
                return ::testing::AssertionFailure() << "unfolded letter in plain text";
            }
        }
        return ::testing::AssertionFailure() << "plain text not terminated";
    }
    std::size_t q = 0;
    while (q < p.size() && p[q] != CRegExp::END) {
        const std::uint8_t op = p[q];
        if (op == CRegExp::BOL || op == CRegExp::EOL) {
            ++q;
            continue;
        }
        const bool repeated = (op == CRegExp::STAR || op == CRegExp::PLUS);
        const std::size_t next = WalkOperand(p, repeated ? q + 1 : q, folded);
        if (next == 0) {
            return ::testing::AssertionFailure() << "bad item at " << q;
        }
        if (repeated && (next >= p.size() || p[next] != CRegExp::END)) {
            return ::testing::AssertionFailure() << "repetition without END at " << q;
        }
        q = repeated ? next + 1 : next;
    }
    if (q + 1 >= p.size() || p[q + 1] != 0) {
        return ::testing::AssertionFailure() << "program does not end with END, 0";
    }
    return ::testing::AssertionSuccess();
}

TEST(RegExpFuzz, RandomPatternsAndTextsStayWellBehaved) {
    Rng rng(0x7A89C197u);
    CRegExp re;
    int compiled = 0;
    int matched = 0;
    for (int i = 0; i < 30000; ++i) {
        const int patternSize = Pick(rng, 0, 99) < 90 ? 24 : 400;
        const int textSize = Pick(rng, 0, 99) < 85 ? 60 : 1500;
        const std::string pattern = RandomString(rng, "^$.*+[]-\\\"", patternSize);
        const std::string text = RandomString(rng, "abc-.\n *[]", textSize);
        const bool ok = re.Compile(pattern.c_str());
        const bool hit = re.Search(text.c_str());
        if (!ok) {
            ASSERT_FALSE(hit) << "failed pattern matched, case " << i;
            continue;
        }
        ++compiled;
        ASSERT_TRUE(WellFormed(re)) << "case " << i;
        // Letter case of the text never matters, and more text never loses a match.
        ASSERT_EQ(re.Search(SwapAsciiCase(text).c_str()), hit) << "case " << i;
        if (hit) {
            ++matched;
            const std::string longer = text + RandomString(rng, "abc\n", 300);
            ASSERT_TRUE(re.Search(longer.c_str())) << "case " << i;
        }
    }
    // Guard against a generator that only ever produces failures or misses.
    EXPECT_GT(compiled, 3000);
    EXPECT_GT(matched, 1000);
}

// A pattern in the shared subset, written both for CRegExp and as an ECMAScript regex.
struct Translated {
    std::string ours;
    std::string ecma;
};

Translated RandomSet(Rng& rng) {
    Translated t{"[", "["};
    if (Pick(rng, 0, 2) == 0) {
        t.ours += '^';
        t.ecma += '^';
    }
    const int members = Pick(rng, 0, 3);
    for (int m = 0; m < members; ++m) {
        static const char* const kMembers[] = {"a", "b", "c",   "A",   "B",   "0",   "9",  "x",
                                               ".", "*", "a-c", "0-9", "A-C", "b-x", "\\]"};
        const std::string member = kMembers[Pick(rng, 0, 14)];
        t.ours += member;
        t.ecma += member;
    }
    t.ours += ']';
    t.ecma += ']';
    return t;
}

Translated RandomElement(Rng& rng, bool& anchor) {
    anchor = false;
    const int kind = Pick(rng, 0, 99);
    if (kind < 40) {
        const char c = PickOf(rng, "abcxABC019 -");
        return {std::string(1, c), std::string(1, c)};
    }
    if (kind < 52) {
        return {".", "[^\\n]"};
    }
    if (kind < 72) {
        return RandomSet(rng);
    }
    if (kind < 90) {
        static const char* const kEscaped[][2] = {{"\\.", "\\."}, {"\\*", "\\*"}, {"\\[", "\\["},
                                                  {"\\$", "\\$"}, {"\\^", "\\^"}, {"\\a", "a"},
                                                  {"\\-", "-"},   {"\\n", "n"}};
        const auto& e = kEscaped[Pick(rng, 0, 7)];
        return {e[0], e[1]};
    }
    anchor = true;
    return {"^", "^"};
}

// A random pattern of the shared subset with up to `maxElements` elements; each element
// is repeated (star or plus) with probability `repeatPercent`.
Translated RandomPattern(Rng& rng, int maxElements, int repeatPercent) {
    Translated pattern;
    const int elements = Pick(rng, 1, maxElements);
    for (int e = 0; e < elements; ++e) {
        bool anchor = false;
        const Translated element = RandomElement(rng, anchor);
        pattern.ours += element.ours;
        pattern.ecma += element.ecma;
        const int repeat = anchor ? 99 : Pick(rng, 0, 99);
        if (repeat < repeatPercent * 4 / 7) {
            pattern.ours += '*';
            pattern.ecma += '*';
        } else if (repeat < repeatPercent) {
            pattern.ours += '+';
            pattern.ecma += '+';
        }
    }
    // A closing dollar checks for the line feed; nothing follows, so consuming it is the
    // same (this keeps lookahead, and a libstdc++ warning under sanitizers, out).
    if (Pick(rng, 0, 3) == 0) {
        pattern.ours += '$';
        pattern.ecma += "\\n";
    }
    return pattern;
}

TEST(RegExpFuzz, AgreesWithStdRegexOnSharedSubset) {
    Rng rng(20240613u);
    CRegExp re;
    int hits = 0;
    for (int i = 0; i < 6000; ++i) {
        const Translated pattern = RandomPattern(rng, 6, 35);
        std::string text(static_cast<std::size_t>(Pick(rng, 1, 30)), ' ');
        for (char& c : text) {
            c = PickOf(rng, "abcxABCX019 .-*$^[]\n");
        }
        const std::regex reference(pattern.ecma, std::regex::ECMAScript | std::regex::icase);
        const bool expected = std::regex_search(text, reference);
        ASSERT_EQ(re.Match(pattern.ours.c_str(), text.c_str()), expected)
            << "pattern \"" << pattern.ours << "\" text \"" << text << "\"";
        hits += expected ? 1 : 0;
    }
    EXPECT_GT(hits, 600);
}

// Texts made of long runs of a few characters, and patterns rich in repetitions: where the
// search skips rescanned runs and continuations known to fail, the verdicts must stay those
// of a plain backtracking search.
TEST(RegExpFuzz, AgreesWithStdRegexOnLongRunsAndManyRepetitions) {
    Rng rng(0x5EA7C4u);
    CRegExp re;
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const Translated pattern = RandomPattern(rng, 4, 70);
        std::string text;
        const int runs = Pick(rng, 1, 6);
        for (int r = 0; r < runs; ++r)
            text.append(static_cast<std::size_t>(Pick(rng, 1, 14)), PickOf(rng, "aAbx0 -\n"));
        const std::regex reference(pattern.ecma, std::regex::ECMAScript | std::regex::icase);
        const bool expected = std::regex_search(text, reference);
        ASSERT_EQ(re.Match(pattern.ours.c_str(), text.c_str()), expected)
            << "pattern \"" << pattern.ours << "\" text \"" << text << "\"";
        // The same text searched again on a fresh search state gives the same verdict.
        ASSERT_EQ(re.Search(text.c_str()), expected);
        hits += expected ? 1 : 0;
    }
    EXPECT_GT(hits, 300);
}

}  // namespace
