// Linux tty backend: register model on the monotonic clock, tick thread, edge monitor.
#include "tty_platform.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvx {
namespace {

// The conventional PC COM port bases; index i names /dev/ttyS<i> when no device path is set.
constexpr uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The modem-status inputs; a change on any of them ends a TIOCMIWAIT wait.
constexpr int kModemInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
constexpr char kSpeakerDevice[] = "/dev/input/by-path/platform-pcspkr-event-spkr";

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// 1e9 / 1843200 = 78125 / 144.
int64_t CyclesToNs(int64_t cycles) {
    // Cycles of the 1843200 Hz UART clock, where 144 cycles are 78125 ns; multiplying first keeps
    // the exact ratio, and NsToCycles truncates, so 1000 ns is 1 cycle.
    return cycles * 78125 / 144;
}
int64_t NsToCycles(int64_t ns) {
    return ns * 144 / 78125;
}

// Maps the tty's modem inputs onto the 8250 modem status bits 4 to 7, leaving the delta bits 0 to
// 3 at 0; bit 4 (CTS) is the driver's default receive sample line.
uint8_t MsrFromModemBits(int bits) {
    uint8_t msr = 0;
    if (bits & TIOCM_CTS) {
        msr |= 0x10;
    }
    if (bits & TIOCM_DSR) {
        msr |= 0x20;
    }
    if (bits & TIOCM_RNG) {
        msr |= 0x40;
    }
    if (bits & TIOCM_CD) {
        msr |= 0x80;
    }
    return msr;
}

// The signal that wakes the monitor thread out of TIOCMIWAIT; its handler does nothing.
int WakeSignal() {
    // Set up once, on the first call; a handler already installed for the signal is left alone,
    // only the default disposition is replaced.
    static const int signal = [] {
        const int s = SIGRTMIN + 5;
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: the ioctl returns EINTR
            sigaction(s, &action, nullptr);
        }
        return s;
    }();
    return signal;
}

