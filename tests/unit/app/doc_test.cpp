// The document runtime: start-up and shutdown order, PrepareMonitor's loads, the tick's
// autosave and serial poll, list files through the document, and decoded calls reaching the
// shown callback through the dispatch with their aliases.
#include <gtest/gtest.h>

#include <QObject>

#include "collector.h"
#include "doc_fixture.h"

namespace varlo {
namespace {

using test::DocTest;

TEST_F(DocTest, StartUpRunsInOrder) {
    RecordEverything();
    // The expected sequence below is compared whole, so a missing, extra or reordered event fails
    // the test.
    doc->SetHasMainWindow(true);
    {
        // The QSettings lives only inside this block; its destruction writes the values to the
        // file before StartUp reads them.
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        ini.setValue("Settings/enabletcpip", 1);
        ini.setValue("Settings/filterfct", 1);
        ini.setValue("Settings/autoload", 1);
        ini.setValue("Settings/lastlistname", QString::fromStdString(data.File("last.kvx")));
    }
    // The settings are written (by the save at the end of the load) before the monitor is
    // prepared.
    doc->GetHooks().resetStatistics = [this] {
        events.push_back(std::filesystem::exists(IniPath()) &&
                                 test::ReadAll(IniPath()).find("tcpipport") != std::string::npos
                             ? "resetStatistics after write"
                             : "resetStatistics before write");
    };
    doc->StartUp();
    EXPECT_EQ(events,
              (std::vector<std::string>{"firstApply", "openCapture(off)", "openSerialPort",
                                        "resetStatistics after write", "command 57616",
                                        "startRemoteServer", "message 33465", "monitorRebuilt"}));
    // Stopped here, as after the other StartUp call in these tests.
    doc->StopTick();
}

// Two passes. The first has autoload and a list name but no main window. The second has a main
// window but an empty name. Neither may post command 57616.
TEST_F(DocTest, WithoutAMainWindowThereIsNoAutoloadAndNoReminder) {
    RecordEverything();
    doc->Holders().listManager.autoload = 1;
    doc->Holders().document.lastlistname = "/x.kvx";
    doc->Holders().filter.filterfct = 2;
    doc->PrepareMonitor();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "command 57616") == events.end());
    doc->SetHasMainWindow(true);
    doc->Holders().document.lastlistname.clear();
    // The events from the first pass are still in the list, so this search covers both passes.
    doc->PrepareMonitor();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "command 57616") == events.end());
}

TEST_F(DocTest, PrepareMonitorLoadsTheTablesAndResetsTheCounters) {
    test::WriteAll(data.File("mine.tbl"), "0x41\tX\r\n");
    test::WriteAll(data.File("Aliases.txt"), "1234567\t0\tFire\t\r\n");
    doc->Holders().document.TransTbl = data.File("mine.tbl");
    doc->Engine().receivedCount = 5;
    doc->Engine().incorrectCount = 6;
    doc->PrepareMonitor();
    EXPECT_EQ(doc->Engine().characterTable.Entry(0x41), "X");
    EXPECT_EQ(doc->Aliases().Lookup(1234567), "Fire");
    EXPECT_EQ(doc->Engine().receivedCount, 0u);
    EXPECT_EQ(doc->Engine().incorrectCount, 0u);
    // The named table loaded, so no default table is written beside it.
    EXPECT_FALSE(std::filesystem::exists(data.File("default.tbl")));
}

TEST_F(DocTest, AMissingTableKeepsTheBuiltInOneAndWritesItOut) {
    doc->Holders().document.TransTbl = data.File("missing.tbl");
    doc->PrepareMonitor();
    EXPECT_EQ(doc->Engine().characterTable, CharacterTable());
    ASSERT_TRUE(std::filesystem::exists(data.File("default.tbl")));
    CharacterTable back;
    // The entry is set to "?" first, so reading "A" back proves LoadFile took the value from the
    // written file and did not keep the one already there.
    back.SetEntry(0x41, "?");
    ASSERT_TRUE(back.LoadFile(data.File("default.tbl"), {}));
    EXPECT_EQ(back.Entry(0x41), "A");
}

