// Serial path simulation on emulated ports, rendering of a driver transmission, and live
// reception from a tty.
#include "serial_sim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "air_frame.h"
#include "data_slicer.h"
#include "driver_transmitter.h"
#include "kvx_client.h"
#include "serial_receiver.h"

namespace varlo {
namespace {

// Equals PortBaseFromIndex(0), which is why every simulation sets port 0.
constexpr uint16_t kEmulatedBase = 0x3F8;  // port index 0
// The same period as the program's 100 ms poll, but counted on the emulation's virtual clock.
constexpr double kPollSeconds = 0.1;

// Inverse of DriverRateFromRxBitRate: 1200 gives index 1, which the driver gets back as 1200; 0
// and any unknown rate give 3, automatic.
int RxBitRateFromRate(int rate) {
    switch (rate) {
        case 2400:
            return 0;
        case 1200:
            return 1;
        case 512:
            return 2;
        default:
            return 3;
    }
}

// Opens the driver for a simulation: loaded, version 27, with the emulated-port harness.
bool OpenEmulatedDriver(CKvxClient& client, CSerialReceiver& path, const std::string& library,
                        std::string& error) {
    // The callback only records the message id so the error text can tell a wrong version from a
    // missing library; it is removed at once, since it holds a reference to this local.
    int shown = 0;
    path.SetMessageCallback([&shown](int id) { shown = id; });
    if (!path.OpenAndCheckDriver(library)) {
        error = shown == kMsgDriverOutOfDate
                    ? "the driver library has the wrong interface version (27 needed)"
                    : "driver library " + std::string(kKvxLibraryName) +
                          " not found: " + client.LoadError();
        return false;
    }
    path.SetMessageCallback(nullptr);
    if (!client.Harness().HasEmulation()) {
        error = client.LoadedPath() + ": no emulated ports in this driver library";
        return false;
    }
    // A nonzero answer means another simulation on the same loaded library already holds the
    // emulated port.
    if (client.Harness().emuEnable(1u) != 0) {
        error = "the driver's port is in use";
        return false;
    }
    return true;
}

// The data line as a function of time, from edges that arrive in time order.
class EdgeLine {
  public:
    // Appends without sorting, so callers must pass edges later than those already held.
    void Add(const std::vector<LineEdge>& edges) {
        for (const LineEdge& e : edges) {
            edges_.push_back(e);
        }
    }
    // Consumes every edge up to t, so t must never go backward; the level holds between edges and
    // is 0 before the first one.
    uint8_t LevelAt(double t) {
        while (!edges_.empty() && edges_.front().time <= t) {
            level_ = edges_.front().level;
            edges_.pop_front();
        }
        return level_;
    }

  private:
    std::deque<LineEdge> edges_;
    uint8_t level_ = 0;
};

class SerialSimReceiver : public SampleReceiver {
  public:
    // client_ is declared before path_, so it is constructed first and the reference path_ takes
    // is already valid.
    SerialSimReceiver(CEngine& engine, const SerialReceiverOptions& o)
        : options_(o), path_(client_, engine), slicer_(o.sampleRate) {}

    // Input is unregistered before the port is closed, so the harness no longer calls back into
    // this object.
    ~SerialSimReceiver() override {
        // Only a receiver that opened the port closes it: a failed one must not close the
        // port of another user of the same library.
        if (opened_) {
            client_.Harness().emuSetInput(kEmulatedBase, nullptr, nullptr);
            path_.Shutdown();
        }
    }

    bool Start(std::string& error) {
        if (!OpenEmulatedDriver(client_, path_, options_.libraryPath, error)) {
            return false;
        }
        // The harness asks Input for the modem status lines at each virtual time, with this object
        // as context.
        client_.Harness().emuSetInput(kEmulatedBase, &SerialSimReceiver::Input, this);
        // Port 0 is kEmulatedBase; irq index 1 is IRQ 4.
        settings_.port = 0;
        settings_.irq = 1;
        settings_.usecom = 1;
        settings_.rxbitrate = RxBitRateFromRate(options_.rate);
        settings_.errcor = options_.errcor;
        settings_.syncword = options_.syncword;
        settings_.rxline = options_.rxline;
        // After a transmission ends, the poll asks for the settings again; settings_ is a member,
        // so it still holds the wanted values with usecom on.
        path_.SetCommandCallback([this](int id) {
            if (id == ID_APPLY_SETTINGS) {
                path_.OpenSerialPort(settings_);
            }
        });
        // A copy, since a failed open would zero usecom in it.
        SerialSettings settings = settings_;
        if (!path_.OpenSerialPort(settings)) {
            error = "the emulated port did not open: " + client_.LastPlatformError();
            return false;
        }
        opened_ = true;
        return true;
    }

