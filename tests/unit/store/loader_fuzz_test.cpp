// Seeded random inputs for the three file loaders (list file, alias table, character table):
// mutated valid files and random bytes must load without faults and keep each loader's
// promises. Deterministic; run under the sanitizer build to find memory errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "aliases.h"
#include "character_table.h"
#include "list_file.h"
#include "temp_dir.h"

namespace varlo {
namespace {

using Rng = std::mt19937;
using test::TempDir;
using test::WriteAll;

// Draws uniformly from lo to hi, both ends included.
int Pick(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Bytes that matter to the parsers, more often than chance would give them.
char InterestingByte(Rng& rng) {
    // Tabs and LFs are listed several times to weight them, and one draw in four takes any byte
    // from 0 to 255 instead. sizeof counts the closing NUL, so sizeof - 2 is the last real index
    // and that NUL is never drawn from the table.
    static const char kBytes[] = "\t\t\t\r\n\n 0123456789abcdefxX-+<>\xff\x80";
    if (Pick(rng, 0, 3) == 0)
        return static_cast<char>(Pick(rng, 0, 255));
    return kBytes[Pick(rng, 0, sizeof kBytes - 2)];
}

// Applies 1 to 12 random edits: replace a byte, insert one, erase one, insert a run of 1 to 400
// copies, cut the rest off at the position, or insert 1 to 40 bytes. On an empty string the
// position is 0, and replace and erase do nothing.
std::string Mutate(Rng& rng, std::string s) {
    const int edits = Pick(rng, 1, 12);
    for (int e = 0; e < edits; ++e) {
        const int at = s.empty() ? 0 : Pick(rng, 0, static_cast<int>(s.size()) - 1);
        switch (Pick(rng, 0, 5)) {
            case 0:
                if (!s.empty())
                    s[at] = InterestingByte(rng);
                break;
            case 1:
                s.insert(s.begin() + at, InterestingByte(rng));
                break;
            case 2:
                if (!s.empty())
                    s.erase(s.begin() + at);
                break;
            case 3:
                s.insert(at, std::string(Pick(rng, 1, 400), InterestingByte(rng)));
                break;
            case 4:
                s.resize(at);
                break;
            default: {
                const int len = Pick(rng, 1, 40);
                for (int i = 0; i < len; ++i)
                    s.insert(s.begin() + at, InterestingByte(rng));
            }
        }
    }
    return s;
}

std::string RandomBytes(Rng& rng) {
    // Between 0 and 2000 bytes, each from InterestingByte, so NUL bytes can appear as well.
    std::string s(Pick(rng, 0, 2000), '\0');
    for (char& c : s)
        c = InterestingByte(rng);
    return s;
}

// Up to 20 lines whose fields all lie in the accepted ranges: mode 0 to 4, source 0 to 2, rate 0
// to 2, a 21-bit address, function 0 to 3 and type 0 to 2. time is a random 32-bit value cast to
// int32, so it can be negative.
std::string ValidListFile(Rng& rng) {
    std::string out;
    const int n = Pick(rng, 0, 20);
    for (int i = 0; i < n; ++i) {
        CMsg m;
        m.time = static_cast<int32_t>(rng());
        m.kind = Pick(rng, 0, 4) | (Pick(rng, 0, 2) << 4);
        m.rateIndex = Pick(rng, 0, 2);
        m.address = rng() & 0x1FFFFF;
        m.function = Pick(rng, 0, 3);
        m.msgType = Pick(rng, 0, 2);
        m.text = std::string(Pick(rng, 0, 30), 'a' + i % 26);
        AppendListLine(out, i, m);
    }
    return out;
}

// The same limits the loader applies: the mode in the low four bits at most 4, the rest of kind at
// most 0xA0, rate at most 2, function at most 3 and type at most 2.
bool RecordPassesTheTests(const CMsg& m) {
    // Sources up to 10: the serial port, two sound channels, eight SDR channels.
    return (m.kind & 15) <= 4 && (m.kind & ~15u) <= 0xA0 && m.rateIndex <= 2 && m.function <= 3 &&
           m.msgType <= 2;
}

// Runs 1500 seeds; every fourth seed loads random bytes and the rest load a mutated valid file.
TEST(LoaderFuzz, ListFileLoaderKeepsItsPromises) {
    TempDir dir;
    const std::string path = dir.File("f.kvx");
    const std::string again = dir.File("g.kvx");
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed);
        const std::string input =
            seed % 4 == 0 ? RandomBytes(rng) : Mutate(rng, ValidListFile(rng));
        WriteAll(path, input);

        CMessageList list;
        // The clock is fixed at 1 so that a time of 0 gets the same replacement in this load and
        // in the reload.
        list.SetClock([] { return int64_t{1}; });
        uint64_t asked = 0;
        uint64_t lastLine = 0;
        // The callback always skips, so the status must be kOk, and every call must name a real
        // error at a strictly larger line number.
        const ListLoadResult r = LoadListFile(path, list, [&](uint64_t line, ListLineError e) {
            ++asked;
            EXPECT_GT(line, lastLine);
            EXPECT_NE(e, ListLineError::kNone);
            lastLine = line;
            return true;
        });
        ASSERT_EQ(r.status, ListLoadResult::kOk);
        // Every line read is counted once, as loaded or as wrong, and the list holds exactly the
        // loaded records.
        EXPECT_EQ(r.loaded + r.wrongLines, r.lines);
        EXPECT_EQ(asked, r.wrongLines);
        EXPECT_EQ(list.Count(), r.loaded);
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(RecordPassesTheTests(list[i]));

        // Whatever was accepted saves and loads back unchanged.
        ASSERT_TRUE(SaveListFile(again, list).ok);
        CMessageList back;
        back.SetClock([] { return int64_t{1}; });
        const ListLoadResult r2 = LoadListFile(again, back);
        EXPECT_EQ(r2.wrongLines, 0u);
        ASSERT_EQ(back.Count(), list.Count());
        for (size_t i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(back[i].time, list[i].time);
            EXPECT_EQ(back[i].kind, list[i].kind);
            EXPECT_EQ(back[i].address, list[i].address);
            // Loaded texts cannot hold CR or LF, since those end a line.
            EXPECT_EQ(back[i].text.find_first_of("\r\n"), std::string::npos);
        }

        // Stopping at the first wrong line keeps exactly the good lines before it.
        if (r.wrongLines > 0) {
            CMessageList stopped;
            stopped.SetClock([] { return int64_t{1}; });
            const ListLoadResult s =
                LoadListFile(path, stopped, [](uint64_t, ListLineError) { return false; });
            EXPECT_EQ(s.status, ListLoadResult::kStopped);
            EXPECT_EQ(s.loaded, s.stoppedAt - 1);
        }
    }
}

// The seven numbers must be read exactly as the C library's "%x\t" conversions read them.
TEST(LoaderFuzz, ListLineNumbersAgreeWithTheCFormat) {
    // Runs 20000 seeds, with sscanf on the same format as the reference for each line.
    for (uint32_t seed = 1; seed <= 20000; ++seed) {
        Rng rng(seed);
        std::string line;
        // Builds up to 9 parts from small decimals, 0x, a sign, runs of one hex digit, a blank,
        // the non-hex g and a tab; two times in three a tab follows each part.
        const int parts = Pick(rng, 0, 9);
        for (int i = 0; i < parts; ++i) {
            switch (Pick(rng, 0, 6)) {
                case 0:
                    line += std::to_string(Pick(rng, 0, 5));
                    break;
                case 1:
                    line += "0x";
                    break;
                case 2:
                    line += Pick(rng, 0, 1) ? "-" : "+";
                    break;
                case 3:
                    line += std::string(Pick(rng, 1, 20), "0123456789abcdefF"[Pick(rng, 0, 16)]);
                    break;
                case 4:
                    line += " ";
                    break;
                case 5:
                    line += "g";
                    break;
                default:
                    line += "\t";
            }
            if (Pick(rng, 0, 2))
                line += '\t';
        }
        unsigned f[7];
        // n counts the fields sscanf converted. Fewer than 7 must give kMissingField, and 7 must
        // never give it.
        const int n = std::sscanf(line.c_str(), "%x\t%x\t%x\t%x\t%x\t%x\t%x\t", &f[0], &f[1], &f[2],
                                  &f[3], &f[4], &f[5], &f[6]);
        uint32_t number = 0;
        CMsg m;
        const ListLineError e = ParseListLine(line, number, m);
        SCOPED_TRACE(line);
        if (n != 7) {
            EXPECT_EQ(e, ListLineError::kMissingField);
            continue;
        }
        ASSERT_NE(e, ListLineError::kMissingField);
        // A range error ends the case. When the record passes, each field must equal the sscanf
        // value, with time compared in its low 32 bits.
        if (e != ListLineError::kNone)
            continue;
        EXPECT_EQ(number, f[0]);
        EXPECT_EQ(static_cast<uint32_t>(m.time), f[1]);
        EXPECT_EQ(m.kind, f[2]);
        EXPECT_EQ(m.rateIndex, f[3]);
        EXPECT_EQ(m.address, f[4]);
        EXPECT_EQ(m.function, f[5]);
        EXPECT_EQ(m.msgType, f[6]);
    }
}

// Lines of a decimal address from 0 to 3000000, a signed number from -9 to 9, a name and 0 to 12 f
// characters, ending in CR LF.
std::string ValidAliasFile(Rng& rng) {
    std::string out;
    const int n = Pick(rng, 0, 15);
    for (int i = 0; i < n; ++i) {
        out += std::to_string(Pick(rng, 0, 3000000)) + "\t" + std::to_string(Pick(rng, -9, 9)) +
               "\tName" + std::to_string(i) + "\t" + std::string(Pick(rng, 0, 12), 'f') + "\r\n";
    }
    return out;
}

TEST(LoaderFuzz, AliasLoaderKeepsItsPromises) {
    TempDir dir;
    const std::string path = dir.File("Aliases.txt");
    const std::string again = dir.File("Again.txt");
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed);
        WriteAll(path, seed % 4 == 0 ? RandomBytes(rng) : Mutate(rng, ValidAliasFile(rng)));
        CAliases t;
        // Load must succeed for any file contents. Each entry it keeps must have a nonzero
        // address, a nonempty alias, no tab, CR or LF in alias or file, at most 255 bytes in both
        // together, and must be found again by Lookup.
        ASSERT_TRUE(t.Load(path));
        for (const CAlias& e : t.Entries()) {
            EXPECT_NE(e.address, 0u);
            EXPECT_FALSE(e.alias.empty());
            EXPECT_EQ(e.alias.find_first_of("\t\r\n"), std::string::npos);
            EXPECT_EQ(e.file.find_first_of("\t\r\n"), std::string::npos);
            EXPECT_LE(e.alias.size() + e.file.size(), 255u);
            EXPECT_EQ(t.Lookup(e.address).empty(), false);
        }
        // A loaded table is a fixed point of Save and Load.
        ASSERT_TRUE(t.Save(again));
        CAliases back;
        ASSERT_TRUE(back.Load(again));
        ASSERT_EQ(back.Entries().size(), t.Entries().size());
        for (size_t i = 0; i < t.Entries().size(); ++i) {
            EXPECT_EQ(back.Entries()[i].address, t.Entries()[i].address);
            EXPECT_EQ(back.Entries()[i].extra, t.Entries()[i].extra);
            EXPECT_EQ(back.Entries()[i].alias, t.Entries()[i].alias);
            EXPECT_EQ(back.Entries()[i].file, t.Entries()[i].file);
        }
    }
}

