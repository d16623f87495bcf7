// The runtime's teardown against a capture device that never rests: its thread hands buffers
// to the main thread right up to the moment it is told to stop, and it always holds some in
// hand, which come back when it stops. No hand-off may come after the runtime's receiver of
// those buffers is gone: such a post would reach a destroyed object.
#include "monitor_runtime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "tamsa_doc.h"
#include "temp_dir.h"

namespace varlo {
namespace {

// What the test sees of the hand-offs; shared by the test and the device's thread.
struct HandOffLog {
    std::atomic<bool> receiverGone{false};
    std::atomic<int> handOffs{0};
    std::atomic<int> lateHandOffs{0};  // made after the receiver was gone
};

// Hands over the oldest buffer, filled with silence, whenever another one is queued behind
// it, as fast as the main thread gives buffers back; so it is busy whenever the main thread
// is, and Reset always has buffers to give back.
class BusyDevice : public CaptureDevice {
  public:
    BusyDevice(BufferDoneFn done, std::shared_ptr<HandOffLog> log)
        : done_(std::move(done)), log_(std::move(log)) {}
    ~BusyDevice() override { Join(); }

    bool AddBuffer(int index, uint8_t* data) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({index, data});
        }
        changed_.notify_all();
        return true;
    }
    bool Start() override {
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Reset() override {
        Join();
        std::deque<Slot> given;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given.swap(queue_);
            stop_ = false;
        }
        for (const Slot& s : given)
            HandOff(s.index, 0);
    }
    bool Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.empty();
    }
    uint32_t TakeLostBuffers() override { return 0; }
    bool Failed() const override { return false; }

  private:
    struct Slot {
        int index;
        uint8_t* data;
    };

    void HandOff(int index, int bytes) {
        if (log_->receiverGone)
            ++log_->lateHandOffs;
        ++log_->handOffs;
        done_(index, bytes);
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || queue_.size() > 1; });
            if (stop_)
                return;
            const Slot s = queue_.front();
            queue_.pop_front();
            lock.unlock();
            std::memset(s.data, 0, BufferedCaptureDevice::kBufferBytes);
            HandOff(s.index, BufferedCaptureDevice::kBufferBytes);
            lock.lock();
        }
    }

    void Join() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    BufferDoneFn done_;
    std::shared_ptr<HandOffLog> log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> queue_;
    bool stop_ = false;
    std::thread thread_;
};

class BusySystem : public CaptureSystem {
  public:
    explicit BusySystem(std::shared_ptr<HandOffLog> log) : log_(std::move(log)) {}
    int DeviceCount() override { return 1; }
    bool DeviceName(int, std::string& name) override {
        name = "busy";
        return true;
    }
    bool ReadFormats(int, uint32_t& formats) override {
        formats = kFormat11k16Mono | kFormat11k16Stereo;
        return true;
    }
    std::unique_ptr<CaptureDevice> Open(int, const CaptureFormat&, BufferDoneFn done) override {
        return std::make_unique<BusyDevice>(std::move(done), log_);
    }

  private:
    std::shared_ptr<HandOffLog> log_;
};

// Notes the receivers of queued calls delivered on the main thread: the runtime has one for
// the buffers, which is otherwise out of a test's reach.
class QueuedCallReceivers : public QObject {
  public:
    QueuedCallReceivers() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCallReceivers() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::set<QObject*> seen;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            seen.insert(receiver);
        return false;
    }
};

TEST(MonitorRuntime, NoBufferIsHandedOverAfterTheReceiverIsGone) {
    test::TempDir config;
    test::TempDir data;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(config.Path()));
    // A few rounds, each torn down at a different point of the device's hand-offs.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto log = std::make_shared<HandOffLog>();
        CTamsaDoc doc(nullptr, QString::fromStdString(data.Path()));
        doc.SetPersistent(false);
        auto runtime = std::make_unique<MonitorRuntime>(
            doc, [](int) {}, std::make_unique<BusySystem>(log));
        doc.Holders().hardware.usesndcrd = 1;
        doc.Holders().hardware.cardnum = 0;
        doc.Holders().options.enabletcpip = 0;
        doc.ApplySettings();
        ASSERT_TRUE(runtime->Capture().IsOpen());

        QueuedCallReceivers receivers;
        const uint64_t target = 40 + 7 * static_cast<uint64_t>(round);
        for (int i = 0; i < 100000 && runtime->Capture().demodulatedCount < target; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_GE(runtime->Capture().demodulatedCount, target);
        ASSERT_EQ(receivers.seen.size(), 1u) << "the buffers' receiver is not the only one";
        QObject::connect(*receivers.seen.begin(), &QObject::destroyed,
                         [log] { log->receiverGone = true; });

        // Torn down while the device is handing over and holds buffers.
        runtime.reset();
        EXPECT_TRUE(log->receiverGone);
        EXPECT_EQ(log->lateHandOffs, 0) << "of " << log->handOffs << " hand-offs";
        // Nothing posted may be left for a receiver that is gone.
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace varlo
