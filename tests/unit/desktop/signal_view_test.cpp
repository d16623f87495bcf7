// The signal view under the offscreen platform: the eye folded at a known bit clock, the
// history's binning, the panel fed by a real engine (table, diagnosis in English and German,
// scope and eyes), its frames stopping when hidden or minimised, its remembered state, the
// status bar's input pane and the level bar's clipping mark.
#include "signal_view.h"

#include <QPalette>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <memory>
#include <random>

#include "call_audio.h"
#include "command_table.h"
#include "engine.h"
#include "eye_view.h"
#include "frame_fixture.h"
#include "health_table.h"
#include "history_view.h"
#include "input_text.h"
#include "main_frame.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "scope_view.h"
#include "settings_store.h"
#include "signal_history.h"

using namespace varlo;

namespace {

// Three calls at `rate` with silence between them, then a second of preamble, so the newest
// half second is signal. As a transmitter sends them: binary 0 the positive level.
std::vector<int16_t> CallSignal(uint32_t rate) {
    test::CallAudio a;
    a.level = 0.4;
    a.noise = 0.01;
    a.invert = true;
    std::vector<int16_t> pcm =
        test::RenderCallAudio({{rate, 1234567, 3, 2, "Signal view one"},
                               {rate, 4711, 0, 1, "0815 4711"},
                               {rate, 99999, 3, 2, "Signal view three, somewhat longer"}},
                              a, 3);
    BasebandOptions o;
    o.bitRate = rate;
    o.level = a.level;
    o.invert = true;
    std::vector<uint8_t> preamble(rate);
    for (size_t i = 0; i < preamble.size(); ++i)
        preamble[i] = static_cast<uint8_t>(i % 2);
    std::vector<float> tail;
    RenderBaseband(preamble, o, tail);
    const std::vector<int16_t> end = test::ToPcm16(tail);
    pcm.insert(pcm.end(), end.begin(), end.end());
    return pcm;
}

void Feed(CEngine& engine, const std::vector<int16_t>& pcm) {
    for (size_t i = 0; i < pcm.size(); i += 1024)
        engine.DemodulateSamples(pcm.data() + i, std::min<size_t>(1024, pcm.size() - i));
}

DiagnosisSettings Standard() {
    return DiagnosisSettings{7, false, SourceKind::kSoundCard};
}

}  // namespace

class SignalViewTest : public test::FrameFixture {
    Q_OBJECT

  private slots:
    void init() { SetUpFrame(); }
    void cleanup() { TearDownFrame(); }

    // NRZ bits at 1200 bit/s with known middles: folded at those middles, every trace holds
    // its own bit's value around x = 0; folded at a clock 4 % off, many do not.
    void eyeFoldsAtTheBitClock() {
        const double perBit = 11025.0 / 1200;
        std::mt19937 rng(5);
        std::vector<int> bits(300);
        for (int& b : bits)
            b = static_cast<int>(rng() & 1u);
        const double t0 = 20.3;
        std::vector<int16_t> samples(static_cast<size_t>(t0 + perBit * 301));
        for (size_t k = 0; k < samples.size(); ++k) {
            const long bit = std::lround((static_cast<double>(k) - t0) / perBit);
            samples[k] = bit >= 0 && bit < 300 && bits[static_cast<size_t>(bit)] ? 1000 : -1000;
        }
        for (const double clock : {1.0, 1.04}) {
            std::vector<double> times;
            for (int b = 0; b < 300; ++b)
                times.push_back(t0 + b * perBit * clock);
            std::vector<QPointF> points(20000);
            std::vector<int> lengths(400);
            const size_t traces =
                FoldEye(samples.data(), 0, samples.size(), times.data(), times.size(), perBit,
                        points.data(), points.size(), lengths.data(), lengths.size());
            size_t at = 0, wrong = 0, traced = 0;
            for (size_t t = 0; t < traces; ++t) {
                // Every bit's window lies inside the samples: trace t is bit t.
                const size_t bit = t;
                for (int i = 0; i < lengths[t]; ++i, ++at) {
                    const QPointF& p = points[at];
                    QVERIFY(p.x() >= -1.0 && p.x() <= 1.0);
                    if (std::abs(p.x()) < 0.35 && bit < bits.size()) {
                        ++traced;
                        wrong += (p.y() > 0) != (bits[bit] != 0) ? 1 : 0;
                    }
                }
            }
            if (clock == 1.0) {
                QCOMPARE(traces, size_t{300});
                QVERIFY(traced > 1000);
                QCOMPARE(wrong, size_t{0});
            } else {
                QVERIFY(wrong * 5 > traced);
            }
        }
    }

