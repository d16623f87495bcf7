// The record line and the date-time text.
#include "record_format.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

// The fixture installs a formatter that prints "T" and the raw seconds, so the expected lines do
// not depend on the time zone. TearDown passes nullptr to bring back the default.
class RecordLine : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTimeFormatter([](int64_t t) { return "T" + std::to_string(t); });
    }
    void TearDown() override { SetTimeFormatter(nullptr); }
};

TEST_F(RecordLine, NumericCallOnTheFirstChannel) {
    CMsg m;
    m.time = 5;
    // The source sits in the bits above bit 4. Source 1 prints as "CH1 ", and the low bits 3 do
    // not show in the line.
    m.kind = (1u << 4) | 3u;
    m.rateIndex = 1;
    m.address = 1234567;
    m.function = 3;
    m.msgType = 1;
    m.text = "0815";
    // Columns are tab-separated: time, source padded to 4, rate padded to 5, address as 7
    // zero-padded digits, alias, function with the type name, text, then CR LF.
    EXPECT_EQ(FormatRecordLine(m, ""), "T5\tCH1 \t1200 \t1234567\t\t3 (Num  )\t0815\r\n");
}

TEST_F(RecordLine, PaddingAliasAndTextKeptAsTheyAreButForControls) {
    CMsg m;
    m.time = 7;
    m.kind = 0;
    m.rateIndex = 2;
    m.address = 42;
    m.function = 0;
    m.msgType = 0;
    EXPECT_EQ(FormatRecordLine(m, "Fire brigade"),
              "T7\tCOM \t512  \t0000042\tFire brigade\t0 (Beep )\t\r\n");
    m.msgType = 2;
    m.text = "100% %d\ttab";
    // The percent signs come out literally, so the text is not used as a format string. The tab
    // inside the text becomes a space, so it adds no column.
    EXPECT_EQ(FormatRecordLine(m, ""), "T7\tCOM \t512  \t0000042\t\t0 (Alpha)\t100% %d tab\r\n");
    // Control characters from the air, or in an alias file, neither add fields nor reach a
    // terminal as such.
    m.text =
        "\x1b"
        "c-rf\r\n";
    // In the alias, the tab becomes a space and BEL is named. In the text, ESC, CR and LF are
    // named, so only the trailing CR LF ends the line.
    EXPECT_EQ(FormatRecordLine(m, "A\tB\x07"),
              "T7\tCOM \t512  \t0000042\tA B<BEL>\t0 (Alpha)\t<ESC>c-rf<CR><LF>\r\n");
}

// Each C0 control, DEL and the listed C1 bytes become a bracketed name. A tab becomes a space.
// Other high bytes pass through unchanged.
TEST(ShowControls, NamesEveryControlCharacterAndKeepsTheRest) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text 0815", "plain text 0815"},
        {std::string("\0x", 2), "<NUL>x"},
        {"\x1b[2J\x1b"
         "c",
         "<ESC>[2J<ESC>c"},
        {"a\tb", "a b"},
        {"\x7f\x81\x8d\x8f\x90\x9d", "<DEL><HOP><RI><SS3><DCS><OSC>"},
        {"\xe4\xf6\xfc\xdf\x80", "\xe4\xf6\xfc\xdf\x80"},  // letters and the euro sign stay
        {"\x1f\x01", "<US><SOH>"},
    };
    // The input is streamed on failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(ShowControls(c.in), c.out) << c.in;
}

TEST_F(RecordLine, OutOfRangeFieldsPrintEmpty) {
    CMsg m;
    m.time = 1;
    // Source 11, rate index 7 and type 99 are all outside their tables. Each prints as blanks of
    // its column width rather than failing, and the address 0 prints as 0000000.
    m.kind = 11u << 4;  // above the last SDR channel
    m.rateIndex = 7;
    m.msgType = 99;
    EXPECT_EQ(FormatRecordLine(m, ""), "T1\t    \t     \t0000000\t\t0 (     )\t\r\n");
}

// An SDR channel's source is its label, shown whole; without one (a list from elsewhere)
// the fixed name; the sound and serial sources stay cut to four characters.
TEST_F(RecordLine, SdrChannelsShowTheirLabelWhole) {
    CMsg m;
    m.time = 9;
    m.rateIndex = 0;
    m.address = 77;
    m.msgType = 0;
    const struct {
        uint32_t source;
        const char* label;
        const char* column;
    } cases[] = {{3, "439.9875", "439.9875"},
                 {4, "", "SDR2"},
                 {10, "Club", "Club"},
                 {5, "A", "A   "},
                 {11, "", "    "}};
    for (const auto& c : cases) {
        // Labels are indexed from the first SDR source, so the index is the source number minus
        // kFirstSdrSource.
        SetSdrSourceLabel(static_cast<int>(c.source - kFirstSdrSource), c.label);
        m.kind = c.source << 4;
        // A label longer than four characters, such as "439.9875", is not cut. A shorter one such
        // as "A" is padded to four. An empty label falls back to the fixed name, or to blanks past
        // the last channel.
        EXPECT_EQ(FormatRecordLine(m, ""),
                  std::string("T9\t") + c.column + "\t2400 \t0000077\t\t0 (Beep )\t\r\n")
            << c.source;
        // The label is cleared after each case, so later cases and tests see the default names.
        SetSdrSourceLabel(static_cast<int>(c.source - kFirstSdrSource), "");
    }
    // SetSdrSourceLabel returns false for a label with a tab, for a 17-character label, and for
    // index 8.
    EXPECT_FALSE(SetSdrSourceLabel(0, "tab\there"));
    EXPECT_FALSE(SetSdrSourceLabel(0, "seventeen chars.."));
    EXPECT_FALSE(SetSdrSourceLabel(8, "x"));
}

TEST(FormatTime, FitsThirtyOneCharacters) {
    SetTimeFormatter([](int64_t) { return std::string(40, 'x'); });
    char buf[32];
    // The formatter returns 40 characters, but the 32-byte buffer receives only 31 plus the
    // terminator.
    FormatTime(0, buf);
    EXPECT_EQ(std::string(buf), std::string(31, 'x'));
    SetTimeFormatter(nullptr);
}

// With no formatter installed, the default prints month/day/two-digit year and time. TZ=UTC fixes
// the zone: -1 gives the last second of 1969, and 4102444800 (the year 2100) shows a year of 00.
TEST(FormatTime, CLocaleInUtc) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTime(1700000000), "11/14/23 22:13:20");
    EXPECT_EQ(FormatTime(-1), "12/31/69 23:59:59");
    EXPECT_EQ(FormatTime(4102444800), "01/01/00 00:00:00");  // 2100
}

}  // namespace
}  // namespace varlo
