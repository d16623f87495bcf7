// Loading the driver library and the request wrappers.
#include "kvx_client.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "program_paths.h"

namespace varlo {
namespace {

// Returns null when the library lacks `name`, so every caller must check the pointer before
// calling through it.
template <typename T>
T Symbol(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

}  // namespace

// Calling this again while a library is loaded keeps that library and ignores `explicitPath`.
// Otherwise candidates are tried in order and the first that loads with the request entry point
// wins. Each failure appends its reason to loadError_, so a full miss reports every candidate,
// separated by "; ".
bool CKvxClient::OpenDriver(const std::string& explicitPath) {
    if (IsOpen()) {
        return true;
    }
    // Keeps reasons from an earlier failed open out of this attempt's report.
    loadError_.clear();
    std::vector<std::string> candidates;
    if (!explicitPath.empty()) {
        candidates.push_back(explicitPath);
    } else {
        if (const char* env = std::getenv(kKvxPathVariable); env != nullptr && *env != '\0') {
            candidates.emplace_back(env);
        }
        // An empty folder is skipped; joining it would give "/libkvx.so" at the file-system root.
        if (const std::string dir = ProgramDirectory(); !dir.empty()) {
            candidates.push_back(dir + "/" + kKvxLibraryName);
        }
        if (const std::string dir = PrivateLibraryDirectory(); !dir.empty()) {
            candidates.push_back(dir + "/" + kKvxLibraryName);  // installed
        }
        // Having no slash, this name makes dlopen search the library path instead of the current
        // folder.
        candidates.emplace_back(kKvxLibraryName);  // the library search path
    }
    for (const std::string& path : candidates) {
        if (TryLoad(path)) {
            return true;
        }
    }
    return false;
}

// Only kvx_device_io_control is required. Every other entry may be missing and stays null, and the
// wrappers and Control then fall back.
bool CKvxClient::TryLoad(const std::string& path) {
    // A name with a slash is a file; dlopen of a missing file just fails.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        if (!loadError_.empty()) {
            loadError_ += "; ";
        }
        // When dlerror gives nothing, a generic text with the path is used instead.
        loadError_ += why != nullptr ? why : path + ": cannot load";
        return false;
    }
    auto ioControl = Symbol<KvxDeviceIoControlFn>(handle, "kvx_device_io_control");
    if (ioControl == nullptr) {
        if (!loadError_.empty()) {
            loadError_ += "; ";
        }
        loadError_ += path + ": no request entry point";
        // A library without the request entry is unloaded again, so it holds nothing after a
        // refused load.
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    ioControl_ = ioControl;
    control_ = Symbol<KvxControlFn>(handle, "kvx_control");
    setDevicePath_ = Symbol<KvxSetDevicePathFn>(handle, "kvx_set_device_path");
    lastError_ = Symbol<KvxLastErrorFn>(handle, "kvx_last_error");
    portLost_ = Symbol<KvxPortLostFn>(handle, "kvx_port_lost");
    harness_.emuEnable = Symbol<KvxEmuEnableFn>(handle, "kvx_emu_enable");
    harness_.emuSetInput = Symbol<KvxEmuSetInputFn>(handle, "kvx_emu_set_input");
    harness_.emuSetOutput = Symbol<KvxEmuSetOutputFn>(handle, "kvx_emu_set_output");
    harness_.emuRunUntil = Symbol<KvxEmuRunUntilFn>(handle, "kvx_emu_run_until");
    harness_.emuNow = Symbol<KvxEmuNowFn>(handle, "kvx_emu_now");
    harness_.emuFailPageAllocations =
        Symbol<KvxEmuFailPageAllocationsFn>(handle, "kvx_emu_fail_page_allocations");
    harness_.emuSpeakerHz = Symbol<KvxEmuSpeakerHzFn>(handle, "kvx_emu_speaker_hz");
    harness_.cmSetAllocated =
        Symbol<decltype(harness_.cmSetAllocated)>(handle, "kvx_cm_set_allocated");
    harness_.cmEvent = Symbol<decltype(harness_.cmEvent)>(handle, "kvx_cm_event");
    harness_.cmResource = Symbol<decltype(harness_.cmResource)>(handle, "kvx_cm_resource");
    loadedPath_ = path;
    // On success, the reasons left by earlier candidates in the list are dropped.
    loadError_.clear();
    // What the system does for a dynamic driver opened by name.
    Control(KVX_SYS_DYNAMIC_DEVICE_INIT, 0, 0);
    Request(KVX_REQ_SYSTEM_OPEN, nullptr, 0, nullptr, 0);
    return true;
}

void CKvxClient::CloseDriver() {
    if (handle_ == nullptr) {
        return;
    }
    // The library releases its port when the last handle goes and it is unloaded, as the
    // system's exit message would; other holders of the same library keep theirs.
    Request(KVX_REQ_SYSTEM_CLOSE, nullptr, 0, nullptr, 0);
    // Unloaded only after the close request, since that request runs through the library's own
    // entry point.
    dlclose(handle_);
    handle_ = nullptr;
    ioControl_ = nullptr;
    control_ = nullptr;
    setDevicePath_ = nullptr;
    lastError_ = nullptr;
    portLost_ = nullptr;
    // Every pointer is reset, so IsOpen is false and each wrapper answers its fallback until the
    // next OpenDriver.
    harness_ = KvxHarness{};
    loadedPath_.clear();
}

// `returned` is zeroed before anything else, so it reads 0 when no driver is loaded.
uint32_t CKvxClient::Request(uint32_t code, const void* in, uint32_t inSize, void* out,
                             uint32_t outSize, uint32_t* returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (ioControl_ == nullptr) {
        return KVX_ERROR_NOT_SUPPORTED;
    }
    return ioControl_(code, in, inSize, out, outSize, returned);
}

uint32_t CKvxClient::Control(uint32_t message, uint32_t devnode, uint32_t loadType,
                             KvxIoctlParams* params) {
    // This also answers 1 when a library is loaded but exports no kvx_control.
    if (control_ == nullptr) {
        return 1;
    }
    return control_(message, devnode, loadType, params);
}

// `out` starts as the fallback in little-endian order, and the driver's bytes replace it only if
// it writes them. For example, fallback 1 gives {1, 0} and answers 1. If the driver writes {0x34,
// 0x12}, the answer is 0x1234.
uint16_t CKvxClient::Answer16(uint32_t code, uint16_t fallback, const void* in, uint32_t inSize) {
    // The answer is preset; the request's own result is not examined.
    uint8_t out[2] = {static_cast<uint8_t>(fallback), static_cast<uint8_t>(fallback >> 8)};
    if (IsOpen()) {
        Request(code, in, inSize, out, sizeof out);
    }
    return static_cast<uint16_t>(out[0] | out[1] << 8);
}

std::string CKvxClient::TestText() {
    // The driver may fill 256 bytes; the 257th stays zero, so the text always ends.
    char text[257] = {};
    if (IsOpen()) {
        Request(KVX_REQ_TEST, nullptr, 0, text, sizeof text - 1);
    }
    return text;
}

uint16_t CKvxClient::SyncState() {
    return Answer16(KVX_REQ_SYNC_STATE, 0);
}
uint16_t CKvxClient::TransmitReady() {
    return Answer16(KVX_REQ_TRANSMIT_READY, 1);
}
uint16_t CKvxClient::PttState() {
    return Answer16(KVX_REQ_PTT_STATE, 0);
}

uint16_t CKvxClient::StartTransmit(const TransmitPacket& packet) {
    // TransmitPacket: 320 x u32 codewords | u32 bit rate (little-endian).
    uint8_t bytes[KVX_TRANSMIT_PACKET_SIZE];
    // Codeword i goes to bytes 4i to 4i+3, lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (size_t i = 0; i < packet.codewords.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            bytes[4 * i + k] = static_cast<uint8_t>(packet.codewords[i] >> (8 * k));
        }
    }
    for (int k = 0; k < 4; ++k) {
        // The bit rate follows the 320 codewords, at 320 x 4 = 1280.
        bytes[1280 + k] = static_cast<uint8_t>(packet.bitRate >> (8 * k));
    }
    return Answer16(KVX_REQ_START_TRANSMIT, 0, bytes, sizeof bytes);
}

