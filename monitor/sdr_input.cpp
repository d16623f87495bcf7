// The SDR input's thread: open, read, decode, hand over; reopen a device that went away.
#include "sdr_input.h"

#include <chrono>
#include <complex>

#include "band_tap.h"
#include "demod_tap.h"
#include "sdr_decoders.h"
#include "soapy_source.h"

namespace varlo {
namespace {

constexpr size_t kBlock = 65536;
// A device read waits at most this long, so kLostAfterTimeouts timeouts in a row span 30 × 0.1 s.
constexpr long kReadWaitUs = 100000;
constexpr int kLostAfterTimeouts = 30;  // 3 s without samples: the device is gone
// The pause after a failed open or a lost device before the next open; WaitStopped ends it early
// when Stop is called.
constexpr int kRetryMs = 2000;
// Figures are published once this many seconds of samples have passed: at 2.4 MS/s, every 480000
// samples.
constexpr double kFiguresEverySeconds = 0.2;

// Only the decoding fields are copied into the engine Start builds, including all four
// function-bit entries.
void CopyDecoderSettings(const CEngine& from, CEngine& to) {
    to.rateMask = from.rateMask;
    to.correctionLimit = from.correctionLimit;
    to.syncword = from.syncword;
    for (int i = 0; i < 4; ++i)
        to.fct[i] = from.fct[i];
    to.skyper = from.skyper;
    to.type = from.type;
    to.characterTable = from.characterTable;
}

}  // namespace

// The engines' sink on the input's thread: calls gathered per block, handed over together.
class SdrInput::Collector : public MessageSink {
  public:
    // Keeps a reference to the input's deliver_, which outlives this collector because Decode
    // makes it as a local.
    explicit Collector(const DeliverFn& deliver) : deliver_(deliver) {}
    void AddMessage(CMsg& msg) override { calls_.push_back(msg); }
    void UpdateAllViews() override {}
    // Hands over the calls gathered plus the counters' growth since the last hand-over. Example:
    // received goes from 10 to 14, so 4 is delivered. Nothing is sent when there are no calls and
    // no counter moved. Unsigned subtraction keeps the delta right even if a counter wraps.
    void Hand(const SdrDecoders& decoders) {
        const uint32_t received = decoders.ReceivedCount();
        const uint32_t incorrect = decoders.IncorrectCount();
        if (calls_.empty() && received == received_ && incorrect == incorrect_)
            return;
        if (deliver_)
            deliver_(std::move(calls_), received - received_, incorrect - incorrect_);
        // Clearing after the move leaves the vector in a known empty state. With no deliver
        // function set, it drops the calls.
        calls_.clear();
        received_ = received;
        incorrect_ = incorrect;
    }

