// The KVX driver logic: request dispatch, port handling, the interrupt handler with its
// receive side (SampleTick) and transmit side (TransmitTick), and the Plug and Play handler.
// Requests come from the program's thread, interrupts from the platform (the emulated clock
// or the tty tick thread); one lock serialises both, so no request sees half a tick.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "config_manager.h"
#include "platform.h"

namespace kvx {

class Driver : public InterruptSink {
  public:
    static constexpr uint32_t kRxCapacity = 16384;
    static constexpr int32_t kQuietPeriods = 47;
    // Searching bits without a preamble at the detected rate before detection restarts at 2400.
    static constexpr uint16_t kRateDwell = 64;
    static constexpr int32_t kPttTail = 100;
    static constexpr uint32_t kRxPages = (kRxCapacity * 4 + 4096) / 4096;

    Driver(Platform& platform, ConfigManager& configManager);
    ~Driver() override;

    // The request entry point: 0 or an error code; `returned` gets the bytes written.
    // KVX_ERROR_BUSY when called from inside a platform callback of this driver.
    uint32_t DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                             uint32_t outSize, uint32_t* returned);
    // The control procedure (system control messages).
    uint32_t Control(uint32_t message, uint32_t devnode, uint32_t loadType,
                     const void* ioctlParams);
    // Configuration-manager handler registered by RegisterDevNode.
    uint32_t OnConfigEvent(uint32_t function, uint32_t devnode);

    bool Interrupt(const std::atomic<bool>& abandon) override;

    // True while an IRQ is held (a port is open or half-open); also true when asked from
    // inside a platform callback, where the answer cannot be known.
    bool HoldsIrq();

  private:
    // --- requests, lock held ---------------------------------------------------------
    uint32_t Dispatch(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                      uint32_t outSize, uint32_t* returned);
    uint16_t SetPortRequest(const uint8_t* setup);
    uint16_t OpenPortRequest(uint16_t enable);
    uint16_t AcquirePort();
    void ReleasePort();
    void ConfigureRequest(const uint8_t* config);
    void StartReceive();
    void FetchCodewords(uint8_t* block);
    uint16_t StartTransmit(const uint8_t* packet);
    uint16_t TransmitStateRequest();
    void RegisterDevNode(uint32_t devnode);

    // --- interrupt time, lock held ---------------------------------------------------
    void InterruptHandler();
    void SampleTick();
    void TransmitTick();
    void WriteDivisor(int kind);
    void SendDataBit(uint32_t bit);
    void SetPtt(uint16_t on);
    void SetSpeaker(uint32_t frequency);
    bool CorrectWord(uint32_t& word) const;

    // The driver lock with the thread that holds it, so that a request made from inside a
    // platform callback (on the thread that already holds the lock) is refused with
    // KVX_ERROR_BUSY instead of waiting for itself.
    class Held {
      public:
        explicit Held(Driver& d) : d_(d) {
            d_.lock.lock();
            d_.lockOwner.store(std::this_thread::get_id());
        }
        Held(Driver& d, std::adopt_lock_t) : d_(d) {
            d_.lockOwner.store(std::this_thread::get_id());
        }
        ~Held() {
            d_.lockOwner.store(std::thread::id());
            d_.lock.unlock();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        Driver& d_;
    };
    bool HeldByThisThread() const { return lockOwner.load() == std::this_thread::get_id(); }

    Platform& platform;
    ConfigManager& configManager;
    std::mutex lock;
    std::atomic<std::thread::id> lockOwner{};

    // Port and control.
    uint16_t portBase = 0;
    uint16_t irqNumber = 0;
    uint16_t pnpConfigured = 0;
    uint16_t setupConfigured = 0;
    uint16_t portOpened = 0;
    uint16_t portActive = 0;
    uint32_t irqHandle = 0;
    uint32_t irqCount = 0;
    uint16_t driverMode = 0;  // 0 transmit, 1 receive
    uint8_t rxSampleLine = 0x10;
    uint16_t monitorSignals = 0;
    uint16_t errorLimit = 0;

    // Receive.
    uint8_t halfBitPhase = 0;
    uint32_t shiftRegister = 0;
    uint8_t prevSample = 0;
    uint8_t edgeAtBoundary = 0;
    int32_t quietCountdown = 0;
    int32_t syncCredit = 0;
    uint16_t wordInBatch = 0;
    uint16_t bitCount = 0;
    uint16_t rxRate = 1200;
    uint16_t autoRate = 0;
    uint16_t rateDwell = 0;  // bits searched at the detected rate without its preamble
    int32_t syncRate = 0;
    uint16_t rxPolarity = 1;
    uint32_t syncWord = 0x7CD215D8u;
    uint8_t divisorLow = 112;
    uint32_t* rxBuffer = nullptr;
    uint32_t rxCount = 0;
    std::array<uint16_t, 2048> syndromes;

    // Transmit.
    uint16_t txState = 0;  // 0 idle, 1 preamble, 2 sync word, 3 data
    std::array<uint32_t, 320> txBuffer{};
    uint16_t txRate = 1200;
    uint16_t txDelay = 0;
    uint16_t txInvert = 1;
    uint16_t pttInvert = 1;
    uint16_t pttState = 0;
    int32_t pttTailCountdown = 0;
    int32_t bitIndex = 0;
    int32_t wordIndex = 0;
    int32_t batchIndex = 0;
    uint16_t stallCount = 0;
    uint32_t lastIrqCount = 0;
};

}  // namespace kvx