void CKvxClient::StartReceive() {
    if (IsOpen()) {
        Request(KVX_REQ_START_RECEIVE, nullptr, 0, nullptr, 0);
    }
}

void CKvxClient::Configure(const DriverConfig& config) {
    if (!IsOpen()) {
        return;
    }
    const auto bytes = config.Bytes();
    Request(KVX_REQ_CONFIGURE, bytes.data(), bytes.size(), nullptr, 0);
}

bool CKvxClient::FetchCodewords(CodewordBlock& block) {
    if (!IsOpen()) {
        return false;
    }
    std::vector<uint8_t> bytes(KVX_CODEWORD_BLOCK_SIZE);
    // The reply is decoded only on a zero result, so a failed request leaves `block` as it was.
    if (Request(KVX_REQ_FETCH_CODEWORDS, nullptr, 0, bytes.data(), KVX_CODEWORD_BLOCK_SIZE) != 0) {
        return false;
    }
    // After the loop, `p` points past the last codeword slot, at the u16 count and then the u16
    // bit rate.
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < block.codewords.size(); ++i, p += 4) {
        block.codewords[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    // A count beyond the block's capacity cannot be true: keep what the block holds.
    block.count =
        std::min<uint16_t>(static_cast<uint16_t>(p[0] | p[1] << 8), CodewordBlock::kCapacity);
    block.bitRate = static_cast<uint16_t>(p[2] | p[3] << 8);
    return true;
}

uint16_t CKvxClient::SetPort(const PortSetup& setup) {
    const auto bytes = setup.Bytes();
    return Answer16(KVX_REQ_PORT_SETUP, 1, bytes.data(), bytes.size());
}

uint16_t CKvxClient::TransmitState() {
    return Answer16(KVX_REQ_TRANSMIT_STATE, 0);
}
uint16_t CKvxClient::Version() {
    return Answer16(KVX_REQ_VERSION, 0);
}

uint16_t CKvxClient::OpenPort(uint16_t enable) {
    // The flag is sent as a little-endian u16; the answer defaults to 1 without the driver.
    const uint8_t bytes[2] = {static_cast<uint8_t>(enable), static_cast<uint8_t>(enable >> 8)};
    return Answer16(KVX_REQ_OPEN_PORT, 1, bytes, sizeof bytes);
}

uint16_t CKvxClient::PnpConfigured() {
    return Answer16(KVX_REQ_PNP_CONFIGURED, 0);
}

void CKvxClient::SetDevicePath(const std::string& path) {
    if (setDevicePath_ != nullptr) {
        setDevicePath_(path.c_str());
    }
}

// The driver's entry writes its text into the 512-byte buffer, and that is returned as a string.
std::string CKvxClient::LastPlatformError() {
    if (lastError_ == nullptr) {
        return {};
    }
    char text[512];
    lastError_(text, sizeof text);
    return text;
}

}  // namespace varlo

namespace varlo {

// Reports false when the library has no kvx_port_lost, so callers cannot tell a missing entry from
// a live port.
bool CKvxClient::PortLost() {
    return portLost_ != nullptr && portLost_() != 0;
}

}  // namespace varlo
