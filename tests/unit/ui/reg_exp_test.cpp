// Table-driven tests of CRegExp: matching results, byte-code layouts, compile failures,
// program capacity, long texts and bytes above 127. Run by ctest through matcher_tests.
#include "reg_exp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a match table: the pattern handed to CRegExp::Match, the text it is searched in, and
// the verdict Match must return.
struct MatchCase {
    const char* pattern;
    // A std::string so rows can build long texts at run time; ExpectMatches hands over c_str(), so
    // an embedded zero byte would end the text there.
    std::string text;
    bool expected;
};

// Uses EXPECT rather than ASSERT, so every row runs and each mismatch is reported with its pattern
// and text.
void ExpectMatches(const std::vector<MatchCase>& cases) {
    // The default object folds case (its Options() are kIgnoreCase), so every table row below
    // expects folding; reusing it means a row passes only if Match does not depend on what the
    // previous row compiled.
    CRegExp re;  // one object for all, as a dispatch pass uses it
    for (const MatchCase& c : cases) {
        EXPECT_EQ(re.Match(c.pattern, c.text.c_str()), c.expected)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

// A leading double quote limits the pattern to the text up to the next quote, so "\"ab\"cd" looks
// only for ab; parentheses are ordinary characters, which is why "3 ALPHA" fails.
TEST(RegExpMatch, FieldPatternsFromDispatch) {
    ExpectMatches({
        {"alpha", "ALPHA", true},           {"alpha", "xAlphax", true},
        {"ALPHA", "alpha", true},           {"^123", "1234567\n", true},
        {"567$", "1234567\n", true},        {"^567", "1234567\n", false},
        {"567$", "1234567", false},  // the dollar needs the line feed
        {"12.4", "1234567\n", true},        {"12.*7$", "1234567\n", true},
        {"12\\.4", "1234567\n", false},     {"12\\.4", "12.4\n", true},
        {"[0-9]+$", "call 4711\n", true},   {"[0-9]+$", "4711 call\n", false},
        {"[^0-9]", "1234567\n", true},      {"[^0-9]", "1234567", false},
        {"\"ab\"cd", "xxabyy", true},       {"\"ab\"cd", "cd", false},
        {"3 (ALPHA)", "3 (Alpha)\n", true}, {"3 (ALPHA)", "3 ALPHA\n", false},
    });
}

// ^ and $ act as zero-width anchors wherever they stand, so in mid-pattern they can only hold at a
// field edge: "a^b" fails on "a^b", and "a$b" fails because the b must then match the line feed.
// Escaped, both are literals.
TEST(RegExpMatch, AnchorsOnlyAtTheFieldEdges) {
    ExpectMatches({
        {"^$", "\n", true},
        {"^$", "a\n", false},
        {"$$", "a\n", true},  // the dollar consumes nothing
        {"a^b", "ab", false},
        {"a^b", "a^b", false},
        {"a$b", "a\nb", false},
        {"$\\n", "\n", false},  // backslash n is the letter n, not a line feed
        {"a$", "ba\n", true},
        {"^b", "ab", false},
        {"\\^b", "a^b", true},
        {"\\$", "cost $5", true},
    });
}

// The dot takes any one byte except a line feed and never reads past the end of the text.
TEST(RegExpMatch, AnyCharacterStopsAtLineFeedAndEnd) {
    ExpectMatches({
        {"a.c", "abc", true},
        {"a.c", "a\nc", false},
        {".", "\n", false},
        {".", "x", true},
        {"a.", "a", false},
        {"a.+", "a\n", false},
        {"a.+", "ab", true},
        {"^.*$", "anything at all\n", true},
    });
}

// Greedy runs must give characters back ("a+a+a" on "aaa" leaves one a for each item), while a
// star may take none. Contrast "x*" on "" (false) with the empty plain pattern on "" (true) in
// EmptyPlainPatternOccursEverywhere.
TEST(RegExpMatch, StarAndPlusBacktrackOneCharacterAtATime) {
    ExpectMatches({
        {"b+", "abc", true},
        {"^b+", "abc", false},
        {"^a+b", "aaab", true},
        {"^a*b", "b", true},
        {"^a*$", "aaa\n", true},
        {"^a*$", "aab\n", false},
        {"a+a+a", "aaa", true},
        {"a+a+a", "aa", false},
        {"^.*c", "abcabc", true},
        {".*x.*y", "..x...y", true},
        {"x*y", "zzz", false},
        {"x*", "zzz", true},  // zero repetitions match at the first position
        {"x*", "", false},    // but an empty text offers no start position
        {"^[0-9]*x$", "x\n", true},
        {"^[0-9]+x$", "x\n", false},
        {"[^a]+$", "aab\n", true},
        {"\\*+", "a**", true},
        {"\\++", "+", true},
    });
}

// Ranges fold at both ends and in the text, a minus first or last is a member, and a backslash
// escapes ], - or ^ inside brackets. "[]" is an empty set that fails everywhere, while "[^]" takes
// any single byte, line feed included, but still needs one.
TEST(RegExpMatch, SetsRangesAndNegation) {
    ExpectMatches({
        {"[a-c]", "B", true},
        {"[a-c]", "d", false},
        {"[abc]", "xcx", true},
        {"[^abc]", "abc", false},
        {"[^abc]", "abcd", true},
        {"[-a]", "-", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[\\]]", "]", true},
        {"[\\-]", "-", true},
        {"[\\^a]", "^", true},
        {"[+*.]", "*", true},
        {"[+*.]", "x", false},
        {"[.]", "x", false},
        {"[]", "anything\n", false},
        {"[]", "]", false},
        {"[]a]", "a]", false},  // the empty set ends at once; "a]" follows it
        {"[^]", "x", true},
        {"[^]", "\n", true},
        {"[^]", "", false},
        {"[^]a]", "xa]", true},
        {"[a-Z]", "m", true},  // the range ends fold too: a-Z becomes A-Z
        {"[0-9a-f]+$", "1A2b\n", true},
    });
}

// A minus right after a complete range is a member, so d (between c and e) stays out. In
// "[a-c--/]" the second minus starts the range '-' (45) to '/' (47), which holds '.' (46).
TEST(RegExpMatch, MinusAfterARangeIsAMember) {
    ExpectMatches({
        {"[a-c-e]", "b", true},
        {"[a-c-e]", "-", true},
        {"[a-c-e]", "e", true},
        {"[a-c-e]", "d", false},
        {"[a-c--/]", ".", true},  // a-c, then the range - to /
        {"[a-c--/]", "d", false},
    });
}

// The text between quotes is compiled like an unquoted pattern. A lone opening quote with no
// closing one leaves an empty pattern, and that matches even the empty text.
TEST(RegExpMatch, EscapesAndQuotes) {
    ExpectMatches({
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a\\", true},  // a trailing backslash stands for itself
        {"a\\", "a", false},
        {"\\n", "N", true},
        {"\\n", "\n", false},
        {"\\[x", "[x", true},
        {"\"a\"b\"", "xa", true},
        {"a\"b", "a\"b", true},  // unquoted: the quote is an ordinary character
        {"a\"b", "ab", false},
        {"\"a\\\"", "a\\", true},  // the quote ends the pattern even after a backslash
        {"\"\"", "abc", true},
        {"\"", "", true},
        {"(x)", "(X)", true},
    });
}

// Plain patterns act as a substring search; the empty one succeeds on every text, the empty text
// included.
TEST(RegExpMatch, EmptyPlainPatternOccursEverywhere) {
    ExpectMatches({
        {"", "", true},
        {"", "abc", true},
        {"abc", "", false},
        {"abc", "ab", false},
        {"abc", "aabc", true},
    });
}

// After folding, range ends are ordered by signed char value, and 0xE9 is -23. So "[\xe9-a]" spans
// -23..65: it holds 0xEA (-22) but not 0xE8 (-24), and it holds '@' (64) but not 'Z' (90).
TEST(RegExpMatch, BytesAbove127CompareSigned) {
    ExpectMatches({
        {"\xe9", "\xe9", true},
        {"\xe9", "\xc9", false},  // only a-z fold
        {"caf\xe9", "CAF\xe9!", true},
        {"\\\xe9", "\xe9", true},
        {"[\x80-\xff]", "\xe9", true},
        {"[\x80-\xff]", "a", false},
        {"[^\x80-\xff]", "\xe9", false},
        {"[a-\xe9]", "b", false},  // 'A' > -23: empty
        {"[a-\xe9]", "\xe9", false},
        {"[\xe9-a]", "5", true},  // -23..'A' covers the digits
        {"[\xe9-a]", "@", true},
        {"[\xe9-a]", "Z", false},
        {"[\xe9-a]", "\xea", true},
        {"[\xe9-a]", "\xe8", false},
        {".", "\xff", true},
        {"^\xe9+$", "\xe9\xe9\n", true},
    });
}

// Option 0 turns folding off. "[a-Z]" is then 'a' (97) to 'Z' (90), and since 97 > 90 nothing is
// in it.
TEST(RegExpMatch, CaseCountsWithoutTheIgnoreCaseOption) {
    CRegExp re(0);
    EXPECT_FALSE(re.Match("alpha", "ALPHA"));
    EXPECT_TRUE(re.Match("alpha", "xalphax"));
    EXPECT_FALSE(re.Match("[a-c]", "B"));
    EXPECT_TRUE(re.Match("[a-c]+$", "abc\n"));
    EXPECT_FALSE(re.Match("[a-Z]", "m"));  // an empty range when nothing folds
}

// Needles and line ends lie hundreds of bytes in, so searching only a leading part of the text
// would give wrong verdicts. "^x*$" fails because "needle" stands between the x's and the line
// feed.
TEST(RegExpMatch, LongTextsAreSearchedWhole) {
    const std::string longMessage = std::string(300, 'x') + "needle\n";
    const std::string boundary = std::string(262, 'a') + "b\n";
    const std::string digitsAtEnd = "msg " + std::string(600, 'a') + " 4711\n";
    ExpectMatches({
        {"needle", longMessage, true},
        {"needle$", longMessage, true},
        {"^x+needle$", longMessage, true},
        {"^x*$", longMessage, false},
        {"b", boundary, true},
        {"ab$", boundary, true},
        {"^a+b$", boundary, true},
        {"[0-9]+$", digitsAtEnd, true},
        {" 4711$", digitsAtEnd, true},
    });
}

TEST(RegExpMatch, NestedRepetitionsOnLongTextFinish) {
    // Plain backtracking would try every split of the text between the stars.
    const std::string text = std::string(3000, 'a') + "\n";
    // Neither text holds a z or a b, so the two false verdicts come only after every start
    // position and every split among the stars has been given up.
    ExpectMatches({
        {".*.*.*.*.*z", text, false},
        {"a*a*a*a*a*b", text, false},
        {"^a*a*a*a*a*$", text, true},
    });
}

// One row of compiled output: the pattern, the mode byte ModeByte() must report, and the leading
// bytes of ProgramBytes().
struct LayoutCase {
    const char* pattern;
    std::uint8_t mode;
    std::vector<std::uint8_t> program;  // the rest of the program is zero
};

// A plain pattern is stored as its folded bytes and a 0. In code mode each item is an opcode with
// its operands, and the program ends in END and 0. SET and NSET counts include the count byte
// itself: "[a-c]" gives n = 1 + 3 = 4. STAR and PLUS precede their one item and close it with
// their own END. A tab member becomes RANGE '\t' '\t'.
TEST(RegExpCompile, ProgramLayouts) {
    using R = CRegExp;
    const std::vector<LayoutCase> cases = {
        {"abc", R::kModePlain, {'A', 'B', 'C', 0}},
        {"\"ab\"cd", R::kModePlain, {'A', 'B', 0}},
        {"", R::kModePlain, {0}},
        {"3 (alpha)", R::kModePlain, {'3', ' ', '(', 'A', 'L', 'P', 'H', 'A', ')', 0}},
        {"caf\xe9", R::kModePlain, {'C', 'A', 'F', 0xE9, 0}},
        {"a\\bc", R::kModeCode, {R::LITERAL, 'A', R::LITERAL, 'B', R::LITERAL, 'C', R::END, 0}},
        {"^a.$", R::kModeCode, {R::BOL, R::LITERAL, 'A', R::ANY, R::EOL, R::END, 0}},
        {"[a-c]", R::kModeCode, {R::SET, 4, R::RANGE, 'A', 'C', R::END, 0}},
        {"[^xy]", R::kModeCode, {R::NSET, 3, 'X', 'Y', R::END, 0}},
        {"[]", R::kModeCode, {R::SET, 1, R::END, 0}},
        {"[^]", R::kModeCode, {R::NSET, 1, R::END, 0}},
        {"a*", R::kModeCode, {R::STAR, R::LITERAL, 'A', R::END, R::END, 0}},
        {"[0-9]+", R::kModeCode, {R::PLUS, R::SET, 4, R::RANGE, '0', '9', R::END, R::END, 0}},
        {".*x", R::kModeCode, {R::STAR, R::ANY, R::END, R::LITERAL, 'X', R::END, 0}},
        {"^x[^a]*",
         R::kModeCode,
         {R::BOL, R::LITERAL, 'X', R::STAR, R::NSET, 2, 'A', R::END, R::END, 0}},
        {"[a-c-e]", R::kModeCode, {R::SET, 6, R::RANGE, 'A', 'C', '-', 'E', R::END, 0}},
        {"[-a]", R::kModeCode, {R::SET, 3, '-', 'A', R::END, 0}},
        {"[a-]", R::kModeCode, {R::SET, 3, 'A', '-', R::END, 0}},
        {"[\\]]", R::kModeCode, {R::SET, 2, ']', R::END, 0}},
        {"[\\a-z]", R::kModeCode, {R::SET, 4, R::RANGE, 'A', 'Z', R::END, 0}},
        {"[\t]", R::kModeCode, {R::SET, 4, R::RANGE, '\t', '\t', R::END, 0}},
        {"[\t-z]", R::kModeCode, {R::SET, 4, R::RANGE, '\t', 'Z', R::END, 0}},
        {"[x\t-z]", R::kModeCode, {R::SET, 5, 'X', R::RANGE, '\t', 'Z', R::END, 0}},
        {"a\\", R::kModeCode, {R::LITERAL, 'A', R::LITERAL, '\\', R::END, 0}},
        {"\\*+", R::kModeCode, {R::PLUS, R::LITERAL, '*', R::END, R::END, 0}},
        {"\"a\\\"x", R::kModeCode, {R::LITERAL, 'A', R::LITERAL, '\\', R::END, 0}},
    };
    // One object for every row, so a shorter program must leave no bytes behind from a longer
    // earlier one; the expected array is zero past the listed prefix.
    CRegExp re;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A failing ASSERT returns from the whole test, so the later rows are skipped.
        ASSERT_TRUE(re.Compile(c.pattern));
        EXPECT_EQ(re.ModeByte(), c.mode);
        EXPECT_EQ(re.CaseByte(), CRegExp::kCaseIgnored);
        // Value-initialised to all zeros before the prefix is copied in, so the whole Program is
        // compared, tail included.
        CRegExp::Program expected{};
        std::copy(c.program.begin(), c.program.end(), expected.begin());
        EXPECT_EQ(re.ProgramBytes(), expected);
    }
}

