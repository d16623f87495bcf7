// The configuration store: a first start writes every value with its default, every holder
// survives a save and a read, unreadable values fall back to their defaults, the sync word
// text check, and ApplySettings' effect on the engine and on writing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "codeword.h"
#include "doc_fixture.h"
#include "password_hash.h"

namespace varlo {
namespace {

using test::DocTest;

// Every value as "group/name" -> text, through the same table the store uses.
std::vector<std::pair<std::string, std::string>> Flatten(Settings s) {
    std::vector<std::pair<std::string, std::string>> out;
    // The visitor is called once per integer value and once per text value, with its group and
    // name first; the trailing default and text-kind arguments are ignored here, so each entry is
    // just "group/name" and the current value as text.
    struct V {
        std::vector<std::pair<std::string, std::string>>& out;
        void operator()(const char* g, const char* n, int& v, int) {
            out.emplace_back(std::string(g) + "/" + n, std::to_string(v));
        }
        void operator()(const char* g, const char* n, std::string& v, const std::string&,
                        TextKind) {
            out.emplace_back(std::string(g) + "/" + n, v);
        }
    };
    // s is taken by value, so the visitor's non-const references point into a copy and the
    // caller's holders stay untouched; entries come out in visit order, so two results compare
    // equal only entry by entry in that order.
    VisitSettings(s, Settings(), V{out});
    return out;
}

TEST_F(DocTest, AFirstStartWritesEveryValueWithItsDefault) {
    // On an empty configuration directory this reads nothing, falls back to every default and then
    // writes them all out.
    doc->LoadSettings();
    QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
    const auto expected = Flatten(DefaultSettings(data.Path()));
    // Equal counts plus the per-key checks below mean the file holds exactly the table's keys, no
    // more.
    EXPECT_EQ(ini.allKeys().size(), static_cast<qsizetype>(expected.size()));
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ini.contains(QString::fromStdString(key)));
        // Integers are compared as the text std::to_string gives, so the store must write them as
        // plain decimal.
        EXPECT_EQ(ini.value(QString::fromStdString(key)).toString().toStdString(), value);
    }
    // A few defaults spelled out, so that a wrong default in the table is caught too.
    EXPECT_EQ(ini.value("Settings/syncword").toLongLong(), 2094142936);
    EXPECT_EQ(ini.value("Settings/cardnum").toInt(), -1);
    EXPECT_EQ(ini.value("Settings/tcpipport").toInt(), 8000);
    EXPECT_EQ(ini.value("Settings/eliminatecalls_timespan").toInt(), 60);
    EXPECT_EQ(ini.value("Settings/msg").toString(), "0123456789");
    EXPECT_EQ(ini.value("Settings/TransTbl").toString().toStdString(), data.File("default.tbl"));
    EXPECT_EQ(ini.value("Window/Col7").toInt(), 1000);
    EXPECT_EQ(ini.value("Window/FontName").toString(), "MS Sans Serif");
    EXPECT_EQ(ini.value("Window/FontHeight").toInt(), -8);
    EXPECT_EQ(doc->Holders().hardware.syncwordText, "0x7CD215D8");
}

TEST_F(DocTest, EveryHolderSurvivesASaveAndARead) {
    doc->ReadSettings();  // a run writes the settings only once it has read them
    Settings& s = doc->Holders();
    // One counter is shared by both overloads, so every value, integer or text, gets a distinct
    // number in visit order, e.g. the fourth visited integer gets -1000 + 17 * 3 = -949.
    int n = 0;
    struct Setter {
        int& n;
        void operator()(const char*, const char* name, int& v, int) {
            // The sync word keeps its value, since a sync word that is no codeword is not taken,
            // as the later sync word tests show.
            v = std::string(name) == "syncword" ? v : -1000 + 17 * n;
            // These two get the small count instead of a negative number, which a range check on
            // read would replace (FontItalic 257 reads back as 1 further down).
            if (std::string(name) == "FontItalic" || std::string(name) == "FontCharSet")
                v = n;
            ++n;
        }
        void operator()(const char*, const char*, std::string& v, const std::string&,
                        TextKind kind) {
            // Windows-1252 texts get non-ASCII bytes plus a comma, quotes and a semicolon, all of
            // which the INI writer must keep intact; other texts get a path with non-ASCII bytes.
            v = kind == TextKind::kCp1252 ? "t" + std::to_string(n) + " \xe4\x80, \"q\"; x"
                                          : "/p\xc3\xa4th/" + std::to_string(n);
            ++n;
        }
    };
    VisitSettings(s, Settings(), Setter{n});
    ASSERT_TRUE(doc->SaveSettings());

    // A second document reads the file afresh, so equality proves the values went through the file
    // and not just through memory.
    CTamsaDoc other(nullptr, QString::fromStdString(data.Path()));
    other.ReadSettings();
    EXPECT_EQ(Flatten(other.Holders()), Flatten(s));
}

