// The spectrum and waterfall view under the offscreen platform: the frequency a click asks
// for, the offset texts, the markers and their labels, the colour scale at any input level,
// a waterfall image that is reused, and a screenshot of a band rendered through the tap.
#include "band_view.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <random>
#include <vector>

#include "band_tap.h"
#include "iq_scene.h"

using namespace varlo;

namespace {

struct Signal {
    double hz;
    double deviation;  // 0: a bare carrier, else FSK with a lobe either side
};

// A tap's line over center +/- rate/2: noise at `floorDb` (+/- 2 dB) and each signal's
// lobes 30 dB above it, 1.2 kHz wide.
std::vector<float> Band(size_t bins, double center, double rate, double floorDb,
                        const std::vector<Signal>& carriers) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wobble(-2, 2);
    std::vector<float> db(bins);
    for (size_t i = 0; i < bins; ++i) {
        const double hz = center + (static_cast<double>(i) - static_cast<double>(bins / 2)) * rate /
                                       static_cast<double>(bins);
        double power = std::pow(10.0, (floorDb + wobble(rng)) / 10);
        for (const Signal& s : carriers) {
            for (const double lobe : {s.hz - s.deviation, s.hz + s.deviation}) {
                const double d = (hz - lobe) / 1200;
                power += std::pow(10.0, (floorDb + 30) / 10) * std::exp(-d * d / 2) *
                         (s.deviation == 0 ? 0.5 : 1.0);
            }
        }
        db[i] = static_cast<float>(10 * std::log10(power));
    }
    return db;
}

}  // namespace

class BandViewTest : public QObject {
    Q_OBJECT

  private slots:
    void snapsToTheSignalNearTheClick_data() {
        QTest::addColumn<double>("center");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("bins");
        QTest::addColumn<double>("signalHz");  // 0: none
        QTest::addColumn<double>("deviation");
        QTest::addColumn<double>("clickHz");
        QTest::addColumn<double>("expected");
        QTest::newRow("on the upper tone")
            << 440e6 << 2.4e6 << 1024 << 440.0125e6 << 4500.0 << 440.0170e6 << 440.0125e6;
        QTest::newRow("on the lower tone")
            << 440e6 << 2.4e6 << 1024 << 440.0125e6 << 4500.0 << 440.0080e6 << 440.0125e6;
        QTest::newRow("between the tones")
            << 440e6 << 2.4e6 << 1024 << 440.0125e6 << 4500.0 << 440.0110e6 << 440.0125e6;
        QTest::newRow("beside the lower tone")
            << 440e6 << 2.4e6 << 1024 << 440.0125e6 << 4500.0 << 440.0050e6 << 440.0125e6;
        QTest::newRow("fine bins")
            << 161e6 << 1.024e6 << 2048 << 161.0875e6 << 4000.0 << 161.0930e6 << 161.0875e6;
        QTest::newRow("no signal: rounded")
            << 440e6 << 2.4e6 << 1024 << 0.0 << 0.0 << 440.0161e6 << 440.0150e6;
        QTest::newRow("signal out of reach")
            << 440e6 << 2.4e6 << 1024 << 440.0500e6 << 4500.0 << 440.0161e6 << 440.0150e6;
        QTest::newRow("carrier at the lower edge")
            << 440e6 << 2.4e6 << 1024 << 438.8050e6 << 0.0 << 438.8010e6 << 438.8050e6;
        QTest::newRow("carrier at the upper edge")
            << 440e6 << 2.4e6 << 1024 << 441.1950e6 << 0.0 << 441.1985e6 << 441.1950e6;
        QTest::newRow("past the upper edge")
            << 440e6 << 2.4e6 << 1024 << 0.0 << 0.0 << 441.2030e6 << 441.2025e6;
    }
    void snapsToTheSignalNearTheClick() {
        QFETCH(double, center);
        QFETCH(double, rate);
        QFETCH(int, bins);
        QFETCH(double, signalHz);
        QFETCH(double, deviation);
        QFETCH(double, clickHz);
        QFETCH(double, expected);
        std::vector<Signal> carriers;
        if (signalHz != 0)
            carriers.push_back({signalHz, deviation});
        const std::vector<float> db = Band(static_cast<size_t>(bins), center, rate, -90, carriers);
        QCOMPARE(SnapClickFrequency(db.data(), db.size(), center, rate, clickHz), expected);
    }
    void snapsWithoutALine() {
        QCOMPARE(SnapClickFrequency(nullptr, 0, 440e6, 2.4e6, 440.0161e6), 440.0150e6);
    }