TEST_F(DocTest, ShutDownRunsInOrderAndSavesTheAliasesLast) {
    // The sub directory does not exist yet; reading the file back below shows the save creates it.
    doc->SetAliasesPath(data.File("sub/Aliases.txt"));
    doc->PrepareMonitor();  // no file yet: a new one may be written
    // Recording starts after PrepareMonitor, so only ShutDown's events are compared.
    RecordEverything();
    doc->Aliases().Add({42, 0, "Answer", ""});
    // The expected plain "closeSerial" means no alias file exists yet when the serial port closes,
    // so the aliases are written after it.
    doc->GetHooks().closeSerial = [this] {
        events.push_back(std::filesystem::exists(data.File("sub/Aliases.txt"))
                             ? "closeSerial after save"
                             : "closeSerial");
    };
    doc->ShutDown();
    EXPECT_EQ(events, (std::vector<std::string>{"stopRemoteServer", "closeCapture",
                                                "freeCaptureBuffers", "closeSerial"}));
    EXPECT_EQ(test::ReadAll(data.File("sub/Aliases.txt")), "42\t0\tAnswer\t\r\n");
}

// With autosavenum 1, the tests below show a save is posted only once more than 60 s have passed
// since the reference time. For example, after the save at start + 70, start + 130 is exactly 60 s
// later and posts nothing, while start + 131 posts.
TEST_F(DocTest, AutosaveIsPostedAfterTheIntervalWithANameAndAMainWindow) {
    RecordEverything();
    doc->SetHasMainWindow(true);
    ListManagerValues& lm = doc->Holders().listManager;
    lm.autosave = 1;
    lm.autosavenum = 1;
    const int64_t start = now;
    now = start + 70;
    doc->Tick();
    EXPECT_TRUE(events.empty()) << "no list name yet: the reference time stays";
    doc->Holders().document.lastlistname = "/l.kvx";
    // The earlier tick without a name left the reference at start, so 70 s have passed and the
    // save is posted.
    doc->Tick();
    EXPECT_EQ(events, (std::vector<std::string>{"command 57603"}));
    now = start + 130;
    doc->Tick();
    EXPECT_EQ(events.size(), 1u) << "60 s after the save is not more than 60 s";
    now = start + 131;
    doc->Tick();
    EXPECT_EQ(events.size(), 2u);
    // Without a main window nothing is posted, even though 169 s have passed since the last save.
    doc->SetHasMainWindow(false);
    now = start + 300;
    doc->Tick();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(DocTest, TheTickPollsTheSerialReceiverOnlyWhileItIsOn) {
    RecordEverything();
    int left = -1;
    // The first argument of levelsChanged carries peakLevel[0]; it is emitted whether or not the
    // serial receiver is on.
    QObject::connect(doc.get(), &CTamsaDoc::levelsChanged, [&](int l, int) { left = l; });
    doc->Engine().peakLevel[0] = 1234;
    doc->Tick();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(left, 1234);
    // usecom 1 switches the serial receiver on, and the next tick polls it.
    doc->Holders().hardware.usecom = 1;
    doc->Tick();
    EXPECT_EQ(events, (std::vector<std::string>{"pollSerial"}));
}

// Keeps what the shown callback received, so the calls can be checked after dispatch.
struct Shown {
    uint64_t position;
    uint32_t address;
    std::string alias;
};

TEST_F(DocTest, OpenDispatchesTheFileAndSaveWritesItAtomically) {
    std::vector<Shown> shown;
    doc->SetShownCallback([&](uint64_t p, const CMsg& m, const std::string& a) {
        shown.push_back({p, m.address, a});
    });
    doc->Aliases().Add({2, 0, "Two", ""});
    doc->Holders().filter.filterfct = 2;
    doc->Holders().filter.filter = "drop";
    // The third line carries 9 in its fourth field and is refused. The fourth line contains
    // "drop", so filter function 2 loads it but does not show it.
    test::WriteAll(data.File("in.kvx"),
                   "0\t1\t13\t1\t1\t0\t2\tkeep\r\n"
                   "1\t2\t13\t1\t2\t0\t2\tkeep too\r\n"
                   "2\t3\t13\t9\t3\t0\t2\tbad rate\r\n"
                   "3\t4\t13\t1\t4\t0\t2\tdrop me\r\n");
    std::vector<uint64_t> wrong;
    const ListLoadResult r =
        doc->OpenDocument(data.File("in.kvx"), false, [&](uint64_t line, ListLineError) {
            wrong.push_back(line);
            return true;
        });
    EXPECT_EQ(r.loaded, 3u);
    // The refused line is the third of the file, so the reported line numbers start at 1.
    EXPECT_EQ(wrong, (std::vector<uint64_t>{3}));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].address, 2u);
    EXPECT_EQ(shown[1].alias, "Two");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->Holders().document.lastlistname, data.File("in.kvx"));

    // Appending keeps the records there; without appending they go.
    doc->OpenDocument(data.File("in.kvx"), true);
    // Appending adds three more records to the three present. The monitor gains the two shown ones
    // again, for four.
    EXPECT_EQ(doc->MessageList().Count(), 6u);
    EXPECT_EQ(doc->Monitor().Entries().Count(), 4u);
    doc->OpenDocument(data.File("in.kvx"), false);
    EXPECT_EQ(doc->MessageList().Count(), 3u);

    CMsg extra;
    extra.address = 7;
    doc->AddMessage(extra);
    EXPECT_TRUE(doc->IsModified());
    // The list holds the three loaded records plus the added one, so four CRLF-ended lines are
    // expected, the first matching the input byte for byte.
    ASSERT_TRUE(doc->SaveDocument(data.File("out.kvx")).ok);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->PathName(), data.File("out.kvx"));
    const std::string saved = test::ReadAll(data.File("out.kvx"));
    EXPECT_EQ(saved.substr(0, saved.find("\r\n")), "0\t1\t13\t1\t1\t0\t2\tkeep");
    size_t lines = 0;
    // Each step moves past the two bytes of a CRLF, so every line end is counted once.
    for (size_t p = saved.find("\r\n"); p != std::string::npos; p = saved.find("\r\n", p + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 4u);
}