TEST_F(DocTest, UnreadableValuesGiveTheirDefaults) {
    {
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        // Not a number: expected to read back as the default 3.
        ini.setValue("Settings/rxbitrate", "fast");
        // Too large for a signed int, so it is not wrapped to -1 but replaced by the default,
        // which is also -1.
        ini.setValue("Settings/cardnum", "4294967295");  // an unsigned 32-bit -1
        // Overflows an int and reads back as the default 20.
        ini.setValue("Settings/txdelay", "99999999999");
        ini.setValue("Settings/syncword", 12345);  // not a codeword
        // Forty characters are expected to be cut to the first 31.
        ini.setValue("Window/FontName", QString(40, QLatin1Char('F')));
        ini.setValue("Window/FontItalic", 257);
    }
    doc->ReadSettings();
    const Settings& s = doc->Holders();
    EXPECT_EQ(s.decoder.rxbitrate, 3);
    EXPECT_EQ(s.hardware.cardnum, -1);
    EXPECT_EQ(s.encoder.txdelay, 20);
    EXPECT_EQ(s.hardware.syncword, 0x7CD215D8);
    EXPECT_EQ(s.document.font.name, std::string(31, 'F'));
    EXPECT_EQ(s.document.font.italic, 1);
    // This key was never written, so the default comes from absence, not from a parse failure.
    EXPECT_EQ(s.options.tcpipport, 8000) << "missing";
}

TEST_F(DocTest, AFilterWithUnquotedCommasReadsBackWhole) {
    {
        QFile f(QString::fromStdString(IniPath()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f).absolutePath()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written by hand because QSettings itself would quote the value; read unquoted, an INI
        // comma splits the value into a list, which the reader must join back.
        f.write("[Settings]\nfilter=1234567,abc\n");
    }
    doc->ReadSettings();
    EXPECT_EQ(doc->Holders().filter.filter, "1234567,abc");
}

TEST_F(DocTest, SyncWordTextCheck) {
    struct Case {
        const char* text;
        bool accepted;
        uint32_t value;
    } cases[] = {
        {"0x7CD215D8", true, 0x7CD215D8},
        {"0X7cd215d8", true, 0x7CD215D8},
        {"2094142936", true, 0x7CD215D8},
        {"7CD215D8", false, 0},
        {"0x7CD215D9", false, 0},
        {"12", false, 0},
        {"0x0", false, 0},
        {"0x17CD215D8", false, 0},  // 33 bits, whose low 32 are the default
        {"6389110232", false, 0},   // the same in decimal
        {"-2200824360", false, 0},  // below 32 bits, whose low 32 are the default too
        {"000", false, 0},
        {"nonsense", false, 0},
    };
    // A valid codeword other than the default, set before each case, so a refused text visibly
    // leaves it in force instead of falling back to the default.
    const uint32_t other = EncodeCodeword(0x12345);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int messages = 0;
        const auto connection =
            QObject::connect(doc.get(), &CTamsaDoc::messageRequested, [&](int id) {
                EXPECT_EQ(id, kStrInvalidSyncWord);
                ++messages;
            });
        doc->Holders().hardware.syncword = static_cast<int>(other);
        doc->Holders().hardware.syncwordText = c.text;
        doc->SaveSettings();
        QObject::disconnect(connection);
        // Each refusal must leave the previous sync word in force and rewrite the text from it,
        // e.g. "0X7cd215d8" is accepted and comes back as "0x7CD215D8".
        const uint32_t inForce = c.accepted ? c.value : other;
        EXPECT_EQ(static_cast<uint32_t>(doc->Holders().hardware.syncword), inForce);
        EXPECT_EQ(doc->Holders().hardware.syncwordText, SyncWordText(static_cast<int>(inForce)));
        // Exactly one kStrInvalidSyncWord message per refused text, none per accepted one.
        EXPECT_EQ(messages, c.accepted ? 0 : 1);
        EXPECT_EQ(doc->Engine().syncword, inForce);
    }
}