// With option 0 the letters keep their case in the program, and CaseByte reports kCaseExact.
TEST(RegExpCompile, ExactCaseKeepsLettersAndCaseByte) {
    CRegExp re(0);
    ASSERT_TRUE(re.Compile("a[b-c]"));
    EXPECT_EQ(re.ModeByte(), CRegExp::kModeCode);
    EXPECT_EQ(re.CaseByte(), CRegExp::kCaseExact);
    const std::vector<std::uint8_t> prefix = {
        CRegExp::LITERAL, 'a', CRegExp::SET, 4, CRegExp::RANGE, 'b', 'c', CRegExp::END, 0};
    // Only the listed prefix is compared here, via std::equal.
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), re.ProgramBytes().begin()));
    EXPECT_EQ(CRegExp().Options(), CRegExp::kIgnoreCase);
}

// These fail for several reasons: a repetition with nothing before it (anchors cannot be
// repeated), doubled repetition marks, or a set left open. The open set includes one cut off by
// the closing quote, as in "\"[ab\"c]".
TEST(RegExpCompile, MalformedPatternsMatchNothing) {
    const char* const patterns[] = {
        "*a",       "+a",   "*", "^*", "$*",  "^+",   "a**",       "a*+",    "a+*",
        "x[0-9]*+", "[abc", "[", "[^", "[a-", "[a\\", "\"[ab\"c]", "\"*a\"",
    };
    // The texts contain the patterns' own characters, so a failed compile that fell back to
    // literal comparison would show up.
    const char* const texts[] = {"", "a", "a\n", "*a", "abc]", "[abc"};
    CRegExp re;
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(re.Compile(pattern));
        EXPECT_FALSE(re.IsCompiled());
        // These bytes read kModePlain and kCaseExact even though this object folds case, so a
        // failure resets them instead of keeping the last good compile's values.
        EXPECT_EQ(re.ModeByte(), CRegExp::kModePlain);
        EXPECT_EQ(re.CaseByte(), CRegExp::kCaseExact);
        for (const char* text : texts) {
            EXPECT_FALSE(re.Match(pattern, text)) << text;
        }
    }
}

