// The program side of serial reception: opening and checking the driver once, handing the
// port, interrupt and receive settings to it (OpenSerialPort), and the 100 ms poll that
// fetches the driver's codewords for the assembler when a reception ends and asks for the
// settings to be re-applied when a transmission ends. Owned by the document or a tool; every
// call runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine.h"
#include "kvx_client.h"

namespace varlo {

inline constexpr int kMsgPortAssignmentFailed = 33459;
inline constexpr int kMsgDriverNotFound = 33460;
inline constexpr int kMsgDriverOutOfDate = 33461;
inline constexpr int ID_APPLY_SETTINGS = 1310;

// The settings this path reads, by their stored names; defaults as stored.
struct SerialSettings {
    int port = 1;           // 0..3: 0x3F8, 0x2F8, 0x3E8, 0x2E8
    std::string comdevice;  // device path instead of /dev/ttyS<port>; empty = by port
    int irq = 0;            // setting `int`, 0..7: IRQ 3, 4, 5, 7, 9, 10, 11, 12
    int rxbitrate = 3;      // 0 = 2400, 1 = 1200, 2 = 512, 3 = automatic
    int errcor = 0;
    uint32_t syncword = kDefaultSyncWord;
    int rxline = 0;  // 0 CTS, 1 DSR
    int debug = 0;
    int txdelay = 20;
    int txinv = 0;
    int pttinv = 1;
    int usecom = 0;
};

// Port base and IRQ for the setting indexes; 0 for an index outside the table.
uint16_t PortBaseFromIndex(int port);
uint16_t IrqFromIndex(int irq);
// rxbitrate 0..3 -> 2400, 1200, 512, 0 (automatic); anything else -> 0.
uint16_t DriverRateFromRxBitRate(int rxbitrate);

class CSerialReceiver {
  public:
    // Shows a message by its string id (33460, 33461); the GUI puts up the box.
    using MessageFn = std::function<void(int stringId)>;
    // Sends a command id to the main window and returns when it has been handled.
    using CommandFn = std::function<void(int commandId)>;

    // Wires the engine's serial fetch to `driver`; both must outlive this object.
    CSerialReceiver(CKvxClient& driver, CEngine& engine);
    ~CSerialReceiver();
    CSerialReceiver(const CSerialReceiver&) = delete;
    CSerialReceiver& operator=(const CSerialReceiver&) = delete;

    void SetMessageCallback(MessageFn fn) { message_ = std::move(fn); }
    void SetCommandCallback(CommandFn fn) { command_ = std::move(fn); }
    // Told when the port's device goes (true) and when the port is open again (false).
    using PortLostFn = std::function<void(bool lost)>;
    void SetPortLostCallback(PortLostFn fn) { portLostFn_ = std::move(fn); }
    // The port's device has gone and has not come back yet.
    bool PortLost() const { return portLost_; }

    // Opens the driver and checks its interface version (27), once per run: message 33460
    // when it does not load, 33461 (and closed again) when the version differs. True = open.
    bool OpenAndCheckDriver(const std::string& explicitPath = {});

    // Brings the port into the state the settings ask for. False only when `usecom` was on
    // and the driver refused the port; then `usecom` has been set to 0 and the caller shows
    // message 33459.
    bool OpenSerialPort(SerialSettings& settings);

    // The entry ApplySettings calls every time: the first call opens and checks the driver
    // (unless already done), then OpenSerialPort. A driver that failed is reported (33460,
    // 33461) once, by the first call with `usecom` on.
    bool ApplySerialSettings(SerialSettings& settings, const std::string& explicitPath = {});

    // The 100 ms timer's work while `usecom` is on. When the driver reports the port's
    // device gone, the port is closed and tried again every 2 s with the last settings.
    void PollSerialReceiver();

    // At document destruction: closes the port (code 12 with 0) and the driver.
    void Shutdown();

    uint32_t lastSyncState = 0;
    uint32_t lastTransmitState = 0;

  private:
    CKvxClient& driver_;
    CEngine& engine_;
    MessageFn message_;
    CommandFn command_;
    // The lost-port watch of each poll: false while the port is lost (nothing to poll).
    bool WatchPort();
    // Opens and checks the driver: 0, or the message id of its failure.
    int CheckDriver(const std::string& explicitPath);
    bool driverChecked_ = false;
    int driverFailure_ = 0;  // the failure's message id until it has been shown, else 0
    PortLostFn portLostFn_;
    bool portLost_ = false;
    int pollsUntilRetry_ = 0;
    SerialSettings lastSettings_;  // of the last port opened, for reopening it
};

}  // namespace varlo