// Up to 30 lines of a two-digit hex code, a tab, and either <0x41> or abc; 40 bytes are more than
// any such line needs.
std::string ValidTableFile(Rng& rng) {
    std::string out;
    const int n = Pick(rng, 0, 30);
    for (int i = 0; i < n; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "0x%02X\t%s\r\n", Pick(rng, 0, 255),
                      Pick(rng, 0, 1) ? "<0x41>" : "abc");
        out += line;
    }
    return out;
}

TEST(LoaderFuzz, CharacterTableLoaderKeepsItsPromises) {
    TempDir dir;
    const std::string path = dir.File("t.tbl");
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed);
        WriteAll(path, seed % 4 == 0 ? RandomBytes(rng) : Mutate(rng, ValidTableFile(rng)));
        CharacterTable t;
        int asked = 0;
        int lastLine = 0;
        // With a callback that always goes on, LoadFile must succeed and report rising line
        // numbers, and no entry of the 256 may be longer than 6 bytes.
        const bool ok = t.LoadFile(path, [&](int line) {
            ++asked;
            EXPECT_GT(line, lastLine);
            lastLine = line;
            return true;
        });
        EXPECT_TRUE(ok);
        for (unsigned code = 0; code < 256; ++code)
            EXPECT_LE(t.Entry(code).size(), 6u);

        // Stopping at the first wrong line gives up at once.
        if (asked > 0) {
            CharacterTable s;
            int stoppedAsked = 0;
            // A callback that says stop makes LoadFile return false after being asked exactly
            // once.
            EXPECT_FALSE(s.LoadFile(path, [&](int) {
                ++stoppedAsked;
                return false;
            }));
            EXPECT_EQ(stoppedAsked, 1);
        }
    }
}

}  // namespace
}  // namespace varlo
