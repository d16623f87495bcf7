// The program side of the driver interface: loading libkvx.so at run time (dlopen by name,
// with the search order below), the interface-version check, and one thin wrapper per
// request code whose result is preset to its fallback, so that it stands both without the
// driver and when a request fails. Owned by the document or a tool; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "codeword_block.h"
#include "driver_records.h"
#include "kvx_api.h"

namespace varlo {

inline constexpr char kKvxLibraryName[] = "libkvx.so";
inline constexpr char kKvxPathVariable[] = "VARLO_KVX_PATH";

// Entry points of the emulated-port harness and the configuration manager; all null when the
// loaded library does not export them.
struct KvxHarness {
    KvxEmuEnableFn emuEnable = nullptr;
    KvxEmuSetInputFn emuSetInput = nullptr;
    KvxEmuSetOutputFn emuSetOutput = nullptr;
    KvxEmuRunUntilFn emuRunUntil = nullptr;
    KvxEmuNowFn emuNow = nullptr;
    KvxEmuFailPageAllocationsFn emuFailPageAllocations = nullptr;
    KvxEmuSpeakerHzFn emuSpeakerHz = nullptr;
    void (*cmSetAllocated)(uint32_t, const uint16_t*, uint32_t, const uint16_t*, uint32_t,
                           uint32_t) = nullptr;
    uint32_t (*cmEvent)(uint32_t, uint32_t) = nullptr;
    uint32_t (*cmResource)(uint32_t, uint32_t, uint32_t*, void*, uint32_t) = nullptr;
    bool HasEmulation() const { return emuEnable && emuSetInput && emuSetOutput && emuRunUntil; }
};

class CKvxClient {
  public:
    CKvxClient() = default;
    CKvxClient(const CKvxClient&) = delete;
    CKvxClient& operator=(const CKvxClient&) = delete;
    ~CKvxClient() { CloseDriver(); }

    // Loads the driver. With `explicitPath` only that file is tried; otherwise, in order, the
    // path in $VARLO_KVX_PATH, libkvx.so next to the running program (the build tree), in the
    // private library folder it is installed to, and through the library search path. False (with
    // LoadError) when nothing loads or the file lacks the request entry point.
    bool OpenDriver(const std::string& explicitPath = {});
    // Drops this handle; the library is unloaded (and releases its port) with the last one.
    // No-op when closed.
    void CloseDriver();
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& LoadError() const { return loadError_; }
    const std::string& LoadedPath() const { return loadedPath_; }
    const KvxHarness& Harness() const { return harness_; }

    // --- wrappers; the fallback applies without the driver and when a request fails ---
    std::string TestText();                                // 1, fallback ""
    uint16_t SyncState();                                  // 2, fallback 0
    uint16_t TransmitReady();                              // 3, fallback 1
    uint16_t PttState();                                   // 4, fallback 0
    uint16_t StartTransmit(const TransmitPacket& packet);  // 5, fallback 0
    void StartReceive();                                   // 6
    void Configure(const DriverConfig& config);            // 7
    // 8: false (block untouched) without the driver or when the request fails.
    bool FetchCodewords(CodewordBlock& block);
    uint16_t SetPort(const PortSetup& setup);  // 9, fallback 1
    uint16_t TransmitState();                  // 10, fallback 0
    uint16_t Version();                        // 11, fallback 0
    uint16_t OpenPort(uint16_t enable);        // 12, fallback 1
    uint16_t PnpConfigured();                  // 13, fallback 0

    // Any request; answers the driver's result, or KVX_ERROR_NOT_SUPPORTED when closed.
    uint32_t Request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned = nullptr);
    // The control procedure; answers 1 when closed.
    uint32_t Control(uint32_t message, uint32_t devnode, uint32_t loadType,
                     KvxIoctlParams* params = nullptr);
    // Device path for the port (setting `comdevice`); ignored when closed.
    void SetDevicePath(const std::string& path);
    // The driver's last platform failure text (why a device did not open).
    std::string LastPlatformError();
    // Whether the open port's device has gone (false without the driver or the entry).
    bool PortLost();

  private:
    bool TryLoad(const std::string& path);
    uint16_t Answer16(uint32_t code, uint16_t fallback, const void* in = nullptr,
                      uint32_t inSize = 0);

    void* handle_ = nullptr;
    KvxDeviceIoControlFn ioControl_ = nullptr;
    KvxControlFn control_ = nullptr;
    KvxSetDevicePathFn setDevicePath_ = nullptr;
    KvxLastErrorFn lastError_ = nullptr;
    KvxPortLostFn portLost_ = nullptr;
    KvxHarness harness_;
    std::string loadError_;
    std::string loadedPath_;
};

}  // namespace varlo
