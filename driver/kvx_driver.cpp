// Request dispatch, the control procedure, port acquisition and Plug and Play registration.
// Every entry takes the driver lock; the interrupt handler takes the same lock, which keeps
// code 8's copy and reset atomic with respect to the ticks.
#include "kvx_driver.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "byte_layout.h"
#include "codeword.h"
#include "kvx_api.h"

namespace kvx {
namespace {

constexpr char kTestText[] = "Das ist ein Test";
// Index order here is the order of the ranges in the I/O descriptor built by RegisterDevNode.
constexpr uint16_t kPortBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

}  // namespace

Driver::Driver(Platform& platformIn, ConfigManager& configManagerIn)
    : platform(platformIn), configManager(configManagerIn), syndromes(varlo::SyndromeTable()) {}

// Closing under the lock hands the IRQ back, so the platform keeps no sink pointing at a destroyed
// driver.
Driver::~Driver() {
    Held guard(*this);
    portActive = 0;
    portOpened = 0;
    ReleasePort();
}

// Inside the driver's own call it answers true without taking the lock. Otherwise it reads
// irqHandle under the lock.
bool Driver::HoldsIrq() {
    if (HeldByThisThread()) {
        return true;
    }
    Held guard(*this);
    return irqHandle != 0;
}

// `returned` is zeroed first, so every failure reports no bytes. A request from the thread that
// already holds the lock (from inside a port callback) answers KVX_ERROR_BUSY. A null buffer
// counts as size 0, so it fails the size check instead of being written to.
uint32_t Driver::DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                 uint32_t outSize, uint32_t* returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (HeldByThisThread()) {
        return KVX_ERROR_BUSY;
    }
    Held guard(*this);
    return Dispatch(code, static_cast<const uint8_t*>(in), in != nullptr ? inSize : 0,
                    static_cast<uint8_t*>(out), out != nullptr ? outSize : 0, returned);
}

uint32_t Driver::Dispatch(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                          uint32_t outSize, uint32_t* returned) {
    // Required sizes first, so that a short buffer changes nothing.
    uint32_t needIn = 0;
    // Most requests answer one 16-bit value, so two output bytes is the default requirement.
    uint32_t needOut = 2;
    switch (code) {
        case KVX_REQ_SYSTEM_OPEN:
        case KVX_REQ_SYSTEM_CLOSE:
            // System open and close need no buffers and leave `returned` at 0.
            return 0;
        case KVX_REQ_TEST:
            needOut = sizeof kTestText;
            break;
        case KVX_REQ_SYNC_STATE:
        case KVX_REQ_TRANSMIT_READY:
        case KVX_REQ_PTT_STATE:
        case KVX_REQ_TRANSMIT_STATE:
        case KVX_REQ_VERSION:
        case KVX_REQ_PNP_CONFIGURED:
            break;
        case KVX_REQ_START_TRANSMIT:
            needIn = KVX_TRANSMIT_PACKET_SIZE;
            break;
        case KVX_REQ_START_RECEIVE:
            needOut = 0;
            break;
        case KVX_REQ_CONFIGURE:
            needIn = KVX_DRIVER_CONFIG_SIZE;
            needOut = 0;
            break;
        case KVX_REQ_FETCH_CODEWORDS:
            needOut = KVX_CODEWORD_BLOCK_SIZE;
            break;
        case KVX_REQ_PORT_SETUP:
            needIn = KVX_PORT_SETUP_SIZE;
            break;
        case KVX_REQ_OPEN_PORT:
            needIn = 2;
            break;
        default:
            return KVX_ERROR_NOT_SUPPORTED;
    }
    // Example: code 7 with inSize 10 fails here, since it needs 12, before any state is touched.
    if (inSize < needIn || outSize < needOut) {
        return KVX_ERROR_INSUFFICIENT_BUFFER;
    }

    uint16_t answer = 0;
    switch (code) {
        case KVX_REQ_TEST:
            std::memcpy(out, kTestText, sizeof kTestText);
            break;
        case KVX_REQ_SYNC_STATE:
            answer = static_cast<uint16_t>(syncCredit);
            break;
        case KVX_REQ_TRANSMIT_READY:
            answer = 1;
            break;
        case KVX_REQ_PTT_STATE:
            answer = pttState;
            break;
        case KVX_REQ_START_TRANSMIT:
            answer = StartTransmit(in);
            break;
        case KVX_REQ_START_RECEIVE:
            StartReceive();
            break;
        case KVX_REQ_CONFIGURE:
            ConfigureRequest(in);
            break;
        case KVX_REQ_FETCH_CODEWORDS:
            FetchCodewords(out);
            break;
        case KVX_REQ_PORT_SETUP:
            answer = SetPortRequest(in);
            break;
        case KVX_REQ_TRANSMIT_STATE:
            answer = TransmitStateRequest();
            break;
        case KVX_REQ_VERSION:
            answer = KVX_INTERFACE_VERSION;
            break;
        case KVX_REQ_OPEN_PORT:
            answer = OpenPortRequest(Get16(in));
            break;
        case KVX_REQ_PNP_CONFIGURED:
            answer = pnpConfigured;
            break;
        default:
            break;
    }
    // Only the two-byte answers are stored here, since codes 1 and 8 fill `out` themselves.
    // `returned` gets the whole required size, for example 65540 for code 8.
    if (needOut == 2) {
        Put16(out, answer);
    }
    if (returned != nullptr) {
        *returned = needOut;
    }
    return 0;
}