// Search runs the last compiled program. After a failed Compile it must fail even on a text the
// previous program matched, whether that program was code-mode ("a*") or plain ("a").
TEST(RegExpCompile, FailedCompileForgetsThePreviousPattern) {
    CRegExp re;
    ASSERT_TRUE(re.Compile("a*"));
    ASSERT_TRUE(re.Search("a"));
    EXPECT_FALSE(re.Compile("[a"));
    EXPECT_FALSE(re.Search("a"));
    ASSERT_TRUE(re.Compile("a"));
    EXPECT_FALSE(re.Compile("*"));
    EXPECT_FALSE(re.Search("a"));
}

// A null pattern or text gives false; "" with a null text is false even though "" matches the
// empty text.
TEST(RegExpCompile, NullPointersAreRefused) {
    CRegExp re;
    EXPECT_FALSE(re.Compile(nullptr));
    EXPECT_FALSE(re.Match(nullptr, "a"));
    EXPECT_FALSE(re.Match("", nullptr));
    EXPECT_FALSE(re.Match("a*", nullptr));
}

struct CapacityCase {
    std::string pattern;
    bool fits;
};

// For example, 98 literals take 196 bytes, plus END and 0 gives 198; a 99th literal needs 200. In
// "97 a's and a star", 96 literals (192 bytes) plus STAR LITERAL A END (4 bytes) total 198. A set
// of 194 members is 2 + 194, plus 2, giving 198. Sixty-four tabs give 2 + 192 + 2 = 196, and
// sixty-five give 199.
TEST(RegExpCompile, PatternsMustFitTheProgram) {
    // Items, END and a zero byte share 198 bytes; a literal takes two.
    const std::vector<CapacityCase> cases = {
        {std::string(98, 'a'), true},
        {std::string(99, 'a'), false},
        {"\"" + std::string(98, 'a') + "\"tail", true},
        {std::string(97, 'a') + "*", true},
        {std::string(98, 'a') + "*", false},
        {std::string(196, '.'), true},
        {std::string(197, '.'), false},
        {"[" + std::string(194, '0') + "]", true},
        {"[" + std::string(195, '0') + "]", false},
        {"[" + std::string(64, '\t') + "]", true},  // a tab member takes three bytes
        {"[" + std::string(65, '\t') + "]", false},
    };
    CRegExp re;
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.pattern.size());
        EXPECT_EQ(re.Compile(c.pattern.c_str()), c.fits);
    }
    // The 98-letter pattern stays in plain mode yet counts against the same limit. Its search
    // still folds case, and 97 letters are too short to contain it.
    ASSERT_TRUE(re.Compile(std::string(98, 'a').c_str()));
    EXPECT_EQ(re.ModeByte(), CRegExp::kModePlain);
    EXPECT_TRUE(re.Search(("x" + std::string(98, 'A')).c_str()));
    EXPECT_FALSE(re.Search(std::string(97, 'A').c_str()));
}