    // One snapshot a second: levels per ten seconds, calls per minute, a dot per reception
    // with calls, the last minute's span, and what is older than an hour dropped.
    void historyBinsTheLastHour() {
        auto history = std::make_unique<SignalHistory>();
        HealthSnapshot s;
        s.enabled = true;
        RateHealth& r = s.rate[0][1];
        auto feed = [&](int64_t second, double meanSquare, uint64_t newCalls) {
            s.level[0].samples += 11025;
            s.level[0].sumSquares += 11025 * meanSquare;
            s.level[0].peakDbfs = static_cast<float>(10 * std::log10(meanSquare) + 3);
            r.calls += newCalls;
            if (newCalls != 0) {
                r.hasCallSnr = true;
                r.callSnrDb = 18;
            }
            history->Feed(s, second);
        };
        for (int64_t t = 0; t < 130; ++t)
            feed(t, t < 10 ? 0.01 : 0.0001, t == 5 ? 2 : t == 65 ? 1 : 0);
        QVERIFY(history->Level(0, 5) != nullptr);
        QCOMPARE(qRound(history->Level(0, 5)->RmsDbfs()), -20);
        QCOMPARE(qRound(history->Level(0, 15)->RmsDbfs()), -40);
        QVERIFY(history->Level(1, 15) == nullptr);
        QCOMPARE(history->CallsInMinute(30), int64_t{2});
        QCOMPARE(history->CallsInMinute(70), int64_t{1});
        QCOMPARE(history->CallsInMinute(125), int64_t{0});
        QCOMPARE(history->CallsInMinute(200), int64_t{-1});
        int dots = 0;
        for (const auto& p : history->SnrPoints())
            dots += p.second >= 0 ? 1 : 0;
        QCOMPARE(dots, 2);
        // The span: the last minute holds none of the calls.
        QCOMPARE(history->Span().rate[0][1].calls, uint64_t{0});
        CHistoryView view(*history);
        view.resize(600, 240);
        view.Refresh();
        QCOMPARE(view.CallBars(), 2);
        QCOMPARE(view.LevelPoints(0), 13);
        QCOMPARE(view.SnrDots(), 2);
        // A level point sits at its bin's middle, in minutes before now (second 129).
        QCOMPARE(view.LevelPoint(0, 0).x(), (5 - 129) / 60.0);
        QCOMPARE(view.LevelPoint(0, 0).y(), -20.0);
        QVERIFY(!view.grab().isNull());
        // An hour later the first minute's bins and dots are gone, the second minute's not.
        for (int64_t t = 3600; t < 3610; ++t)
            feed(t, 0.0001, 0);
        QCOMPARE(history->CallsInMinute(5), int64_t{-1});
        QVERIFY(history->Level(0, 5) == nullptr);
        view.Refresh();
        QCOMPARE(view.SnrDots(), 1);
        QCOMPARE(view.CallBars(), 1);
    }