// A nested call from the locking thread answers busy for an ioctl and KVX_CR_FAILURE otherwise.
// Exit messages close the port under the lock. A new devnode is registered only for load type 2.
// An ioctl goes through DeviceIoControl, which takes the lock itself.
uint32_t Driver::Control(uint32_t message, uint32_t devnode, uint32_t loadType,
                         const void* ioctlParams) {
    if (HeldByThisThread()) {
        return message == KVX_W32_DEVICEIOCONTROL ? KVX_ERROR_BUSY : KVX_CR_FAILURE;
    }
    switch (message) {
        case KVX_SYSTEM_EXIT:
        case KVX_SYS_DYNAMIC_DEVICE_EXIT: {
            Held guard(*this);
            portActive = 0;
            portOpened = 0;
            ReleasePort();
            return 0;
        }
        case KVX_PNP_NEW_DEVNODE:
            if (loadType != 2) {
                return KVX_CR_DEFAULT;
            }
            RegisterDevNode(devnode);
            return KVX_CR_SUCCESS;
        case KVX_W32_DEVICEIOCONTROL: {
            if (ioctlParams == nullptr) {
                return KVX_ERROR_INSUFFICIENT_BUFFER;
            }
            const auto* p = static_cast<const KvxIoctlParams*>(ioctlParams);
            return DeviceIoControl(p->code, p->in, p->inSize, p->out, p->outSize, p->returned);
        }
        default:
            return 0;  // Device_Init, Sys_Dynamic_Device_Init and the rest
    }
}

// I/O descriptor (60 bytes): header
//   u16 count | u16 type (12) | u16 alloc base | u16 alloc end | u16 flags | u8 alias | u8 decode
// then `count` ranges of 12 bytes:
//   u16 align | u16 ports | u16 min | u16 max | u16 flags | u8 alias | u8 decode
// IRQ descriptor (8 bytes): u16 flags | u16 alloc number | u16 request mask | u16 reserved
void Driver::RegisterDevNode(uint32_t devnode) {
    // Builds one logical configuration: an I/O descriptor offering each of the four bases as an
    // eight-port range, then an IRQ descriptor. Any earlier configuration on the devnode is
    // replaced.
    configManager.AddEmptyLogConf(devnode, 0, 0);
    uint8_t io[60] = {};
    Put16(io + 0, 4);
    Put16(io + 2, 12);
    for (int i = 0; i < 4; ++i) {
        uint8_t* r = io + 12 + 12 * i;
        // For the first base this gives alignment 0xFFFF, 8 ports, min 0x3F8 and max 0x3FF.
        Put16(r + 0, 0xFFFF);
        Put16(r + 2, 8);
        Put16(r + 4, kPortBases[i]);
        Put16(r + 6, static_cast<uint16_t>(kPortBases[i] + 7));
        Put16(r + 8, 0);
        r[10] = 0xFF;
        r[11] = 0xFF;
    }
    configManager.AddResDes(devnode, KVX_RES_IO, io, sizeof io, 0);
    uint8_t irq[8] = {};
    Put16(irq + 4, 0x1EB8);  // IRQ 3, 4, 5, 7, 9, 10, 11, 12
    configManager.AddResDes(devnode, KVX_RES_IRQ, irq, sizeof irq, 0);
    // The handler captures `this`; ConfigManager::Event runs it outside the manager's lock.
    configManager.RegisterDeviceDriver(
        devnode, [this](uint32_t function, uint32_t node) { return OnConfigEvent(function, node); },
        0, 0);
}