TEST(RegExpCompile, SetLengthIsNotCaseFolded) {
    // 97 members give n = 98, the code of 'b'; upper-casing it would cut the set short.
    const std::string pattern = "[" + std::string(96, '0') + "x]";
    CRegExp re;
    ASSERT_TRUE(re.Compile(pattern.c_str()));
    // Index 1 holds the count, 1 + 97 = 98. The 96 zeros fill indexes 2 to 97, so the folded 'X'
    // lands at index 98.
    EXPECT_EQ(re.ProgramBytes()[1], 98);
    EXPECT_EQ(re.ProgramBytes()[98], 'X');
    EXPECT_TRUE(re.Search("x"));
    EXPECT_TRUE(re.Search("0"));
    EXPECT_FALSE(re.Search("1"));
}

// A tab in a set matches only a tab, and the range tab (9) to carriage return (13) holds the line
// feed (10).
TEST(RegExpMatch, TabMembersMatchTabsOnly) {
    ExpectMatches({
        {"[\t]", "\t", true},
        {"[\t]", "a", false},
        {"[^\t]", "\t", false},
        {"[\tx]", "X", true},
        {"[\t-\r]", "\n", true},
    });
}

}  // namespace

// The longest texts a transmission gives (about 29,000 characters once table entries widen
// them) with patterns that almost match everywhere: every verdict is that of a plain search.
// How long such searches take is measured by bench/matcher.
TEST(RegExpMatch, LongTextsThatAlmostMatchGetTheRightVerdict) {
    // 30,000 bytes, above the longest transmission text named in the comment before this test.
    const std::string as(30000, 'A');
    const std::string xs(30000, 'x');
    const struct {
        const char* pattern;
        std::string text;
        bool match;
    } cases[] = {
        {"A*Z", as, false},
        {"A*Z", as + "Z", true},
        {"A+Z", "Z" + as, false},
        {".*.*.*.*.*.*.*.*Z", xs, false},
        {".*.*.*.*.*.*.*.*Z", xs + "z", true},
        {"^x*y*x*$", xs + "\n", true},
        {"^x*y*x*$", xs + "q\n", false},
        {"[a-z]*x[a-z]+y*Q", xs, false},
        {"x*Ax*B", xs + "A" + xs + "C" + xs + "B", false},
        {"x*Ax*B", xs + "A" + xs + "C" + xs + "AB", true},
    };
    // In the "x*Ax*B" rows, the first text's only B follows a C, so no match; the second ends in
    // "AB", which x* can reach by matching empty.
    CRegExp re;
    for (const auto& c : cases) {
        EXPECT_EQ(re.Match(c.pattern, c.text.c_str()), c.match)
            << c.pattern << " on " << c.text.size() << " characters";
    }
}