// A stored sync word that is no codeword: 33469, the default decodes, and the stored value
// stays in the store through every save until a different valid one is saved.
TEST_F(DocTest, AStoredInvalidSyncWordIsReportedAndKeptUntilAValidOneIsSaved) {
    // Each stored value, even the default written in hex, is expected to be reported as invalid
    // when read.
    for (const char* stored : {"2094142937", "0x7CD215D8", "0"}) {
        SCOPED_TRACE(stored);
        {
            QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Settings/syncword"), QString::fromLatin1(stored));
        }
        std::vector<int> messages;
        const auto connection = QObject::connect(doc.get(), &CTamsaDoc::messageRequested,
                                                 [&](int id) { messages.push_back(id); });
        doc->LoadSettings();  // reads, then saves every value
        doc->SaveSettings();
        QObject::disconnect(connection);
        // Only one report across the load, its own save and the extra save.
        EXPECT_EQ(messages, std::vector<int>{kStrInvalidSyncWord});
        EXPECT_EQ(doc->Engine().syncword, kDefaultSyncWord);
        EXPECT_EQ(doc->Holders().hardware.syncwordText, "0x7CD215D8");
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        // The raw stored text must survive both saves unchanged.
        EXPECT_EQ(ini.value(QStringLiteral("Settings/syncword")).toString().toStdString(), stored);
    }
    const uint32_t other = EncodeCodeword(0x12345);
    doc->Holders().hardware.syncwordText = SyncWordText(static_cast<int>(other));
    ASSERT_TRUE(doc->SaveSettings());
    QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
    // The codeword is compared as a signed 32-bit number, the form expected in the file.
    EXPECT_EQ(ini.value(QStringLiteral("Settings/syncword")).toLongLong(),
              static_cast<int32_t>(other));
}

TEST_F(DocTest, ApplySettingsSetsTheEngine) {
    Settings& s = doc->Holders();
    CEngine& e = doc->Engine();
    // Quality and peak level are seeded with other values to show that applying settings resets
    // them to -30 and 0.
    e.Decoder(0, 1).quality = 12;
    e.peakLevel[1] = 999;
    s.hardware.firflt = 0;
    s.hardware.errcor = 1;
    s.decoder.rxbitrate = 2;
    s.type = 1;
    s.decoder.fct2 = 4;
    ASSERT_TRUE(doc->ApplySettings());
    EXPECT_EQ(e.firEnabled, 0);
    EXPECT_EQ(e.correctionLimit, 2);
    // rxbitrate selects the rate mask: 2 gives 1 and 0 gives 4 below, while the default 3 gives 7,
    // as a later test expects.
    EXPECT_EQ(e.rateMask, 1);
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.fct[2], 4);
    EXPECT_EQ(e.demod, 1) << "the enhanced demodulator is the default";
    EXPECT_EQ(e.Decoder(0, 1).quality, -30);
    EXPECT_EQ(e.peakLevel[1], 0);
    s.hardware.errcor = 0;
    s.decoder.rxbitrate = 0;
    s.decoder.demod = 0;
    doc->ApplySettings();
    EXPECT_EQ(e.demod, 0);
    EXPECT_EQ(e.correctionLimit, 0);
    EXPECT_EQ(e.rateMask, 4);
    // Going through 1 first makes the check below see 7 turn the demodulator from 1 to 0, not a
    // leftover 0.
    s.decoder.demod = 1;
    doc->ApplySettings();
    s.decoder.demod = 7;  // a stored value from elsewhere: the classic demodulator
    doc->ApplySettings();
    EXPECT_EQ(e.demod, 0);
}

TEST_F(DocTest, ARefusedSerialPortWritesNothingUntilTheNextSave) {
    RecordEverything();
    doc->LoadSettings();
    // A byte snapshot of the file, so a refused save can be shown to write nothing at all.
    const std::string before = test::ReadAll(IniPath());
    doc->Holders().hardware.usecom = 1;
    doc->Holders().filter.filter = "changed";
    doc->Holders().decoder.rxbitrate = 1;
    serialOk = false;
    doc->GetHooks().openSerialPort = [this] {
        doc->Holders().hardware.usecom = 0;  // as the serial path does on refusal
        return serialOk;
    };
    // The refused save must also hold back the filter and rxbitrate changes made with it.
    EXPECT_FALSE(doc->SaveSettings());
    EXPECT_EQ(test::ReadAll(IniPath()), before);
    EXPECT_EQ(doc->Engine().rateMask, 7) << "rateMask keeps its value when refused";
    serialOk = true;
    // The next successful save writes usecom as the refusal left it, 0, together with the earlier
    // pending changes.
    EXPECT_TRUE(doc->SaveSettings());
    QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/usecom").toInt(), 0);
    EXPECT_EQ(ini.value("Settings/filter").toString(), "changed");
}