    // The table shows a snapshot's figures; a cell's text changes with its value only.
    void tableShowsTheFigures() {
        CHealthTable table;
        HealthSnapshot s;
        s.enabled = true;
        s.channels = 2;
        s.level[1].rmsDbfs = -23.4f;
        s.level[1].peakDbfs = -6.2f;
        s.level[1].clipped = 12;
        RateHealth& h = s.rate[1][2];
        h.state = DecoderState::kReceiving;
        h.polarity = 1;
        h.hasCallSnr = true;
        h.callSnrDb = 17.25f;
        h.hasClock = true;
        h.clockPpm = -42.4f;
        h.calls = 3;
        h.rejected = 2;
        s.rate[0][2].hasClock = true;
        s.rate[0][2].clockPpm = -0.3f;  // shown as 0, without a sign
        table.SetSnapshot(s);
        QCOMPARE(table.Rows(), 6);
        const struct {
            int row, column;
            const char* text;
        } cells[] = {{0, 0, "left"},     {3, 0, "right"}, {5, 1, "2400"},      {5, 2, "receiving"},
                     {5, 3, "inverted"}, {5, 4, "17.2"},  {5, 5, ""},          {5, 6, "-42"},
                     {5, 8, "3"},        {5, 10, "2"},    {3, 11, "-23 / -6"}, {3, 12, "12"},
                     {4, 11, ""},        {0, 2, "off"},   {2, 6, "0"}};
        for (const auto& c : cells)
            QCOMPARE(table.Cell(c.row, c.column), QString::fromUtf8(c.text));
        QVERIFY(table.sizeHint().width() > 400);
        QVERIFY(!table.grab().isNull());
    }

    // An SDR receiver's channels: three rows each under the channel's label (its number
    // without one), no level; the source column widens for a long label and narrows again
    // when the sound card is shown once more.
    void tableShowsSdrChannelsUnderTheirLabels() {
        CHealthTable table;
        HealthSnapshot sound;
        sound.enabled = true;
        sound.channels = 1;
        table.SetSnapshot(sound);
        const int narrow = table.sizeHint().width();
        std::vector<HealthSnapshot> channels(3);
        for (HealthSnapshot& c : channels)
            c.enabled = true;
        channels[1].rate[0][1].state = DecoderState::kReceiving;
        channels[1].rate[0][1].calls = 4;
        channels[1].rate[0][1].polarity = 0;
        const std::vector<std::string> labels = {"439.9875", "Fire brigade, county north"};
        table.SetChannels(channels, labels);
        QCOMPARE(table.Rows(), 9);
        const struct {
            int row, column;
            const char* text;
        } cells[] = {{0, 0, "439.9875"}, {1, 0, ""},     {3, 0, "Fire brigade, county north"},
                     {6, 0, "3"},        {4, 1, "1200"}, {4, 2, "receiving"},
                     {4, 3, "as sent"},  {4, 8, "4"},    {3, 11, ""},
                     {3, 12, ""},        {0, 7, "0"}};
        for (const auto& c : cells)
            QCOMPARE(table.Cell(c.row, c.column), QString::fromUtf8(c.text));
        QVERIFY(table.sizeHint().width() > narrow);
        QVERIFY(table.sizeHint().height() > 9 * QFontMetrics(table.font()).height());
        table.SetSnapshot(sound);
        QCOMPARE(table.Rows(), 3);
        QCOMPARE(table.Cell(0, 0), QString("mono"));
        QCOMPARE(table.sizeHint().width(), narrow);
    }

    // The panel on a real engine that decodes calls: table, diagnosis, scope and eyes, in
    // both languages.
    void panelShowsWhatTheEngineHears_data() {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<QString>("state");
        QTest::newRow("en") << false << "Calls decoded at 1200 bit/s, "
                            << "preamble";
        QTest::newRow("de") << true << "Rufe mit 1200 Bit/s dekodiert, "
                            << "Präambel";
    }
    void panelShowsWhatTheEngineHears() {
        QFETCH(bool, german);
        QFETCH(QString, diagnosis);
        res::SetLanguage(german ? res::Language::kGerman : res::Language::kEnglish);
        auto sink = std::make_unique<test::Collector>();
        auto engine = std::make_unique<CEngine>(sink.get());
        engine->firEnabled = 1;
        CSignalView view(*engine, [] { return Standard(); });
        view.resize(1200, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.Running());
        QVERIFY(engine->Tap() == &view.Tap());
        Feed(*engine, CallSignal(1200));
        view.Frame(true);
        QCOMPARE(sink->records.size(), size_t{3});
        QVERIFY2(view.DiagnosisLine().startsWith(diagnosis), qPrintable(view.DiagnosisLine()));
        QCOMPARE(view.Table()->Cell(1, 8), QString("3"));
        QFETCH(QString, state);
        QCOMPARE(view.Table()->Cell(1, 2), state);
        QCOMPARE(view.Table()->Cell(0, 8), QString("0"));
        // The scope holds the newest 50 ms as they came in.
        QCOMPARE(view.Scope()->Shown(), CScopeView::kSamples);
        // The 1200 eye is open at the bit middle: around x = 0 the traces stand well away
        // from the centre line.
        const size_t traces = view.Eyes()->Traces(1);
        QVERIFY(traces > 100);
        const QPointF* p = view.Eyes()->Points(1);
        size_t near = 0, open = 0;
        for (size_t i = 0; i < traces * 18; ++i) {
            if (std::abs(p[i].x()) < 0.2) {
                ++near;
                open += std::abs(p[i].y()) > 0.5 * 0.4 * 32767 ? 1 : 0;
            }
        }
        QVERIFY(near > 100);
        QVERIFY2(open * 100 > near * 95, qPrintable(QString("%1 of %2").arg(open).arg(near)));
        QVERIFY(view.Eyes()->Traces(0) > 0);
        QVERIFY(!view.grab().isNull());
    }