// A start event takes the allocation and accepts exactly one I/O base and one IRQ. A base that
// reads 0xFF is refused. Acceptance stores the base and IRQ and sets pnpConfigured, after which
// setup requests no longer change them.
uint32_t Driver::OnConfigEvent(uint32_t function, uint32_t devnode) {
    if (HeldByThisThread()) {
        return KVX_CR_FAILURE;
    }
    switch (function) {
        case KVX_CONFIG_START: {
            AllocatedConfig config;
            const uint32_t result = configManager.GetAllocLogConf(devnode, config);
            if (result != KVX_CR_SUCCESS) {
                return result;
            }
            if (config.ioBases.size() != 1 || config.irqs.size() != 1) {
                return KVX_CR_FAILURE;
            }
            // The lock is taken only after GetAllocLogConf, so the manager is queried without the
            // driver lock held.
            Held guard(*this);
            if (platform.In(config.ioBases[0]) == 0xFF) {
                return KVX_CR_FAILURE;  // no UART
            }
            portBase = config.ioBases[0];
            irqNumber = config.irqs[0];
            pnpConfigured = 1;
            return KVX_CR_SUCCESS;
        }
        case KVX_CONFIG_STOP:
        // Stop and remove close the port the same way a system exit does.
        case KVX_CONFIG_REMOVE: {
            Held guard(*this);
            portActive = 0;
            portOpened = 0;
            ReleasePort();
            return KVX_CR_SUCCESS;
        }
        case KVX_CONFIG_TEST:
            return KVX_CR_SUCCESS;
        default:
            return KVX_CR_DEFAULT;
    }
}

// Setup layout is u16 base, u16 IRQ, u16 error limit. Once Plug and Play has configured the port,
// the request is acknowledged with 1 but changes nothing, so the allocated base and IRQ stay in
// force.
uint16_t Driver::SetPortRequest(const uint8_t* setup) {
    if (pnpConfigured == 1) {
        return 1;
    }
    portBase = Get16(setup);
    irqNumber = Get16(setup + 2);
    errorLimit = Get16(setup + 4);
    setupConfigured = 1;
    return 1;
}

// An open port is closed first, so enabling an open port reopens it and enable 0 only closes.
// Opening needs a base from Plug and Play or from a setup request. The answer is 1 or 0, and
// portActive mirrors it.
uint16_t Driver::OpenPortRequest(uint16_t enable) {
    if (portOpened == 1 || enable == 0) {
        portActive = 0;
        ReleasePort();
        portOpened = 0;
    }
    if (enable != 0) {
        if (pnpConfigured == 0 && setupConfigured == 0) {
            return 0;
        }
        portOpened = AcquirePort();
    }
    portActive = portOpened;
    return portOpened;
}

// The IRQ is virtualised first, which fails for an absent UART or one already taken. The receive
// buffer is allocated next. The IRQ is unmasked last, so no interrupt can arrive before rxBuffer
// exists.
uint16_t Driver::AcquirePort() {
    irqHandle = platform.VirtualizeIrq(irqNumber, portBase, this);
    if (irqHandle == 0) {
        return 0;
    }
    rxBuffer = static_cast<uint32_t*>(platform.PageAllocate(kRxPages));
    if (rxBuffer == nullptr) {
        // Without a buffer the port is useless: hand the IRQ back at once rather than keep a
        // virtualised IRQ that nothing will ever unmask.
        platform.PhysicallyMask(irqHandle);
        platform.ForceDefaultBehavior(irqHandle);
        irqHandle = 0;
        return 0;
    }
    platform.PhysicallyUnmask(irqHandle);
    return 1;
}