TEST_F(DocTest, FirstApplyRunsOnceAndCaptureFollowsUsesndcrd) {
    RecordEverything();
    doc->ApplySettings();
    doc->Holders().hardware.usesndcrd = 1;
    doc->ApplySettings();
    // firstApply runs only on the first call; capture is reopened on each call with the current
    // usesndcrd, and the serial port is opened each time.
    EXPECT_EQ(events, (std::vector<std::string>{"firstApply", "openCapture(off)", "openSerialPort",
                                                "openCapture(on)", "openSerialPort"}));
}

TEST_F(DocTest, ANonPersistentDocumentWritesNoUserFile) {
    doc->SetPersistent(false);
    // A missing translation table, a case that could otherwise make a default table file appear.
    doc->Holders().document.TransTbl = data.File("missing.tbl");
    doc->LoadSettings();
    doc->PrepareMonitor();
    doc->Aliases().Add({5, 0, "x", ""});
    // Shutting down is where a persistent document would write its files; none of the three may
    // appear.
    doc->ShutDown();
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    EXPECT_FALSE(std::filesystem::exists(data.File("Aliases.txt")));
    EXPECT_FALSE(std::filesystem::exists(data.File("default.tbl")));
}

}  // namespace
}  // namespace varlo

namespace varlo {
namespace {

using test::DocTest;

TEST_F(DocTest, ThePasswordIsStoredOnlyAsAHash) {
    doc->ReadSettings();
    doc->Holders().options.password = "s3cret pass";
    ASSERT_TRUE(doc->SaveSettings());
    QFile ini(QString::fromStdString(IniPath()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    EXPECT_FALSE(content.contains("s3cret")) << content.toStdString();
    const std::string stored = doc->Holders().options.password;
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(VerifyPassword(stored, "s3cret pass"));
    // A prefix of the password must not verify against the hash.
    EXPECT_FALSE(VerifyPassword(stored, "s3cret"));

    // An old plain-text value read from the store is hashed on the next save; a hash is kept.
    {
        QSettings raw(QString::fromStdString(IniPath()), QSettings::IniFormat);
        // Written straight into the store, past the hashing done by SaveSettings.
        raw.setValue("Settings/password", "older");
    }
    doc->ReadSettings();
    EXPECT_EQ(doc->Holders().options.password, "older");
    ASSERT_TRUE(doc->SaveSettings());
    const std::string rehashed = doc->Holders().options.password;
    EXPECT_TRUE(VerifyPassword(rehashed, "older"));
    // A second save must leave an existing hash as it is rather than hash it again.
    ASSERT_TRUE(doc->SaveSettings());
    EXPECT_EQ(doc->Holders().options.password, rehashed);
    // The empty password stays empty: it is no secret, and only a bare line end logs in.
    doc->Holders().options.password.clear();
    ASSERT_TRUE(doc->SaveSettings());
    QSettings check(QString::fromStdString(IniPath()), QSettings::IniFormat);
    EXPECT_EQ(check.value("Settings/password").toString(), QString());
}

}  // namespace
}  // namespace varlo

namespace varlo {
namespace {

using test::DocTest;

// The broker password has to be sent, so it is stored as typed; the file that holds it must
// be readable by its owner only, whether the save creates it or finds it with wider rights.
TEST_F(DocTest, TheSettingsFileWithTheBrokerPasswordIsPrivate) {
    // Both rounds must end with an owner-only file: one where the save creates it, one where it
    // finds it already readable by all.
    for (const bool preexisting : {false, true}) {
        SCOPED_TRACE(preexisting ? "existing file readable by all" : "new file");
        std::filesystem::remove(IniPath());
        if (preexisting) {
            std::filesystem::create_directories(std::filesystem::path(IniPath()).parent_path());
            QFile f(QString::fromStdString(IniPath()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Settings]\nrxbitrate=2\n");
            f.close();
            // 0644 gives group and others read access, which the save must take away.
            std::filesystem::permissions(IniPath(), std::filesystem::perms(0644));
        }
        doc->ReadSettings();
        doc->Holders().mqtt.user = "station1";
        doc->Holders().mqtt.password = "br0ker pass";
        ASSERT_TRUE(doc->SaveSettings());
        const auto perms = std::filesystem::status(IniPath()).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
        EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);

        CTamsaDoc other(nullptr, QString::fromStdString(data.Path()));
        other.ReadSettings();
        EXPECT_EQ(other.Holders().mqtt.password, "br0ker pass");
        EXPECT_EQ(other.Holders().mqtt.user, "station1");
        if (preexisting) {
            // The value already in the file survives the save, so the existing file was updated in
            // place rather than replaced by defaults.
            EXPECT_EQ(other.Holders().decoder.rxbitrate, 2);
        }
    }
}

}  // namespace
}  // namespace varlo
