// OpenSerialPort, PollSerialReceiver and the once-per-run driver check.
#include "serial_receiver.h"

namespace varlo {

// Maps the setting index 0..3 to a port base in table order, so index 1 gives 0x2F8; any other
// index, negative ones included, gives 0.
uint16_t PortBaseFromIndex(int port) {
    static constexpr uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    return port >= 0 && port < 4 ? kBases[port] : 0;
}

// Index 0..7 into the IRQ table, so index 1 (the one the simulations use) gives IRQ 4; an index
// outside that range gives 0.
uint16_t IrqFromIndex(int irq) {
    static constexpr uint16_t kIrqs[8] = {3, 4, 5, 7, 9, 10, 11, 12};
    return irq >= 0 && irq < 8 ? kIrqs[irq] : 0;
}

// Index 3 (automatic) falls to the default and gives 0, as does any out-of-range value.
uint16_t DriverRateFromRxBitRate(int rxbitrate) {
    switch (rxbitrate) {
        case 0:
            return 2400;
        case 1:
            return 1200;
        case 2:
            return 512;
        default:
            return 0;
    }
}

CSerialReceiver::CSerialReceiver(CKvxClient& driver, CEngine& engine)
    : driver_(driver), engine_(engine) {
    // The lambda captures this, so the engine's fetch reaches this object's driver; the destructor
    // clears it so the engine is not left calling into a destroyed receiver.
    engine_.SetDriverFetch([this](CodewordBlock& block) { return driver_.FetchCodewords(block); });
}

CSerialReceiver::~CSerialReceiver() {
    engine_.SetDriverFetch(nullptr);
}

bool CSerialReceiver::OpenAndCheckDriver(const std::string& explicitPath) {
    const int failure = CheckDriver(explicitPath);
    if (failure != 0 && message_)
        message_(failure);
    return failure == 0;
}

int CSerialReceiver::CheckDriver(const std::string& explicitPath) {
    // Set before trying, so ApplySerialSettings runs the check only once per object, even when the
    // driver fails to load or is out of date.
    driverChecked_ = true;
    if (!driver_.OpenDriver(explicitPath))
        return kMsgDriverNotFound;
    // A loaded driver with any other interface version is closed again.
    if (driver_.Version() != KVX_INTERFACE_VERSION) {
        driver_.CloseDriver();
        return kMsgDriverOutOfDate;
    }
    return 0;
}

bool CSerialReceiver::OpenSerialPort(SerialSettings& settings) {
    // Stored before usecom can be zeroed below, so WatchPort reopens with the settings as they
    // were asked for.
    lastSettings_ = settings;
    if (portLost_ && settings.usecom == 0) {
        // Switched off while lost: nothing is waited for any more.
        portLost_ = false;
        if (portLostFn_)
            portLostFn_(false);
    }
    driver_.SetDevicePath(settings.comdevice);
    PortSetup setup;
    setup.base = PortBaseFromIndex(settings.port);
    setup.irq = IrqFromIndex(settings.irq);
    // Example: errcor 3 gives an error limit of 6.
    setup.errorLimit = static_cast<uint16_t>(2 * settings.errcor);
    driver_.SetPort(setup);
    // The usecom value goes to the driver as is; a nonzero answer counts as an open port, and only
    // then are the rate, line and sync settings sent and reception started.
    const uint16_t r = driver_.OpenPort(static_cast<uint16_t>(settings.usecom));
    if (r != 0) {
        const uint8_t mask = CEngine::RateMaskFromRxBitRate(settings.rxbitrate);
        // rateMask changes only for rxbitrate 0..3; any other value leaves the engine's current
        // mask.
        if (settings.rxbitrate >= 0 && settings.rxbitrate <= 3) {
            engine_.rateMask = mask;
        }
        DriverConfig config;
        config.rate = DriverRateFromRxBitRate(settings.rxbitrate);
        config.txDelay = static_cast<uint16_t>(settings.txdelay);
        // Packs rxline into bit 2, pttinv into bit 1 and txinv into bit 0 when each is 0 or 1: the
        // defaults (0, 1, 0) give 2, and rxline 1, pttinv 1, txinv 0 give 6.
        config.lineFlags =
            static_cast<uint16_t>(((settings.rxline * 2 | settings.pttinv) * 2) | settings.txinv);
        config.monitor = static_cast<uint16_t>(settings.debug);
        config.syncword = settings.syncword;
        driver_.Configure(config);
        driver_.StartReceive();
        return true;
    }
    // A refused port with usecom on turns usecom off in the caller's copy; with usecom already
    // off, a zero answer is the expected result.
    if (settings.usecom != 0) {
        settings.usecom = 0;
        return false;
    }
    return true;
}

bool CSerialReceiver::ApplySerialSettings(SerialSettings& settings,
                                          const std::string& explicitPath) {
    if (!driverChecked_)
        driverFailure_ = CheckDriver(explicitPath);
    // The driver's failure matters only to the serial receiver and transmitter: it is told
    // once, when they are first switched on.
    if (settings.usecom != 0 && driverFailure_ != 0) {
        if (message_)
            message_(driverFailure_);
        // Cleared so that later calls with usecom on stay silent.
        driverFailure_ = 0;
    }
    return OpenSerialPort(settings);
}

bool CSerialReceiver::WatchPort() {
    constexpr int kPollsPerRetry = 20;  // 2 s at the 100 ms tick
    if (!portLost_) {
        if (!driver_.PortLost())
            return true;
        // The first poll that finds the device gone closes the port and clears the remembered
        // states, so that a stale transmit or sync state cannot trigger work once the port is
        // back.
        portLost_ = true;
        pollsUntilRetry_ = kPollsPerRetry;
        driver_.OpenPort(0);
        lastSyncState = 0;
        lastTransmitState = 0;
        if (portLostFn_)
            portLostFn_(true);
        return false;
    }
    // Counts down from 20, so the first reopen is tried on the 20th poll after the loss.
    if (--pollsUntilRetry_ > 0)
        return false;
    pollsUntilRetry_ = kPollsPerRetry;
    // A copy, because OpenSerialPort zeroes usecom on failure; passing lastSettings_ itself would
    // turn usecom off there and keep every later retry from opening the port.
    SerialSettings again = lastSettings_;
    if (!OpenSerialPort(again))
        return false;
    portLost_ = false;
    if (portLostFn_)
        portLostFn_(false);
    return true;
}

void CSerialReceiver::PollSerialReceiver() {
    if (!WatchPort())
        return;
    // Only the change from nonzero to 0 counts, compared with the state the previous poll left.
    const uint16_t s = driver_.TransmitState();
    if (s == 0 && lastTransmitState != 0) {
        // The transmission has ended: re-applying the settings puts the driver back into
        // receive mode.
        if (command_) {
            command_(ID_APPLY_SETTINGS);
        }
    } else {
        const uint16_t c = driver_.SyncState();
        if (c != lastSyncState) {
            lastSyncState = driver_.SyncState();
            // A sync state that has changed to 0 means a reception has ended; AssembleBlock with
            // null gets its codewords through the driver fetch set in the constructor.
            if (lastSyncState == 0) {
                engine_.AssembleBlock(nullptr);
            }
        }
    }
    // Read again after any command, so the next poll compares against the state as it stands now.
    lastTransmitState = driver_.TransmitState();
}

void CSerialReceiver::Shutdown() {
    // OpenPort with 0 closes the port before the driver itself is closed.
    driver_.OpenPort(0);
    driver_.CloseDriver();
}

}  // namespace varlo