// Nothing happens when no IRQ is held. Otherwise it masks before handing the IRQ back, frees the
// buffer and silences the speaker.
void Driver::ReleasePort() {
    if (irqHandle == 0) {
        return;
    }
    platform.PhysicallyMask(irqHandle);
    platform.ForceDefaultBehavior(irqHandle);
    if (rxBuffer != nullptr) {
        platform.PageFree(rxBuffer);
        rxBuffer = nullptr;
    }
    irqHandle = 0;
    SetSpeaker(0);
}

// Layout: u16 rate at 0, where 0 selects autoRate; u16 txDelay at 2; u16 flags at 4; u16
// monitorSignals at 6; u32 sync word at 8, where 0 selects the built-in word. Flag bit 0 inverts
// transmit and bit 1 inverts PTT. Bit 2 samples DSR (0x20) instead of CTS (0x10). Transmit state
// is reset and the speaker silenced.
void Driver::ConfigureRequest(const uint8_t* config) {
    const uint16_t rate = Get16(config);
    rxRate = rate;
    txRate = rate;
    autoRate = rate == 0 ? 1 : 0;
    const uint32_t sync = Get32(config + 8);
    syncWord = sync != 0 ? sync : 0x7CD215D8u;
    txDelay = Get16(config + 2);
    const uint16_t flags = Get16(config + 4);
    txInvert = flags & 1u;
    pttInvert = (flags >> 1) & 1u;
    rxSampleLine = (flags & 4u) != 0 ? 0x20 : 0x10;
    monitorSignals = Get16(config + 6);
    txState = 0;
    SetSpeaker(0);
}

// Answers false without handling when called on the thread that holds the lock, or when `abandon`
// is set while waiting. Waiting yields for the first 63 attempts, then sleeps 20 µs per attempt.
// It answers true even when the port is closed and nothing is handled.
bool Driver::Interrupt(const std::atomic<bool>& abandon) {
    // A request holds the lock only briefly; a tick thread that is being stopped gives up
    // instead of waiting for the request that is stopping it.
    int attempts = 0;
    if (HeldByThisThread()) {
        return false;  // an interrupt raised from inside the driver's own port access
    }
    while (!lock.try_lock()) {
        if (abandon.load(std::memory_order_relaxed)) {
            return false;
        }
        if (++attempts < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    // try_lock already holds the mutex; the guard only releases it on return.
    Held guard(*this, std::adopt_lock);
    if (irqHandle != 0) {
        InterruptHandler();
    }
    return true;
}

void Driver::InterruptHandler() {
    // Refilling the holding register at once makes the next interrupt come one character
    // time after this one.
    platform.Out(portBase, 0);
    // Every tick is counted. Mode 1 samples, mode 0 transmits, and any other mode only counts.
    ++irqCount;
    if (driverMode == 1) {
        SampleTick();
    } else if (driverMode == 0) {
        TransmitTick();
    }
}

// Zero clears bits 0 and 1 of port 0x61 and keeps the rest, so the divisor below is never computed
// for 0. Otherwise it programs timer channel 2 with command 0xB6 and loads the divisor low byte
// first. For 1000 Hz: 1193180 / 1000 = 1193 = 0x04A9, sent as 0xA9 then 0x04.
void Driver::SetSpeaker(uint32_t frequency) {
    if (frequency == 0) {
        platform.Out(0x61, platform.In(0x61) & 0xFC);
        return;
    }
    platform.Out(0x61, platform.In(0x61) | 0x03);
    platform.Out(0x43, 0xB6);
    const uint32_t d = 1193180u / frequency;
    platform.Out(0x42, static_cast<uint8_t>(d));
    platform.Out(0x42, static_cast<uint8_t>(d >> 8));
}

}  // namespace kvx
