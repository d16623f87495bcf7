// The signal view with an SDR receiver as the input, offscreen, fed by the real SDR input
// replaying a recording of two channels in real time (calls on the second only): the scope
// and the eyes show the channel with the carrier under its label, the user's pick overrides
// that, hiding the panel stops the tap, and the history counts the receiver's calls.
// Screenshots of the panel in English and German. The receiver's channels added up for the
// history, and the channel chosen by itself.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>

#include "collector.h"
#include "demod_tap.h"
#include "engine.h"
#include "eye_view.h"
#include "health_table.h"
#include "history_view.h"
#include "iq_format.h"
#include "iq_scene.h"
#include "qt_texts.h"
#include "resource_texts.h"
#include "scope_view.h"
#include "sdr_diagnosis.h"
#include "sdr_health_merge.h"
#include "sdr_input.h"
#include "signal_view.h"

namespace varlo {
namespace {

constexpr double kRate = 250e3;
constexpr double kCenter = 440e6;

// Two channels; on the second ("Fire dept") a call at 2400 bit/s, then one at 1200 bit/s
// (about 16 s in all).
bool WriteScene(const std::string& path) {
    IqSceneOptions o;
    o.sampleRate = kRate;
    o.center = kCenter;
    o.noise = 0.002;
    o.gapSeconds = 0.6;
    const test::Call first{2400, 1234567, 3, 2, "SDR signal view, first call"};
    const test::Call second{1200, 4711, 3, 2, "and the second"};
    IqScene scene(o, {439.9875e6, 440.0625e6},
                  {{}, {{test::CallBits(first), 2400.0}, {test::CallBits(second), 1200.0}}});
    std::vector<std::complex<float>> samples(scene.Length());
    scene.Render(samples.data(), samples.size());
    std::vector<uint8_t> bytes(samples.size() * 2);
    ConvertFloatToIq(IqFormat::kCu8, samples.data(), samples.size(), bytes.data());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The share of the eye's points near the bit middle that sit at over half the deviation.
double OpenShare(const CEyeView& eyes, int slot) {
    const double half = IqSceneOptions{}.deviation / DemodTap::kFullScaleHz * 32767 / 2;
    const QPointF* p = eyes.Points(slot);
    size_t middle = 0, open = 0;
    for (size_t i = 0; i < eyes.PointCount(slot); ++i) {
        if (std::fabs(p[i].x()) < 0.1) {
            ++middle;
            open += std::fabs(p[i].y()) > half ? 1 : 0;
        }
    }
    return middle == 0 ? 0 : static_cast<double>(open) / static_cast<double>(middle);
}

}  // namespace

class SdrSignalViewTest : public QObject {
    Q_OBJECT

  private slots:
    void channelsAddUpAcrossRunsWithTheLatestCallsSnr() {
        auto snapshot = [](uint64_t calls1200, float snr, DecoderState state) {
            HealthSnapshot h;
            h.enabled = true;
            RateHealth& r = h.rate[0][1];
            r.calls = calls1200;
            r.codewords = 10 * calls1200;
            r.rejected = calls1200;
            r.state = state;
            r.hasCallSnr = calls1200 != 0;
            r.callSnrDb = snr;
            return h;
        };
        SdrHealthMerge merge;
        const RateHealth& t = merge.Totals().rate[0][1];
        merge.Merge({snapshot(1, 12, DecoderState::kSynchronised),
                     snapshot(0, 0, DecoderState::kSearching)},
                    1);
        QCOMPARE(t.calls, uint64_t(1));
        QCOMPARE(t.callSnrDb, 12.0f);
        QCOMPARE(t.state, DecoderState::kSynchronised);
        // The second channel's calls add on, and its Eb/N0 is the newest; the first's last
        // figure is not taken again.
        merge.Merge(
            {snapshot(1, 12, DecoderState::kSearching), snapshot(2, 20, DecoderState::kReceiving)},
            1);
        QCOMPARE(t.calls, uint64_t(3));
        QCOMPARE(t.codewords, uint64_t(30));
        QCOMPARE(t.rejected, uint64_t(3));
        QCOMPARE(t.callSnrDb, 20.0f);
        QCOMPARE(t.state, DecoderState::kReceiving);
        merge.Merge(
            {snapshot(1, 12, DecoderState::kSearching), snapshot(2, 20, DecoderState::kSearching)},
            1);
        QCOMPARE(t.calls, uint64_t(3));
        QCOMPARE(t.callSnrDb, 20.0f);
        // A reopened device's decoders count from zero: their calls still add on.
        merge.Merge(
            {snapshot(1, 9, DecoderState::kSearching), snapshot(0, 0, DecoderState::kSearching)},
            2);
        QCOMPARE(t.calls, uint64_t(4));
        QCOMPARE(t.callSnrDb, 9.0f);
        QCOMPARE(merge.Totals().channels, 1);
        QCOMPARE(merge.Totals().rate[1][1].calls, uint64_t(0));
    }