  private:
    const DeliverFn& deliver_;
    std::vector<CMsg> calls_;
    uint32_t received_ = 0;
    uint32_t incorrect_ = 0;
};

SdrInput::SdrInput(DeliverFn deliver, StateFn state)
    : deliver_(std::move(deliver)), stateFn_(std::move(state)) {}

SdrInput::~SdrInput() {
    Stop();
}

bool SdrInput::Start(const SdrSetup& setup, const CEngine& settings, const IqFileOptions* replay,
                     std::string& error) {
    // A running thread is joined first, so nothing it reads is replaced under it.
    Stop();
    setup_ = setup;
    settings_ = std::make_unique<CEngine>(nullptr);
    CopyDecoderSettings(settings, *settings_);
    // The receiver config takes the rate mask from the settings, not from the setup.
    setup_.receiver.rateMask = settings.rateMask;
    Status status;
    status.frequencies = setup_.receiver.frequencies;
    status.labels = setup_.labels;
    if (replay != nullptr) {
        reader_ = std::make_unique<IqFileReader>();
        if (!reader_->Open(*replay, error)) {
            reader_.reset();
            return false;
        }
        // The recording's rate and centre replace the setup's. The band check runs again here with
        // them, because MakeSdrSetup may have skipped it with ignoreBand.
        setup_.receiver.sampleRate = reader_->Info().rate;
        setup_.receiver.center = reader_->Info().center;
        const std::string problem = SdrReceiver::Check(setup_.receiver);
        if (!problem.empty()) {
            error = problem;
            reader_.reset();
            return false;
        }
        status.source = replay->path;
        status.replay = true;
    } else {
        status.source = setup_.device.args;
    }
    status.center = setup_.receiver.center;
    status.rate = setup_.receiver.sampleRate;
    for (size_t c = 0; c < setup_.labels.size(); ++c)
        SetSdrSourceLabel(static_cast<int>(c), setup_.labels[c]);
    // Sized per channel now, so PublishFigures can index offsets and carriers by channel.
    status.offsets.assign(status.frequencies.size(), 0);
    status.carriers.assign(status.frequencies.size(), false);
    {
        // Status is written before the thread exists, so GetStatus sees the new source at once.
        std::lock_guard lock(statusMutex_);
        status_ = status;
    }
    spectrum_ = std::make_shared<BandTap>(setup_.receiver.sampleRate);
    // Cleared before launch; left true from an earlier Stop, Run would return at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SdrInput::Stop() {
    if (thread_.joinable()) {
        {
            // stop_ is set under stopMutex_ so a WaitStopped between testing it and sleeping
            // cannot miss the notification.
            std::lock_guard lock(stopMutex_);
            stop_ = true;
        }
        stopWake_.notify_all();
        thread_.join();
    }
    // Reset only after the join, because the thread reads the reader and the spectrum.
    reader_.reset();
    spectrum_.reset();
    std::lock_guard lock(statusMutex_);
    status_.state = State::kOff;
}

SdrInput::Status SdrInput::GetStatus() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

std::shared_ptr<const BandTap> SdrInput::Spectrum() const {
    return spectrum_;
}

bool SdrInput::WaitStopped(int ms) {
    std::unique_lock lock(stopMutex_);
    // Returns stop_ as it stands when the wait ends: true when stopping, false on timeout.
    return stopWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void SdrInput::SetState(State state, const std::string& detail) {
    Status copy;
    {
        std::lock_guard lock(statusMutex_);
        // An unchanged state and detail is dropped, so stateFn_ hears only changes.
        if (status_.state == state && status_.detail == detail)
            return;
        status_.state = state;
        status_.detail = detail;
        copy = status_;
    }
    // The callback gets a copy and runs outside the lock, so it may call GetStatus without
    // deadlocking.
    if (stateFn_)
        stateFn_(copy);
}

void SdrInput::PublishFigures(const SdrDecoders& decoders, uint64_t overflows) {
    // The engines are this thread's: their snapshots are taken here, outside the lock, into
    // a buffer that changes place with the published one.
    healthScratch_.resize(decoders.Receiver().Config().frequencies.size());
    for (size_t c = 0; c < healthScratch_.size(); ++c)
        decoders.Engine(c).TakeHealthSnapshot(healthScratch_[c]);
    const SdrReceiver& receiver = decoders.Receiver();
    std::lock_guard lock(statusMutex_);
    // The swap hands the previously published vector back as scratch, so the next call reuses its
    // storage.
    status_.health.swap(healthScratch_);
    status_.error = receiver.FrequencyError();
    for (size_t c = 0; c < status_.offsets.size(); ++c) {
        status_.offsets[c] = receiver.ChannelOffset(static_cast<int>(c));
        status_.carriers[c] = receiver.ChannelHasCarrier(static_cast<int>(c));
    }
    status_.overflows = overflows;
}

void SdrInput::Run() {
    // A recording is decoded once and not retried; only a device loops, opening a fresh source
    // each time until Stop.
    if (reader_) {
        Decode(nullptr, reader_.get(), setup_.receiver.sampleRate);
        return;
    }
    while (!stop_) {
        SoapySource source;
        double rate = 0;
        if (OpenDevice(source, rate)) {
            Decode(&source, nullptr, rate);
            source.Close();
        }
        // Both a failed open and a lost device wait here before the next try.
        if (WaitStopped(kRetryMs))
            break;
    }
}

bool SdrInput::OpenDevice(SoapySource& source, double& rate) {
    std::string error;
    if (!source.Open(setup_.device, error)) {
        bool lost = false;
        {
            std::lock_guard lock(statusMutex_);
            lost = status_.state == State::kLost;
        }
        if (!lost)  // one that went away stays "lost" until it is back
            SetState(State::kFailed, error);
        return false;
    }
    rate = source.Rate();
    // The device's own rate is checked against the channel layout on a copy, so setup_ keeps the
    // requested rate for the next open.
    if (rate != setup_.receiver.sampleRate) {
        // The device chose a rate of its own near the one asked for.
        SdrReceiverConfig config = setup_.receiver;
        config.sampleRate = rate;
        const std::string problem = SdrReceiver::Check(config);
        if (!problem.empty()) {
            SetState(State::kFailed, problem);
            return false;
        }
    }
    return true;
}

// Each call builds fresh decoders and a fresh collector. run is bumped and health cleared, because
// the counters restart from zero.
void SdrInput::Decode(SoapySource* source, IqFileReader* reader, double rate) {
    SdrReceiverConfig config = setup_.receiver;
    config.sampleRate = rate;
    Collector collector(deliver_);
    SdrDecoders decoders(config, *settings_, &collector);
    std::vector<std::complex<float>> block(kBlock);
    const auto started = std::chrono::steady_clock::now();
    uint64_t samples = 0;
    uint64_t overflows = 0;
    uint64_t figuresAt = 0;
    int timeouts = 0;
    {
        std::lock_guard lock(statusMutex_);
        ++status_.run;
        status_.health.clear();
    }
    SetState(State::kRunning, std::string());
    DemodTap demodTap;
    int tapped = -1;
    while (!stop_) {
        const int wanted = tapChannel_.load(std::memory_order_relaxed);
        // The tap is re-attached only between blocks, when the wanted channel differs from the one
        // last set.
        if (wanted != tapped) {
            tapped = wanted;
            demodTap.Attach(&signalTap_, SdrReceiver::kNarrowRate);
            decoders.Receiver().SetTap(wanted, &demodTap);
        }
        size_t got = 0;
        if (reader != nullptr) {
            // Real time: a block is read when its time has come.
            if (paced_) {
                // A block is due once the samples read so far fit the elapsed time. Example:
                // 1200000 samples at 2.4 MS/s are due 500 ms after start; at 450 ms it waits 50
                // ms.
                const auto due = started + std::chrono::microseconds(static_cast<int64_t>(
                                               static_cast<double>(samples) * 1e6 / rate));
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                if (wait.count() > 0 && WaitStopped(static_cast<int>(wait.count())))
                    break;
            }
            // Paced reads ask for a twentieth of a second of samples; unpaced ones ask for a whole
            // block.
            got = reader->Read(block.data(), paced_ ? static_cast<size_t>(rate / 20) : kBlock);
            // End of the recording: the decoders are flushed, the last batch and figures go out,
            // and the state becomes kEnded, or kFailed when the reader reports an error.
            if (got == 0) {
                decoders.Flush();
                collector.Hand(decoders);
                PublishFigures(decoders, overflows);
                SetState(reader->Error().empty() ? State::kEnded : State::kFailed, reader->Error());
                return;
            }
        } else {
            const SdrReadStatus status = source->Read(block.data(), block.size(), got, kReadWaitUs);
            if (status == SdrReadStatus::kOverflow) {
                // An overflow is counted and its read is skipped; it leaves the timeout count as
                // it was.
                ++overflows;
                continue;
            }
            // Short-circuiting means timeouts only grows on a timeout status.
            if (status == SdrReadStatus::kLost ||
                (status == SdrReadStatus::kTimeout && ++timeouts >= kLostAfterTimeouts)) {
                decoders.Flush();
                collector.Hand(decoders);
                SetState(State::kLost,
                         status == SdrReadStatus::kLost && !source->LostReason().empty()
                             ? source->LostReason()
                             : "no samples for 3 s");
                return;
            }
            if (status != SdrReadStatus::kSamples)
                continue;
            // Any samples reset the count, so only consecutive timeouts mark the device as lost.
            timeouts = 0;
        }
        decoders.Process(block.data(), got);
        spectrum_->Push(block.data(), got);
        collector.Hand(decoders);
        samples += got;
        // figuresAt starts at 0, so figures are published after the first block.
        if (samples >= figuresAt) {
            PublishFigures(decoders, overflows);
            figuresAt = samples + static_cast<uint64_t>(rate * kFiguresEverySeconds);
        }
    }
    // A requested stop still flushes and hands over the pending calls. The state is left to Stop,
    // which sets kOff.
    decoders.Flush();
    collector.Hand(decoders);
}

}  // namespace varlo