    void Feed(const int16_t* samples, size_t count) override {
        // edges_ is reused from call to call; it is cleared so that line_ gets only this call's
        // edges.
        edges_.clear();
        slicer_.Feed(samples, count, edges_);
        line_.Add(edges_);
        // An edge is placed at its zero crossing, which may lie a little before the sample
        // that decided it: keep the clock that far behind the input.
        RunTo(slicer_.Time() - 0.02);
    }

    void Finish() override {
        // The line rests at its last level: the driver loses the synchronisation within 47
        // bit periods and the next poll fetches the codewords.
        RunTo(slicer_.Time() + 1.5);
    }

  private:
    static uint8_t Input(void* context, double seconds) {
        auto* self = static_cast<SerialSimReceiver*>(context);
        // These are the 8250 modem-status bits for DSR (0x20) and CTS (0x10), chosen by rxline.
        const uint8_t bit = self->options_.rxline != 0 ? 0x20 : 0x10;
        return self->line_.LevelAt(seconds) != 0 ? bit : 0;
    }

    // Runs the emulation up to each poll time that falls due and polls there. Example: with
    // nextPoll_ 0.1 and t 0.35, it polls at 0.1, 0.2 and 0.3, runs on to 0.35 and leaves nextPoll_
    // at 0.4.
    void RunTo(double t) {
        const KvxHarness& h = client_.Harness();
        while (nextPoll_ <= t) {
            h.emuRunUntil(nextPoll_);
            path_.PollSerialReceiver();
            nextPoll_ += kPollSeconds;
        }
        // Early Feed calls can give a negative t, because of the 0.02 s lag; the run up to t is
        // skipped for them.
        if (t > 0) {
            h.emuRunUntil(t);
        }
    }

    SerialReceiverOptions options_;
    CKvxClient client_;
    CSerialReceiver path_;
    SerialSettings settings_;
    CDataSlicer slicer_;
    EdgeLine line_;
    std::vector<LineEdge> edges_;
    double nextPoll_ = kPollSeconds;
    bool opened_ = false;
};

void RecordMcr(void* context, double seconds, uint8_t mcr) {
    // Appends each MCR write as the driver makes it, so the vector grows in time order.
    static_cast<std::vector<McrChange>*>(context)->push_back({seconds, mcr});
}

// Mean of the PTT-gated DTR line over [a, b) as the transmitter's discriminator output:
// -1 DTR set, +1 clear, 0 with PTT off. A set DTR is a 1 bit (with `txinv` 0), and a 1 bit
// is the lower frequency, a negative discriminator output.
class LineIntegrator {
  public:
    // Holds a reference to the trace, which must outlive the integrator; next_ only moves forward,
    // so the start points of successive Mean calls must not decrease.
    LineIntegrator(const std::vector<McrChange>& trace, int pttinv)
        : trace_(trace), pttinv_(pttinv) {}
    // Integrates the piecewise-constant line over [a, b). Example: with entries at 0 and 0.5,
    // Mean(0.4, 0.6) skips the first entry (next_ = 1), adds the value of entry 0 for 0.1 s and
    // the value of entry 1 for 0.1 s, and divides by 0.2.
    double Mean(double a, double b) {
        while (next_ < trace_.size() && trace_[next_].time <= a) {
            ++next_;
        }
        double sum = 0;
        double t = a;
        size_t k = next_;
        while (t < b) {
            const double end = k < trace_.size() ? std::min(b, trace_[k].time) : b;
            sum += ValueBefore(k) * (end - t);
            t = end;
            // Moves past an entry only when it lies inside the window; otherwise end is b and the
            // loop ends.
            if (k < trace_.size() && trace_[k].time <= b) {
                ++k;
            }
        }
        return sum / (b - a);
    }