    void levelIsTheLoudestChannels() {
        auto snapshot = [](uint64_t samples, double sumSquares, uint64_t clipped, float rms) {
            HealthSnapshot h;
            h.enabled = true;
            h.level[0].samples = samples;
            h.level[0].sumSquares = sumSquares;
            h.level[0].clipped = clipped;
            h.level[0].rmsDbfs = rms;
            return h;
        };
        SdrHealthMerge merge;
        const LevelHealth& t = merge.Totals().level[0];
        merge.Merge({snapshot(1000, 0.001, 0, -60), snapshot(1000, 10, 5, -20)}, 1);
        QCOMPARE(t.samples, uint64_t(1000));
        QCOMPARE(t.sumSquares, 10.0);
        QCOMPARE(t.clipped, uint64_t(5));
        QCOMPARE(t.rmsDbfs, -20.0f);
        // Now the first channel is the louder in the step: its figures count, not the sum
        // of both, and the clipping the device counted for every channel once.
        merge.Merge({snapshot(3000, 200.001, 5, -10), snapshot(3000, 30, 5, -20)}, 1);
        QCOMPARE(t.samples, uint64_t(3000));
        QCOMPARE(t.sumSquares, 210.0);
        QCOMPARE(t.clipped, uint64_t(10));
        QCOMPARE(t.rmsDbfs, -10.0f);
    }

    void channelShownIsThePickOrTheOneWithACarrier() {
        const struct {
            int picked, current;
            std::vector<bool> carriers;
            int shown;
        } cases[] = {
            {-1, -1, {}, -1},                  // no channel
            {1, 0, {false, false}, 1},         // the pick, carrier or not
            {5, 0, {false, true}, 1},          // a pick out of range chooses by itself
            {-1, 0, {false, true}, 1},         // the one with a carrier
            {-1, 2, {true, false, true}, 2},   // ... the current one while it keeps it
            {-1, 1, {true, false, false}, 0},  // ... else the first with one
            {-1, 1, {false, false}, 1},        // none: the current one stays
            {-1, -1, {false, false}, 0},       // none and none yet: the first
            {-1, 4, {false, false}, 0},        // a current one out of range
        };
        for (const auto& c : cases) {
            QCOMPARE(PickSdrChannel(c.picked, c.current, c.carriers), c.shown);
        }
    }