TEST_F(DocTest, AFileThatCannotBeOpenedLeavesTheListAlone) {
    CMsg m;
    m.address = 1;
    doc->AddMessage(m);
    const ListLoadResult r = doc->OpenDocument(data.File("none.kvx"), false);
    EXPECT_EQ(r.status, ListLoadResult::kCannotOpen);
    EXPECT_EQ(doc->MessageList().Count(), 1u);
}

TEST_F(DocTest, TheCounterTextFollowsEveryPass) {
    QString text;
    QObject::connect(doc.get(), &CTamsaDoc::messageCountChanged,
                     [&](const QString& t, int, qint64) { text = t; });
    // Filter function 1 with "yes" shows two of the three records; the text shows that as 2/3.
    doc->Holders().filter.filterfct = 1;
    doc->Holders().filter.filter = "yes";
    for (const char* t : {"yes", "no", "yes"}) {
        CMsg m;
        m.text = t;
        doc->AddMessage(m);
    }
    doc->UpdateAllViews();
    EXPECT_EQ(text, "Messages:  2/3");
    // Dispatching again must not change the count.
    doc->OnCommand(kIdDispatchNewMessages);
    EXPECT_EQ(text, "Messages:  2/3");
}

// Calls rendered as receiver audio go through the document's engine, the list and the
// dispatch, and come out at the shown callback in order, filtered and with their aliases.
TEST_F(DocTest, DecodedCallsReachTheShownCallbackWithTheirAliases) {
    using test::Call;
    const std::vector<Call> calls = {
        {1200, 1234567, 3, 2, "Fire at the mill"},
        {1200, 4711, 3, 2, "Routine test"},
        {512, 8888, 0, 1, "0815"},
    };
    // The audio starts with 2000 silent samples, has 3000 after each call and 20000 at the end, so
    // each call stands apart from its neighbours.
    std::vector<float> audio(2000, 0.0f);
    for (const Call& call : calls) {
        BasebandOptions o;
        o.bitRate = call.bitRate;
        o.level = 0.4;
        RenderBaseband(test::CallBits(call), o, audio);
        audio.insert(audio.end(), 3000, 0.0f);
    }
    audio.insert(audio.end(), 20000, 0.0f);
    const auto pcm = test::ToPcm16(audio);

    doc->SetPersistent(false);
    // The aliases are written before PrepareMonitor, which loads them along with the table.
    test::WriteAll(data.File("Aliases.txt"), "1234567\t0\tMill\t\r\n8888\t0\tDepot\t\r\n");
    doc->Holders().decoder.fct3 = 2;  // Alpha
    doc->Holders().decoder.fct0 = 1;  // Num
    doc->Holders().filter.filterfct = 2;
    // The expected results need this lower-case filter to hide "Routine test", so only the other
    // two calls reach the callback.
    doc->Holders().filter.filter = "routine";
    doc->Holders().document.TransTbl.clear();
    doc->ApplySettings();
    doc->PrepareMonitor();
    std::vector<Shown> shown;
    std::vector<std::string> texts;
    doc->SetShownCallback([&](uint64_t p, const CMsg& m, const std::string& a) {
        shown.push_back({p, m.address, a});
        // The last character group of a call is padded with blanks.
        texts.push_back(m.text.substr(0, m.text.find_last_not_of(' ') + 1));
    });
    doc->Engine().DemodulateSamples(pcm.data(), pcm.size());
    // Noise ends the last synchronisation.
    std::vector<int16_t> noise(20000);
    // Seed 1 keeps the noise the same on every run. Masking with 0x3FFF and subtracting 0x2000
    // keeps each sample within -8192 to 8191.
    uint32_t x = 1;
    for (int16_t& s : noise)
        s = static_cast<int16_t>(((x = x * 1103515245 + 12345) >> 16) & 0x3FFF) - 0x2000;
    doc->Engine().DemodulateSamples(noise.data(), noise.size());

    // All three calls are in the list, but the filtered one, at index 1, was never shown.
    ASSERT_EQ(doc->MessageList().Count(), 3u);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].address, 1234567u);
    EXPECT_EQ(shown[0].alias, "Mill");
    EXPECT_EQ(texts[0], "Fire at the mill");
    EXPECT_EQ(shown[1].address, 8888u);
    EXPECT_EQ(shown[1].alias, "Depot");
    EXPECT_EQ(texts[1], "0815");
    EXPECT_EQ(doc->MessageList()[1].shown, 0u);
}

}  // namespace
}  // namespace varlo