  private:
    // The value in force after entry k-1; k 0 lies before the trace and is silence. Example: mcr
    // 0x01 with pttinv 1 gives ptt 0^1 = 1 and DTR set, so -1.
    double ValueBefore(size_t k) const {
        if (k == 0) {
            return 0;
        }
        const uint8_t mcr = trace_[k - 1].mcr;
        const int ptt = ((mcr >> 1) & 1) ^ pttinv_;
        if (!ptt) {
            return 0;
        }
        return (mcr & 1) ? -1.0 : 1.0;
    }
    const std::vector<McrChange>& trace_;
    int pttinv_;
    size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SampleReceiver> MakeSerialSimReceiver(CEngine& engine,
                                                      const SerialReceiverOptions& o,
                                                      std::string& error) {
    auto receiver = std::make_unique<SerialSimReceiver>(engine, o);
    // A receiver that fails to start is destroyed here; its destructor leaves the port alone,
    // since opened_ is still false.
    if (!receiver->Start(error)) {
        return nullptr;
    }
    return receiver;
}

bool TraceTransmission(const TransmitPacket& packet, const DriverTxOptions& o,
                       std::vector<McrChange>& trace, std::string& error) {
    CKvxClient client;
    // A throwaway engine: only the transmit side is used, yet CSerialReceiver needs one to wire
    // its fetch to.
    auto engine = std::make_unique<CEngine>();
    CSerialReceiver path(client, *engine);
    if (!OpenEmulatedDriver(client, path, o.libraryPath, error)) {
        return false;
    }
    const KvxHarness& h = client.Harness();
    std::vector<McrChange> changes;
    h.emuSetOutput(kEmulatedBase, &RecordMcr, &changes);

    SerialSettings settings;
    settings.port = 0;
    settings.irq = 1;
    settings.usecom = 1;
    settings.rxbitrate = RxBitRateFromRate(static_cast<int>(packet.bitRate));
    settings.txdelay = o.txdelay;
    settings.txinv = o.txinv;
    settings.pttinv = o.pttinv;
    settings.syncword = o.syncword;
    if (!path.OpenSerialPort(settings)) {
        h.emuSetOutput(kEmulatedBase, nullptr, nullptr);
        error = "the emulated port did not open: " + client.LastPlatformError();
        return false;
    }
    // From here on every way out closes the port again.
    struct Closer {
        const KvxHarness& h;
        CSerialReceiver& path;
        ~Closer() {
            h.emuSetOutput(kEmulatedBase, nullptr, nullptr);
            path.Shutdown();
        }
    } closer{h, path};
    // Runs the emulation 20 ms with receive active before the packet is submitted.
    h.emuRunUntil(0.02);  // the receive chain runs, as it would before a transmission

    CDriverTransmitter transmitter(client);
    const double start = h.emuNow();
    // Fails when SubmitPacket returns 0 or when the driver's answer is anything but 1.
    if (SubmitPacket(transmitter, packet.bitRate, packet.codewords.data(),
                     TransmitPacket::kCodewords) == 0 ||
        transmitter.LastAnswer() != 1) {
        error = "the driver refused the packet";
        return false;
    }
    // Any bit rate other than 2400 or 1200 is timed as 512.
    const uint32_t rate = packet.bitRate == 2400 || packet.bitRate == 1200 ? packet.bitRate : 512;
    // Expected length in bits over the rate: at 1200 bit/s, 20 * 544 + 100 = 10980 bits take 9.15
    // s plus the preamble; the loop below allows 2 s beyond this.
    const double nominal =
        (PreambleBits(packet.bitRate, o.txdelay) + 20 * 544 + 100) / static_cast<double>(rate);
    double t = start;
    // Steps of 10 ms until both the transmit state and PTT read 0.
    for (;;) {
        t += 0.01;
        h.emuRunUntil(t);
        if (client.TransmitState() == 0 && client.PttState() == 0) {
            break;
        }
        if (t > start + nominal + 2.0) {
            error = "the transmission did not end";
            return false;
        }
    }

    // The line as it stood at the start, then every change from there on.
    trace.clear();
    // The last change before start, because changes are in time order; 0 when there is none.
    uint8_t initial = 0;
    for (const McrChange& c : changes) {
        if (c.time < start) {
            initial = c.mcr;
        }
    }
    trace.push_back({start, initial});
    for (const McrChange& c : changes) {
        if (c.time >= start) {
            trace.push_back(c);
        }
    }
    return true;
}

bool RenderViaDriver(const TransmitPacket& packet, const DriverTxOptions& o,
                     std::vector<float>& out, std::string& error) {
    std::vector<McrChange> trace;
    if (!TraceTransmission(packet, o, trace, error)) {
        return false;
    }
    const int fs = o.sampleRate > 0 ? o.sampleRate : 11025;
    const double rate = packet.bitRate == 2400 || packet.bitRate == 1200 ? packet.bitRate : 512;
    // 50 ms of margin on each side; before the first entry ValueBefore gives 0, and after the last
    // the line holds its final state.
    const double from = trace.front().time - 0.05;
    const double to = trace.back().time + 0.05;
    // Example: a trace from 0 to 10 s at 11025 Hz spans 10.1 s, so 111352.5 rounds up to 111353
    // samples.
    const size_t n = static_cast<size_t>(std::ceil((to - from) * fs));
    // The same shaping as a discriminator: two-pole low-pass a little below the bit rate.
    const double corner = std::min(rate * 0.9, fs * 0.45);
    // Pole of a one-pole low-pass; the two cascaded stages below form the two-pole filter.
    const double a = std::exp(-2.0 * M_PI * corner / fs);
    double y1 = 0;
    double y2 = 0;
    LineIntegrator line(trace, o.pttinv);
    // Samples are appended after whatever out already holds.
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        const double t0 = from + static_cast<double>(i) / fs;
        // Each sample is the line's mean over its own sample period, so edges between samples
        // still count in proportion.
        const double x = line.Mean(t0, t0 + 1.0 / fs);
        y1 = a * y1 + (1 - a) * x;
        y2 = a * y2 + (1 - a) * y1;
        out.push_back(static_cast<float>(o.level * y2));
    }
    return true;
}

int RunSerialDevice(CEngine& engine, const std::string& device, const SerialReceiverOptions& o,
                    const std::atomic<bool>& stop, std::string& error) {
    CKvxClient client;
    CSerialReceiver path(client, engine);
    int shown = 0;
    path.SetMessageCallback([&shown](int id) { shown = id; });
    if (!path.OpenAndCheckDriver(o.libraryPath)) {
        error = shown == kMsgDriverOutOfDate
                    ? "the driver library has the wrong interface version (27 needed)"
                    : "driver library " + std::string(kKvxLibraryName) +
                          " not found: " + client.LoadError();
        return 1;
    }
    SerialSettings settings;
    settings.port = 0;
    settings.comdevice = device;
    settings.irq = 1;
    settings.usecom = 1;
    settings.rxbitrate = RxBitRateFromRate(o.rate);
    settings.errcor = o.errcor;
    settings.syncword = o.syncword;
    settings.rxline = o.rxline;
    // Kept before OpenSerialPort can zero usecom in settings, so the re-apply below always asks
    // for the port open.
    const SerialSettings wanted = settings;
    if (!path.OpenSerialPort(settings)) {
        const std::string why = client.LastPlatformError();
        error = "cannot open " + device + (why.empty() ? std::string() : ": " + why);
        return 1;  // nothing was opened; the client unloads the driver
    }
    // Captures the locals path and wanted by reference; it is only called from PollSerialReceiver
    // inside the loop below, while both still live.
    path.SetCommandCallback([&](int id) {
        if (id != ID_APPLY_SETTINGS) {
            return;
        }
        SerialSettings again = wanted;
        path.OpenSerialPort(again);
    });
    // stop is checked once per tick, so up to 100 ms plus one poll passes before the loop notices
    // it.
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        path.PollSerialReceiver();
    }
    // Closes the port and the driver before path and client go out of scope.
    path.Shutdown();
    return 0;
}

}  // namespace varlo
