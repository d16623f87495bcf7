// The signal view's diagnosis for an SDR receiver: an IQ recording of two channels (a call
// on the first only) replayed through the real SDR input; each channel gets its own line
// under its label, saying what its decoders heard over the last seconds.
#include "sdr_diagnosis.h"

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "collector.h"
#include "iq_format.h"
#include "iq_scene.h"
#include "qt_texts.h"
#include "resource_texts.h"

namespace varlo {

class SdrDiagnosisTest : public QObject {
    Q_OBJECT

  private slots:
    void carrierOffsetsReadAsTheySound() {
        const struct {
            double hz;
            const char* text;
        } cases[] = {{-4400, "-4.4 kHz"}, {12340, "+12.3 kHz"}, {-20, "+0.0 kHz"},
                     {20, "+0.0 kHz"},    {-0.0, "+0.0 kHz"},   {-60, "-0.1 kHz"}};
        for (const auto& c : cases)
            QCOMPARE(CarrierText(c.hz), QString(c.text));
    }

    void eachChannelSaysWhatItHeardUnderItsLabel() {
        res::SetLanguage(res::Language::kEnglish);
        QTemporaryDir dir;
        const std::string path = dir.filePath("scene.cu8").toStdString();
        IqSceneOptions o;
        o.sampleRate = 1.024e6;
        o.center = 440e6;
        o.noise = 0.002;
        const test::Call call{1200, 1234567, 3, 2, "only on the first"};
        IqScene scene(o, {439.9875e6, 440.0625e6}, {{{test::CallBits(call), 1200.0}}, {}});
        std::vector<std::complex<float>> samples(scene.Length() + 512000);
        scene.Render(samples.data(), samples.size());
        std::vector<uint8_t> bytes(samples.size() * 2);
        ConvertFloatToIq(IqFormat::kCu8, samples.data(), samples.size(), bytes.data());
        FILE* f = std::fopen(path.c_str(), "wb");
        QVERIFY(f != nullptr);
        QCOMPARE(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);

        SdrValues v;
        v.ch[0].freq = "439.9875M";
        v.ch[1].freq = "440.0625M";
        v.ch[1].label = "Fire dept";
        SdrSetup setup;
        std::string error;
        QVERIFY2(MakeSdrSetup(v, setup, error, true), error.c_str());
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        SdrInput input({}, [&](const SdrInput::Status& s) {
            std::lock_guard lock(mutex);
            done = done || s.state == SdrInput::State::kEnded;
            ended.notify_all();
        });
        input.SetPaced(false);
        CEngine settings(nullptr);
        IqFileOptions replay;
        replay.path = path;
        replay.rate = o.sampleRate;
        replay.center = o.center;
        SdrDiagnosis diagnosis;
        DiagnosisSettings decoders;
        QVERIFY(input.Start(setup, settings, &replay, error));
        {
            std::unique_lock lock(mutex);
            QVERIFY(ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
        }
        const SdrInput::Status status = input.GetStatus();
        input.Stop();
        QCOMPARE(status.health.size(), size_t(2));
        SdrInput::Status empty = status;
        for (HealthSnapshot& h : empty.health)
            h = HealthSnapshot{};
        empty.carriers.assign(2, false);
        // The span starts before anything was heard.
        diagnosis.Update(empty, decoders, 0);
        const QStringList lines = diagnosis.Update(status, decoders, 2000).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("439.9875: Calls decoded at 1200 bit/s"),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("Fire dept: No POCSAG preamble on this frequency"));
        // Ten seconds later with nothing new, the first channel has heard nothing either.
        const QStringList later = diagnosis.Update(status, decoders, 14000).split('\n');
        QVERIFY2(!later[0].contains("Calls decoded"), qPrintable(later[0]));
        // A channel following a carrier names its offset.
        SdrInput::Status following = status;
        following.carriers = {true, false};
        following.offsets = {-4420.0, 0.0};
        const QStringList named = diagnosis.Update(following, decoders, 15000).split('\n');
        QVERIFY2(named[0].endsWith(" (carrier -4.4 kHz)"), qPrintable(named[0]));
        QVERIFY(!named[1].contains("carrier"));
        // Decoders made anew (a device reopened) count from zero: the span starts with them.
        SdrInput::Status reopened = status;
        reopened.run = status.run + 1;
        const QStringList again = diagnosis.Update(reopened, decoders, 16000).split('\n');
        QVERIFY2(again[0].startsWith("439.9875: Calls decoded"), qPrintable(again[0]));
    }
};

}  // namespace varlo

QTEST_MAIN(varlo::SdrDiagnosisTest)
#include "sdr_diagnosis_test.moc"