    void showsTheTappedChannelAndCountsItsCalls_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("scopeTitle");
        QTest::newRow("en") << static_cast<int>(res::Language::kEnglish) << "Fire dept, last 50 ms";
        QTest::newRow("de") << static_cast<int>(res::Language::kGerman)
                            << "Fire dept, letzte 50 ms";
    }
    void showsTheTappedChannelAndCountsItsCalls() {
        QFETCH(int, language);
        QFETCH(QString, scopeTitle);
        res::SetLanguage(static_cast<res::Language>(language));
        QTemporaryDir dir;
        const std::string path = dir.filePath("scene.cu8").toStdString();
        QVERIFY(WriteScene(path));
        SdrValues v;
        v.ch[0].freq = "439.9875M";
        v.ch[1].freq = "440.0625M";
        v.ch[1].label = "Fire dept";
        SdrSetup setup;
        std::string error;
        QVERIFY2(MakeSdrSetup(v, setup, error, true), error.c_str());
        test::Collector calls;
        SdrInput input([](std::vector<CMsg>&&, uint32_t, uint32_t) {}, {});
        CEngine settings(nullptr);
        settings.rateMask = 6;  // 1200 and 2400
        IqFileOptions replay;
        replay.path = path;
        replay.rate = kRate;
        replay.center = kCenter;

        CEngine soundCard(nullptr);
        CSignalView view(soundCard, [] { return DiagnosisSettings{}; });
        SdrDiagnosis diagnosis;
        QElapsedTimer since;
        since.start();
        view.SetOtherInput([&](CSignalView::OtherInput& in) {
            SdrInput::Status status = input.GetStatus();
            DiagnosisSettings d;
            d.rateMask = settings.rateMask;
            in.diagnosis = diagnosis.Update(status, d, since.elapsed());
            in.channels = std::move(status.health);
            in.labels = std::move(status.labels);
            in.carriers = std::move(status.carriers);
            in.rateMask = settings.rateMask;
            in.run = status.run;
            return !in.diagnosis.isEmpty();
        });
        int tapCalls = 0;
        view.SetOtherSignal([&](int channel) {
            ++tapCalls;
            input.SetTapChannel(channel);
            return &input.Tap();
        });
        view.resize(1200, 440);
        view.show();
        QVERIFY(input.Start(setup, settings, &replay, error));

        // The carrier's channel is found and shown under its label, with open eyes.
        QTRY_COMPARE_WITH_TIMEOUT(view.TappedChannel(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(OpenShare(*view.Eyes(), 2) > 0.9, 10000);
        QVERIFY(view.ChannelPicker()->isVisible());
        QCOMPARE(view.ChannelPicker()->count(), 3);
        QCOMPARE(view.ChannelPicker()->itemText(2), QString("Fire dept"));
        QCOMPARE(view.Scope()->Title(), scopeTitle);
        QCOMPARE(view.Scope()->Shown(), CScopeView::kSamples);
        QVERIFY(view.Eyes()->Traces(1) > 0);          // 1200 runs too
        QCOMPARE(view.Eyes()->Traces(0), size_t(0));  // 512 is off
        QDir().mkpath(QStringLiteral(VARLO_SCREENSHOT_DIR));
        const QString lang = language == static_cast<int>(res::Language::kEnglish) ? "en" : "de";
        QVERIFY(view.grab().save(QStringLiteral(VARLO_SCREENSHOT_DIR) + "/signal-view-sdr-" + lang +
                                 ".png"));
        if (lang != "en") {  // the rest does not depend on the language
            input.Stop();
            return;
        }

        // The user's pick holds even without a carrier there; back to the choice by itself.
        view.ChannelPicker()->setCurrentIndex(1);
        QCOMPARE(view.TappedChannel(), 0);
        QVERIFY2(view.Scope()->Title().startsWith("439.9875, "), qPrintable(view.Scope()->Title()));
        view.ChannelPicker()->setCurrentIndex(0);
        QTRY_COMPARE_WITH_TIMEOUT(view.TappedChannel(), 1, 2000);

        // Hidden, the input stops writing the tap.
        view.hide();
        QCOMPARE(view.TappedChannel(), -1);
        QTest::qWait(300);  // the input's next block sees it
        const int64_t written = input.Tap().Written(0);
        QTest::qWait(300);
        QCOMPARE(input.Tap().Written(0), written);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(view.TappedChannel(), 1, 2000);

        // Both calls decoded, then counted in the history shown, with their Eb/N0.
        const SignalHistory& h = view.OtherHistory();
        QTRY_COMPARE_WITH_TIMEOUT(h.CallsInMinute(h.LastSecond()), int64_t(2), 40000);
        // The sound card's history heard nothing; the strips show the receiver's.
        QCOMPARE(view.History().CallsInMinute(view.History().LastSecond()), int64_t(0));
        QTRY_VERIFY_WITH_TIMEOUT(view.HistoryPlot()->CallBars() == 1, 2000);
        QCOMPARE(view.HistoryPlot()->CallBar(0).height(), 2.0);
        // The strips show the receiver's level and each call's Eb/N0.
        QTRY_COMPARE_WITH_TIMEOUT(view.HistoryPlot()->SnrDots(), 2, 2000);
        QVERIFY(view.HistoryPlot()->LevelPoints(0) > 0);
        // The table: each channel's level in its first row, the Eb/N0 of both calls in the
        // rows of the second channel's rates (1200 and 2400).
        const CHealthTable& table = *view.Table();
        QCOMPARE(table.Rows(), 6);
        for (const int row : {0, 3}) {
            QVERIFY2(table.Cell(row, 11).contains(" / "), qPrintable(table.Cell(row, 11)));
            QCOMPARE(table.Cell(row, 12), QString("0"));
        }
        // The table refreshes on its own timer, a little after the history.
        for (const int row : {4, 5})
            QTRY_VERIFY2_WITH_TIMEOUT(table.Cell(row, 4).toDouble() > 20,
                                      qPrintable(table.Cell(row, 4)), 2000);
        QCOMPARE(table.Cell(1, 4), QString());
        input.Stop();
        QVERIFY(tapCalls >= 3);
    }
};

}  // namespace varlo

QTEST_MAIN(varlo::SdrSignalViewTest)
#include "sdr_signal_view_test.moc"