void SleepUntil(int64_t deadlineNs, const std::atomic<bool>& stop) {
    // In slices, so that a stop request is seen within 20 ms.
    while (!stop.load(std::memory_order_relaxed)) {
        const int64_t now = MonotonicNs();
        if (now >= deadlineNs) {
            return;
        }
        const int64_t until = std::min(deadlineNs, now + 20000000);
        timespec ts{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

}  // namespace

// The speaker device is opened on the first tone, speakerFd_ of -2 meaning not yet tried; a failed
// open or write leaves it negative, so later tones are dropped without retrying, and a tone of 0
// silences the speaker.
TtyPlatform::TtyPlatform(TtyOptions options) : options_(options) {
    speaker_.SetSink([this](uint32_t hz) {
        // Called with lock_ held.
        if (speakerFd_ == -2) {
            speakerFd_ = open(kSpeakerDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (speakerFd_ < 0) {
            return;
        }
        input_event event{};
        event.type = EV_SND;
        event.code = SND_TONE;
        event.value = static_cast<int>(hz);
        if (write(speakerFd_, &event, sizeof event) < 0) {
            close(speakerFd_);
            speakerFd_ = -1;
        }
    });
}

TtyPlatform::~TtyPlatform() {
    Stop();
    if (speakerFd_ >= 0) {
        close(speakerFd_);
    }
}

void TtyPlatform::SetDevicePath(std::string path) {
    std::lock_guard guard(lock_);
    devicePath_ = std::move(path);
}

std::string TtyPlatform::LastError() {
    std::lock_guard guard(lock_);
    return lastError_;
}

void TtyPlatform::SetError(const std::string& text) {
    std::lock_guard guard(lock_);
    lastError_ = text;
}

// A set device path serves every port base; otherwise an unknown base gives an empty path, which
// VirtualizeIrq refuses.
std::string TtyPlatform::PathFor(uint16_t portBase) {
    std::lock_guard guard(lock_);
    if (!devicePath_.empty()) {
        return devicePath_;
    }
    for (int i = 0; i < 4; ++i) {
        if (kBases[i] == portBase) {
            return "/dev/ttyS" + std::to_string(i);
        }
    }
    return {};
}

int64_t TtyPlatform::NowCycles() const {
    // Cycles since the port was opened, held back by lagNanoseconds; the tick thread's deadlines
    // add the same lag back.
    return NsToCycles(MonotonicNs() - epochNs_ - options_.lagNanoseconds);
}

// Consumes the edges up to the given time, leaving lineBeforeEdges_ at the line level then; popped
// edges are gone, so calls must move forward in time, and an earlier time asked after a later one
// answers the later level.
uint8_t TtyPlatform::LineAt(int64_t cycles) {
    const int64_t ns = epochNs_ + CyclesToNs(cycles);
    std::lock_guard guard(edgeLock_);
    while (!edges_.empty() && edges_.front().ns <= ns) {
        lineBeforeEdges_ = edges_.front().msr;
        edges_.pop_front();
    }
    return lineBeforeEdges_;
}

uint8_t TtyPlatform::In(uint16_t port) {
    std::lock_guard guard(lock_);
    if (speaker_.Handles(port)) {
        return speaker_.In(port);
    }
    if (fd_ >= 0 && port >= base_ && port < base_ + 8) {
        const bool inTick = std::this_thread::get_id() == tickThreadId_;
        // The tick thread sees the model at its scheduled tick time, other threads at the later of
        // that and the clock, so the model never steps back.
        const int64_t now = inTick ? tickCycles_ : std::max(tickCycles_, NowCycles());
        const int offset = port - base_;
        // Only the modem status register reads the recorded line; without modem lines its inputs
        // read 0.
        const uint8_t inputs = offset == 6 && modemLines_ ? LineAt(now) : 0;
        return uart_.Read(offset, now, inputs);
    }
    // A port that is not open: a UART "is present" when its device exists.
    for (int i = 0; i < 4; ++i) {
        if (port == kBases[i]) {
            const std::string path =
                devicePath_.empty() ? "/dev/ttyS" + std::to_string(i) : devicePath_;
            return access(path.c_str(), F_OK) == 0 ? 0x00 : 0xFF;
        }
    }
    return 0xFF;
}

void TtyPlatform::Out(uint16_t port, uint8_t value) {
    std::lock_guard guard(lock_);
    if (speaker_.Handles(port)) {
        speaker_.Out(port, value);
        return;
    }
    if (fd_ < 0 || port < base_ || port >= base_ + 8) {
        return;
    }
    const bool inTick = std::this_thread::get_id() == tickThreadId_;
    const int64_t now = inTick ? tickCycles_ : std::max(tickCycles_, NowCycles());
    // When the model reports an output change, the real DTR and RTS follow and the quiet count
    // that batching waits for starts again.
    if (uart_.Write(port - base_, value, now)) {
        ApplyModemControl(uart_.mcr());
        lastOutputChange_ = ticks_.load();
    }
    // Other threads wake the tick thread so it recomputes the next interrupt time from the new
    // register state.
    if (!inTick) {
        wake_.notify_all();
    }
}

void TtyPlatform::ApplyModemControl(uint8_t mcr) {
    if (!modemLines_) {
        return;
    }
    int on = 0;
    int off = 0;
    ((mcr & 0x01) ? on : off) |= TIOCM_DTR;
    ((mcr & 0x02) ? on : off) |= TIOCM_RTS;
    if ((on != 0 && ioctl(fd_, TIOCMBIS, &on) < 0) ||
        (off != 0 && ioctl(fd_, TIOCMBIC, &off) < 0)) {
        // Written directly because lock_ is already held here and SetError would lock it again.
        lastError_ = std::string("setting DTR/RTS failed: ") + std::strerror(errno);
    }
}

uint32_t TtyPlatform::VirtualizeIrq(uint16_t, uint16_t portBase, InterruptSink* sink) {
    const std::string path = PathFor(portBase);
    if (path.empty()) {
        SetError("no device for this port");
        return 0;
    }
    return VirtualizeDevice(path, portBase, sink);
}

uint32_t TtyPlatform::VirtualizeDevice(const std::string& path, uint16_t portBase,
                                       InterruptSink* sink) {
    if (fd_ >= 0) {
        SetError(path + ": port already open");
        return 0;
    }
    // Non-blocking so the open does not wait for carrier, and without becoming a controlling
    // terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(path + ": " + std::strerror(errno));
        return 0;
    }
    if (!isatty(fd)) {
        SetError(path + ": not a terminal device");
        close(fd);
        return 0;
    }
    int bits = 0;
    const bool modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
    // A tty without modem lines is accepted only when the options allow; DTR, RTS and the status
    // inputs then do nothing.
    if (!modemLines && options_.requireModemLines) {
        SetError(path + ": no modem-control lines (" + std::strerror(errno) + ")");
        close(fd);
        return 0;
    }
    if (modemLines) {
        // Opening a tty raises DTR and RTS, which would key a transmitter: drop both.
        int lines = TIOCM_DTR | TIOCM_RTS;
        if (ioctl(fd, TIOCMBIC, &lines) < 0) {
            SetError(path + ": cannot drop DTR/RTS: " + std::strerror(errno));
            close(fd);
            return 0;
        }
    }
    {
        std::lock_guard guard(lock_);
        fd_ = fd;
        base_ = portBase;
        modemLines_ = modemLines;
        sink_ = sink;
        // Without its divisor a quiet line's first tick would leave the next one seconds
        // away, so the model keeps it across reopens as a real UART does.
        uart_.Reopen();
        tickCycles_ = 0;
        epochNs_ = MonotonicNs();
    }
    {
        std::lock_guard guard(edgeLock_);
        edges_.clear();
        // The edge log restarts from the levels read at open.
        lineBeforeEdges_ = MsrFromModemBits(bits);
    }
    // Threads start last, with interrupts masked until PhysicallyUnmask.
    stop_ = false;
    unmasked_ = false;
    monitorDone_ = false;
    monitorThread_ = std::thread([this] { MonitorLoop(); });
    tickThread_ = std::thread([this] { TickLoop(); });
    return 1;
}

void TtyPlatform::PhysicallyUnmask(uint32_t) {
    // The notify lets a tick thread idling in its 20 ms wait schedule at once.
    unmasked_ = true;
    wake_.notify_all();
}

void TtyPlatform::PhysicallyMask(uint32_t) {
    unmasked_ = false;
}

void TtyPlatform::ForceDefaultBehavior(uint32_t) {
    Stop();
}

void TtyPlatform::Stop() {
    // Does nothing when no thread runs, so a second call, such as the destructor's after
    // ForceDefaultBehavior, returns at once.
    if (!tickThread_.joinable() && !monitorThread_.joinable()) {
        return;
    }
    stop_ = true;
    wake_.notify_all();
    if (tickThread_.joinable()) {
        // The tick thread goes first; stop_ is passed to the driver's Interrupt, so a tick waiting
        // for the driver gives up.
        tickThread_.join();
    }
    if (monitorThread_.joinable()) {
        // TIOCMIWAIT only returns on a line change or a signal.
        const pthread_t handle = monitorThread_.native_handle();
        // Signalled repeatedly, since a signal sent before the thread enters TIOCMIWAIT does not
        // end the wait.
        while (!monitorDone_.load()) {
            pthread_kill(handle, WakeSignal());
            usleep(1000);
        }
        monitorThread_.join();
    }
    std::lock_guard guard(lock_);
    if (fd_ >= 0) {
        if (modemLines_) {
            int lines = TIOCM_DTR | TIOCM_RTS;
            ioctl(fd_, TIOCMBIC, &lines);  // best effort on the way out
        }
        close(fd_);
        fd_ = -1;
    }
    lost_ = false;
    sink_ = nullptr;
    tickThreadId_ = {};
}

void TtyPlatform::TickLoop() {
    {
        std::lock_guard guard(lock_);
        // Recorded so that In and Out on this thread use the tick's model time.
        tickThreadId_ = std::this_thread::get_id();
    }
    sched_param param{};
    param.sched_priority = 50;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // best effort
    while (!stop_.load()) {
        int64_t next = Uart8250::kNever;
        bool batch = false;
        {
            std::unique_lock lk(lock_);
            // Interrupts are scheduled only while unmasked and with OUT2 (MCR bit 3) set;
            // otherwise the thread waits up to 20 ms or until woken.
            if (unmasked_.load() && (uart_.mcr() & 0x08) != 0) {
                next = uart_.NextInterruptTime();
            }
            if (next == Uart8250::kNever) {
                wake_.wait_for(lk, std::chrono::milliseconds(20));
                continue;
            }
            // Batching applies only while receiving, after more than quietTicksBeforeBatching
            // handled interrupts with no output change.
            batch = receiving_.load() &&
                    ticks_.load() - lastOutputChange_ > options_.quietTicksBeforeBatching;
        }
        int64_t deadline = epochNs_ + CyclesToNs(next) + options_.lagNanoseconds;
        if (batch && options_.batchNanoseconds > 0) {
            const int64_t b = options_.batchNanoseconds;
            const int64_t own = deadline;
            // Rounded up to the next multiple of b: with b = 1000000 ns a deadline at 5300000
            // becomes 6000000, so ticks due within one slot run back to back.
            deadline = (deadline + b - 1) / b * b;
            if (deadline != own) {
                ++batched_;
            }
        }
        SleepUntil(deadline, stop_);
        if (stop_.load()) {
            break;
        }
        bool take = false;
        InterruptSink* sink = nullptr;
        {
            std::lock_guard guard(lock_);
            // The model advances to the scheduled time, not the wake time, so sleep jitter and
            // batching do not shift the model's sample times; tickCycles_ never moves back.
            if (next > tickCycles_) {
                tickCycles_ = next;
            }
            uart_.Advance(tickCycles_);
            take = unmasked_.load() && uart_.TakeInterrupt();
            sink = sink_;
        }
        // The sink runs outside lock_ because the driver calls In and Out, which take it; only
        // handled interrupts count as ticks.
        if (take && sink != nullptr && sink->Interrupt(stop_)) {
            ++ticks_;
        }
    }
}

bool TtyPlatform::CheckHangUp() {
    // With no events asked for and no timeout, poll still reports hang-up, error and a bad
    // descriptor without waiting.
    pollfd p{fd_, 0, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        return false;
    }
    // The device has gone (a USB adapter unplugged, the terminal hung up): every further
    // call on it fails. The port stays lost until it is closed.
    lost_ = true;
    SetError("the serial device has gone");
    return true;
}

void TtyPlatform::MonitorLoop() {
    // Installs the wake signal's handler before the first wait, so Stop's signal interrupts the
    // ioctl instead of taking the default action, which ends the process.
    WakeSignal();
    uint8_t last = 0;
    {
        std::lock_guard guard(edgeLock_);
        last = lineBeforeEdges_;
    }
    bool waitWorks = modemLines_;
    int sinceCheck = 0;
    while (!stop_.load() && !lost_.load()) {
        // Without modem lines there are no edges to record; the loop only checks for hang-up every
        // 10 ms.
        if (!modemLines_) {
            usleep(10000);
            CheckHangUp();
            continue;
        }
        if (waitWorks) {
            if (ioctl(fd_, TIOCMIWAIT, kModemInputs) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (CheckHangUp()) {
                    break;
                }
                // Any other failure that is not a hang-up falls back to polling every 100 µs, with
                // a hang-up check about every 1000 polls.
                waitWorks = false;  // driver without TIOCMIWAIT: poll instead
            }
        } else {
            usleep(100);
            if (++sinceCheck >= 1000) {  // every 0.1 s or so
                sinceCheck = 0;
                if (CheckHangUp()) {
                    break;
                }
            }
        }
        // The time stamp is taken after the wake, so an edge's recorded time includes the wake
        // latency.
        const int64_t now = MonotonicNs();
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) < 0) {
            if (CheckHangUp()) {
                break;
            }
            continue;
        }
        const uint8_t msr = MsrFromModemBits(bits);
        // A poll or wake with no net change, such as a line that went and came back, records
        // nothing.
        if (msr == last) {
            continue;
        }
        last = msr;
        std::lock_guard guard(edgeLock_);
        edges_.push_back({now, msr});
        // The log holds at most 65536 edges; dropped ones fold into lineBeforeEdges_, so later
        // reads still see the right level.
        while (edges_.size() > 65536) {
            lineBeforeEdges_ = edges_.front().msr;
            edges_.pop_front();
        }
    }
    // Lets Stop end its signalling loop.
    monitorDone_ = true;
}

// CPU time used by the tick thread; 0 when it does not run or its clock cannot be read.
int64_t TtyPlatform::TickThreadCpuNanoseconds() {
    if (!tickThread_.joinable()) {
        return 0;
    }
    clockid_t clock;
    if (pthread_getcpuclockid(tickThread_.native_handle(), &clock) != 0) {
        return 0;
    }
    timespec ts;
    if (clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void* TtyPlatform::PageAllocate(uint32_t pages) {
    // Zeroed pages of 4096 bytes, null on failure as Platform requires.
    return std::calloc(pages, 4096);
}

void TtyPlatform::PageFree(void* pages) {
    std::free(pages);
}

}  // namespace kvx