    void formatsOffsets_data() {
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("text");
        QTest::newRow("positive") << 1234.0 << "+1.2 kHz";
        QTest::newRow("negative") << -1234.0 << "-1.2 kHz";
        QTest::newRow("zero") << 0.0 << "+0.0 kHz";
        QTest::newRow("rounds to zero from below") << -20.0 << "+0.0 kHz";
        QTest::newRow("rounds up") << 50.0 << "+0.1 kHz";
        QTest::newRow("negative rounds away") << -860.0 << "-0.9 kHz";
        QTest::newRow("two digits") << 12345.0 << "+12.3 kHz";
    }
    void formatsOffsets() {
        QFETCH(double, hz);
        QFETCH(QString, text);
        QCOMPARE(FormatOffsetKhz(hz), text);
    }

    // A click at the x of a frequency asks for it: moved onto the signal there, or rounded
    // to the raster where there is none; a right click or one on the scale asks nothing.
    void clickAsksForTheFrequencyUnderThePointer() {
        BandView view;
        view.resize(800, 480);
        view.SetBand(440e6, 2.4e6);
        const std::vector<float> db = Band(1024, 440e6, 2.4e6, -80, {{440.5e6, 4500}});
        view.AddLine(db.data(), db.size());
        QSignalSpy spy(&view, &BandView::addChannelRequested);
        const int y = view.WaterfallArea().center().y();
        auto xOf = [&](double hz) { return static_cast<int>(std::lround(view.XOfHz(hz))); };

        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(xOf(440.5e6 + 3500), y));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), 440.5e6);

        QTest::mouseClick(&view, Qt::LeftButton, {},
                          QPoint(xOf(439.7e6), view.SpectrumArea().center().y()));
        QCOMPARE(spy.size(), 2);
        const double free = spy.at(1).at(0).toDouble();
        QVERIFY2(std::fabs(free - 439.7e6) <= 2500, qPrintable(QString::number(free, 'f', 0)));
        QCOMPARE(std::fmod(free, 2500.0), 0.0);

        QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(xOf(440.5e6), y));
        const int scaleY = (view.SpectrumArea().bottom() + view.WaterfallArea().top()) / 2;
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(xOf(440.5e6), scaleY));
        QCOMPARE(spy.size(), 2);
    }

    // A marker changes the pixel column where its channel lies and leaves the others; an
    // off channel's is dimmer; close channels' labels go to different rows.
    void marksChannels() {
        BandView view;
        view.resize(800, 480);
        view.SetBand(440e6, 2.4e6);
        const std::vector<float> db = Band(1024, 440e6, 2.4e6, -80, {});
        for (int i = 0; i < 20; ++i)
            view.AddLine(db.data(), db.size());
        auto render = [&] {
            QImage image(view.size(), QImage::Format_RGB32);
            view.render(&image);
            return image;
        };
        const QImage bare = render();
        view.SetChannels({{440.3e6, "A", 1200, true, true}, {439.6e6, "B", 0, false, false}});
        const QImage marked = render();
        auto columnGray = [](const QImage& image, int x, const QRect& area) {
            int sum = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                sum += qGray(image.pixel(x, y));
            return sum;
        };
        const QRect spectrum = view.SpectrumArea();
        const QRect fall = view.WaterfallArea();
        const int on = static_cast<int>(view.XOfHz(440.3e6));
        const int off = static_cast<int>(view.XOfHz(439.6e6));
        for (const QRect& area : {spectrum, fall}) {
            QVERIFY(columnGray(marked, on, area) > columnGray(bare, on, area));
            QVERIFY(columnGray(marked, off, area) > columnGray(bare, off, area));
            QVERIFY(columnGray(marked, on, area) > columnGray(marked, off, area));
            QCOMPARE(columnGray(marked, on + 60, area), columnGray(bare, on + 60, area));
        }

        view.SetChannels({{440.0e6, "439.99 and a long name", 0, true, true},
                          {440.0125e6, "440.0125", -300, true, true},
                          {440.6e6, "440.6", 0, true, false}});
        QCOMPARE(view.LabelRow(0), 0);
        QCOMPARE(view.LabelRow(1), 1);
        QCOMPARE(view.LabelRow(2), 0);
    }

    // Owners pass the channels on every refresh: what is shown follows each change that
    // shows (the offset's tenth of a kHz, the carrier, the label, on and off).
    void channelTextsFollowChanges() {
        BandView view;
        view.resize(800, 480);
        view.SetBand(440e6, 2.4e6);
        using Mark = BandView::ChannelMark;
        const int x = static_cast<int>(view.XOfHz(440.3e6));
        auto markGray = [&] {
            QImage image(view.size(), QImage::Format_RGB32);
            view.render(&image);
            int sum = 0;
            for (int y = view.SpectrumArea().center().y(); y <= view.SpectrumArea().bottom(); ++y)
                sum += qGray(image.pixel(x, y));
            return sum;
        };
        const int bare = markGray();
        view.SetChannels(
            {Mark{440.3e6, "A", 1200, true, true}, Mark{440.5e6, "C", 0, true, false}});
        QCOMPARE(view.LabelText(0), QString("A  +1.2 kHz"));
        const int lit = markGray();
        view.SetChannels(
            {Mark{440.5e6, "C", 0, true, false}, Mark{440.3e6, "A", 1230, true, true}});
        QCOMPARE(view.LabelText(0), QString("A  +1.2 kHz"));
        view.SetChannels(
            {Mark{440.3e6, "A", 1260, true, true}, Mark{440.5e6, "C", 0, true, false}});
        QCOMPARE(view.LabelText(0), QString("A  +1.3 kHz"));
        view.SetChannels(
            {Mark{440.3e6, "A", 1260, true, false}, Mark{440.5e6, "C", 0, true, false}});
        QCOMPARE(view.LabelText(0), QString("A"));
        view.SetChannels(
            {Mark{440.3e6, "B", 1260, true, false}, Mark{440.5e6, "C", 0, true, false}});
        QCOMPARE(view.LabelText(0), QString("B"));
        view.SetChannels(
            {Mark{440.3e6, "B", 1260, false, false}, Mark{440.5e6, "C", 0, true, false}});
        QVERIFY(markGray() < lit);
        view.SetChannels({Mark{440.3e6, "B", 1260, false, false}});
        QCOMPARE(view.LabelText(0), QString("B"));
        view.SetChannels({Mark{440.31e6, "B", 1260, false, false}});
        QVERIFY(view.XOfHz(440.31e6) > x + 1);
        QCOMPARE(markGray(), bare);  // the marker left that column
    }

    // The same band at a dongle's, a file's and a loud level comes out in the same colours:
    // noise dark, the signal bright.
    void colourScaleFollowsTheLevel() {
        QRgb reference[2] = {};
        for (const double level : {-70.0, -120.0, -20.0}) {
            BandView view;
            view.resize(800, 480);
            view.SetBand(440e6, 2.4e6);
            const std::vector<float> db = Band(1024, 440e6, 2.4e6, level, {{440.2e6, 0}});
            for (int i = 0; i < 40; ++i)
                view.AddLine(db.data(), db.size());
            const QImage& fall = view.Waterfall();
            const int left = view.WaterfallArea().left();
            const QRgb noise =
                fall.pixel(static_cast<int>(view.XOfHz(439.5e6)) - left, view.NewestRow());
            const QRgb signal =
                fall.pixel(static_cast<int>(view.XOfHz(440.2e6)) - left, view.NewestRow());
            QVERIFY2(qGray(signal) > qGray(noise) + 100, qPrintable(QString::number(level)));
            QVERIFY(qGray(noise) < 60);
            if (level == -70.0) {
                reference[0] = noise;
                reference[1] = signal;
            }
            QVERIFY(std::abs(qGray(noise) - qGray(reference[0])) <= 4);
            QVERIFY(std::abs(qGray(signal) - qGray(reference[1])) <= 4);
        }
    }

    // Lines scroll through one image: its size and memory stay while more lines than it
    // has rows arrive and the view is painted.
    void waterfallImageIsReused() {
        BandView view;
        view.resize(640, 400);
        view.SetBand(440e6, 2.4e6);
        std::vector<float> db = Band(1024, 440e6, 2.4e6, -80, {{440.1e6, 4500}});
        view.AddLine(db.data(), db.size());
        const QSize size = view.Waterfall().size();
        const uchar* bits = view.Waterfall().constBits();
        QCOMPARE(size, view.WaterfallArea().size());
        QImage image(view.size(), QImage::Format_RGB32);
        for (int i = 0; i < 3 * size.height(); ++i) {
            db[static_cast<size_t>(i) % db.size()] += 1;
            view.AddLine(db.data(), db.size());
            if (i % 50 == 0)
                view.render(&image);
        }
        QCOMPARE(view.Waterfall().size(), size);
        QCOMPARE(view.Waterfall().constBits(), bits);
        // A new size makes a new image of that size, once.
        view.resize(700, 420);
        view.AddLine(db.data(), db.size());
        QCOMPARE(view.Waterfall().size(), view.WaterfallArea().size());
    }

    // Noise and two FSK pagers sending bursts, through the tap, as a person sees them; one
    // channel's transmitter sits 1.2 kHz off, a third channel is off.
    void screenshotOfARenderedBand() {
        constexpr double kRate = 1.024e6, kCenter = 440e6;
        IqSceneOptions o;
        o.sampleRate = kRate;
        o.center = kCenter;
        o.amplitude = 0.05f;
        o.noise = 0.004;
        o.gapSeconds = 0.6;
        std::mt19937 rng(3);
        std::vector<std::vector<IqSceneCall>> calls(2);
        for (auto& channel : calls) {
            for (int c = 0; c < 4; ++c) {
                IqSceneCall call;
                call.bitRate = c % 2 ? 1200 : 512;
                call.bits.resize(c % 2 ? 700 : 300);
                for (uint8_t& b : call.bits)
                    b = static_cast<uint8_t>(rng() & 1u);
                channel.push_back(call);
            }
        }
        const double first = 439.9125e6, second = 440.2012e6;
        IqScene scene(o, {first, second}, calls);
        BandTap tap(kRate, 1024, 50);
        BandView view;
        view.resize(900, 520);
        view.SetBand(kCenter, kRate);
        view.SetChannels({{439.9125e6, "439.9125", -100, true, true},
                          {440.2e6, "440.2000", 1200, true, true},
                          {440.25e6, "440.2500", 0, false, false}});
        std::vector<std::complex<float>> block(8192);
        std::vector<float> db(tap.Bins());
        uint64_t sequence = 0;
        // Up to the middle of the last calls, so that the spectrum shows them too.
        const size_t end = scene.Length() - static_cast<size_t>((o.gapSeconds + 0.3) * kRate);
        for (size_t done = 0; done < end; done += block.size()) {
            scene.Render(block.data(), block.size());
            tap.Push(block.data(), block.size());
            if (tap.Read(db.data(), sequence))
                view.AddLine(db.data(), db.size());
        }
        QVERIFY(sequence > 100);

        // Over the whole waterfall, the first channel's tones stand out of the empty band.
        const QImage& fall = view.Waterfall();
        const int left = view.WaterfallArea().left();
        auto columnGray = [&](double hz) {
            const int x = static_cast<int>(view.XOfHz(hz)) - left;
            int sum = 0;
            for (int y = 0; y < fall.height(); ++y)
                sum += qGray(fall.pixel(x, y));
            return sum / fall.height();
        };
        QVERIFY(columnGray(first - 4500) > columnGray(440.1e6) + 20);

        // The pointer over the band shows its frequency on the scale.
        const QPointF at(view.XOfHz(440.1e6), view.WaterfallArea().center().y());
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QImage image(view.size(), QImage::Format_RGB32);
        view.render(&image);
        QVERIFY(QDir().mkpath(VARLO_SCREENSHOT_DIR));
        QVERIFY(image.save(VARLO_SCREENSHOT_DIR "/spectrum-view.png"));
    }
};

QTEST_MAIN(BandViewTest)
#include "band_view_test.moc"