    // The scope and the eyes are drawn again only when the input moved on: a stopped input
    // (or a recording at its end) costs no painting.
    void plotsRestWhileTheInputStandsStill() {
        test::Collector sink;
        CEngine engine(&sink);
        CSignalView view(engine, [] { return Standard(); });
        view.resize(1200, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                paints += e->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } scope, eyes;
        view.Scope()->installEventFilter(&scope);
        view.Eyes()->installEventFilter(&eyes);
        const std::vector<int16_t> pcm = CallSignal(1200);
        const size_t half = pcm.size() / 2;
        for (int step = 0; step < 3; ++step) {
            // Steps 0 and 2 bring samples, step 1 none.
            if (step != 1)
                engine.DemodulateSamples(pcm.data() + (step == 0 ? 0 : half), half);
            const int before[2] = {scope.paints, eyes.paints};
            view.Frame(false);
            QApplication::processEvents();
            const int expected = step == 1 ? 0 : 1;
            QCOMPARE(scope.paints - before[0], expected);
            QCOMPARE(eyes.paints - before[1], expected);
        }
    }

    // No frames, no tap when the panel is hidden or its window minimised; decoding goes on.
    void panelRestsWhenHiddenOrMinimised() {
        frame->ActivateFirstTime();
        CSignalView* view = frame->SignalView();
        QVERIFY(!view->isVisibleTo(frame.get()));
        QVERIFY(!view->Running());
        QVERIFY(f->doc->Engine().Tap() == nullptr);
        commands->Send(res::kCmdSignalView);
        QVERIFY(view->isVisible());
        QVERIFY(view->Running());
        QVERIFY(f->doc->Engine().Tap() == &view->Tap());
        frame->showMinimized();
        QTRY_VERIFY(!view->Running());
        QVERIFY(f->doc->Engine().Tap() == nullptr);
        frame->showNormal();
        QTRY_VERIFY(view->Running());
        commands->Send(res::kCmdSignalView);
        QVERIFY(!view->Running());
        QVERIFY(f->doc->Engine().Tap() == nullptr);
        // The history goes on meanwhile, one snapshot a second.
        const int64_t before = view->History().LastSecond();
        QTest::qWait(2200);
        QVERIFY(view->History().LastSecond() > before);
    }

    // Shown or hidden and where it is docked are kept with the other bars.
    void panelStateIsRemembered() {
        frame->ActivateFirstTime();
        commands->Send(res::kCmdSignalView);
        frame->addDockWidget(Qt::LeftDockWidgetArea, frame->SignalView());
        frame->SavePlacement();
        MakeFrame();
        frame->ActivateFirstTime();
        QVERIFY(frame->SignalView()->isVisibleTo(frame.get()));
        QCOMPARE(frame->dockWidgetArea(frame->SignalView()), Qt::LeftDockWidgetArea);
        QVERIFY(frame->SignalView()->Running());
        commands->Send(res::kCmdSignalView);
        frame->SavePlacement();
        MakeFrame();
        frame->ActivateFirstTime();
        QVERIFY(!frame->SignalView()->isVisibleTo(frame.get()));
        QVERIFY(!frame->SignalView()->Running());
    }