namespace varlo {
namespace {

using test::DocTest;

TEST_F(DocTest, AFilterFunctionOutside0To2NeedsNoReminder) {
    RecordEverything();
    doc->SetHasMainWindow(true);
    {
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        // Filter function 3 lies outside 0 to 2, so StartUp posts no reminder even though a filter
        // text is set.
        ini.setValue("Settings/filterfct", 3);
        ini.setValue("Settings/filter", "x");
    }
    doc->StartUp();
    doc->StopTick();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "message 33465") == events.end());
}

TEST_F(DocTest, StopAndUpdateCommandsReachTheMonitor) {
    // The first kIdStop holds the monitor, so the added record does not appear; the second lets it
    // catch up to one entry.
    doc->OnCommand(kIdStop);
    CMsg m;
    m.address = 1;
    doc->AddMessage(m);
    doc->UpdateAllViews();
    EXPECT_EQ(doc->Monitor().Entries().Count(), 0u);
    doc->OnCommand(kIdStop);
    EXPECT_EQ(doc->Monitor().Entries().Count(), 1u);
    doc->Monitor().Delete({0});
    // After the entry is deleted, kIdUpdate refills the monitor from the list.
    doc->OnCommand(kIdUpdate);
    EXPECT_EQ(doc->Monitor().Entries().Count(), 1u);
}

}  // namespace
}  // namespace varlo