    // The input pane names the input, or that none is on; a click opens the inputs' page.
    void statusBarNamesTheInput() {
        const struct {
            bool sound, recording, two, serial, lost;
            const char* en;
            const char* de;
        } cases[] = {
            {false, false, false, false, false, "No receiver enabled",
             "Kein Empfänger eingeschaltet"},
            {true, false, false, false, false, "Sound card: USB Audio (one channel)",
             "Soundkarte: USB Audio (ein Kanal)"},
            {true, false, true, false, false, "Sound card: USB Audio (left and right)",
             "Soundkarte: USB Audio (links und rechts)"},
            {true, true, false, false, false, "Recording: calls.wav", "Aufnahme: calls.wav"},
            {false, false, false, true, false, "Serial receiver: /dev/ttyUSB0",
             "Serieller Empfänger: /dev/ttyUSB0"},
            {true, false, false, true, true,
             "Sound card: USB Audio (one channel); Serial port gone: waiting for it",
             "Soundkarte: USB Audio (ein Kanal); Serielle Schnittstelle weg: warte darauf"},
        };
        for (const auto& c : cases) {
            InputFacts facts;
            facts.soundCard = c.sound;
            facts.recording = c.recording;
            facts.deviceName = c.recording ? "calls.wav" : "USB Audio";
            facts.twoChannels = c.two;
            facts.serial = c.serial;
            facts.serialDevice = "/dev/ttyUSB0";
            facts.serialLost = c.lost;
            for (const bool german : {false, true}) {
                res::SetLanguage(german ? res::Language::kGerman : res::Language::kEnglish);
                QCOMPARE(InputText(facts), QString::fromUtf8(german ? c.de : c.en));
            }
        }
        res::SetLanguage(res::Language::kEnglish);
        QCOMPARE(SerialDeviceName("", 1), QString("/dev/ttyS0"));
        QCOMPARE(SerialDeviceName("/dev/ttyACM1", 3), QString("/dev/ttyACM1"));

        // In the window: the settings' receivers; a click sends the inputs' command.
        frame->ActivateFirstTime();
        CMyStatusBar* bar = frame->StatusBar();
        HardwareValues& hw = f->doc->Holders().hardware;
        hw.usecom = 1;
        hw.comdevice = "/dev/ttyUSB3";
        f->doc->ApplySettings();
        QVERIFY(bar->InputPane()->isVisibleTo(frame.get()));
        QVERIFY(bar->InputText().contains("/dev/ttyUSB3"));
        int opened = 0;
        commands->Set({res::kCmdInputSettings, [&opened] { ++opened; }, {}, {}, {}});
        QTest::mouseClick(bar->InputPane(), Qt::LeftButton);
        QTRY_COMPARE(opened, 1);
    }

    // The level bar turns red for a second after clipped samples, with a tool tip saying so.
    void levelBarShowsClipping() {
        frame->ActivateFirstTime();
        CEngine& engine = f->doc->Engine();
        std::vector<int16_t> quiet(1024, 1000), loud(1024, 1000);
        for (size_t i = 0; i < loud.size(); i += 7)
            loud[i] = 32767;
        const QColor normal = frame->LevelProgress(0)->palette().color(QPalette::Highlight);
        engine.DemodulateSamples(quiet.data(), quiet.size());
        emit f->doc->levelsChanged(1000, 0);
        QVERIFY(!frame->LevelClipping(0));
        engine.DemodulateSamples(loud.data(), loud.size());
        emit f->doc->levelsChanged(32767, 0);
        QVERIFY(frame->LevelClipping(0));
        QVERIFY(!frame->LevelClipping(1));
        QVERIFY(frame->LevelProgress(0)->palette().color(QPalette::Highlight) != normal);
        QCOMPARE(frame->LevelProgress(0)->toolTip(), QString("Clipping: lower the volume"));
        for (int tick = 0; tick < 10; ++tick) {
            engine.DemodulateSamples(quiet.data(), quiet.size());
            emit f->doc->levelsChanged(1000, 0);
        }
        QVERIFY(!frame->LevelClipping(0));
        QCOMPARE(frame->LevelProgress(0)->palette().color(QPalette::Highlight), normal);
    }
};

QTEST_MAIN(SignalViewTest)
#include "signal_view_test.moc"
