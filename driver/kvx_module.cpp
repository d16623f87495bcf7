// The loadable module: one driver instance per loaded copy of libkvx.so, its platform
// backends and configuration manager, and the exported C entry points. Constructed on first
// use, torn down (port released, threads joined) when the library is unloaded.
#include <algorithm>
#include <cstring>
#include <string>

#include "config_manager.h"
#include "emulated_platform.h"
#include "kvx_api.h"
#include "kvx_driver.h"
#include "switch_platform.h"
#include "tty_platform.h"

// C linkage keeps the entry-point names unmangled, and default visibility keeps them exported from
// the shared object whatever the library's default visibility is.
#define KVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvx {
namespace {

// Members are built in declaration order and destroyed in reverse: the tty backend exists before
// the switch takes its address, the switch and configuration manager exist before the driver binds
// to them, and the driver is destroyed first, while both backends still exist.
struct Module {
    ConfigManager configManager;
    EmulatedPlatform emulated;
    TtyPlatform tty;
    SwitchPlatform platform{&tty};
    Driver driver{platform, configManager};
};

// A function-local static, so the module is built on the first call through any entry point, with
// its initialisation serialised by the language, and destroyed with the library's static objects.
Module& TheModule() {
    static Module module;
    return module;
}

}  // namespace
}  // namespace kvx

using kvx::TheModule;

KVX_EXPORT uint32_t kvx_device_io_control(uint32_t code, const void* in, uint32_t inSize, void* out,
                                          uint32_t outSize, uint32_t* returned) {
    return TheModule().driver.DeviceIoControl(code, in, inSize, out, outSize, returned);
}

KVX_EXPORT uint32_t kvx_control(uint32_t message, uint32_t devnode, uint32_t loadType,
                                KvxIoctlParams* params) {
    return TheModule().driver.Control(message, devnode, loadType, params);
}

// A null path is stored as empty, which makes the tty backend derive the device from the port base
// again (/dev/ttyS0 to /dev/ttyS3).
KVX_EXPORT void kvx_set_device_path(const char* path) {
    TheModule().tty.SetDevicePath(path != nullptr ? path : "");
}

KVX_EXPORT uint32_t kvx_last_error(char* text, uint32_t size) {
    const std::string error = TheModule().tty.LastError();
    // Copies at most size - 1 bytes and always terminates, but returns the untruncated length so a
    // caller can tell truncation: a 40-character error with size 16 gives 15 characters plus the
    // terminator and returns 40.
    if (text != nullptr && size > 0) {
        const size_t n = std::min<size_t>(error.size(), size - 1);
        std::memcpy(text, error.data(), n);
        text[n] = '\0';
    }
    return static_cast<uint32_t>(error.size());
}

KVX_EXPORT uint32_t kvx_port_lost(void) {
    return TheModule().tty.PortLost() ? 1u : 0u;
}

KVX_EXPORT void kvx_cm_set_allocated(uint32_t devnode, const uint16_t* ioBases, uint32_t ioCount,
                                     const uint16_t* irqs, uint32_t irqCount, uint32_t error) {
    kvx::AllocatedConfig config;
    // A null array leaves its list empty and its count is not read.
    if (ioBases != nullptr) {
        config.ioBases.assign(ioBases, ioBases + ioCount);
    }
    if (irqs != nullptr) {
        config.irqs.assign(irqs, irqs + irqCount);
    }
    TheModule().configManager.SetAllocated(devnode, std::move(config), error);
}

KVX_EXPORT uint32_t kvx_cm_event(uint32_t devnode, uint32_t function) {
    return TheModule().configManager.Event(devnode, function);
}

KVX_EXPORT uint32_t kvx_cm_resource(uint32_t devnode, uint32_t index, uint32_t* type, void* data,
                                    uint32_t size) {
    kvx::ResourceDescriptor descriptor;
    if (!TheModule().configManager.Resource(devnode, index, descriptor)) {
        return 0;
    }
    if (type != nullptr) {
        *type = descriptor.type;
    }
    // Copies at most size bytes but returns the full descriptor size; 0 is also the answer when no
    // descriptor exists at that index.
    if (data != nullptr) {
        std::memcpy(data, descriptor.data.data(), std::min<size_t>(size, descriptor.data.size()));
    }
    return static_cast<uint32_t>(descriptor.data.size());
}

KVX_EXPORT uint32_t kvx_emu_enable(uint32_t presentMask) {
    kvx::Module& m = TheModule();
    // The backend may only change while no IRQ is held, so 1 refuses; the emulated ports are reset
    // before the switch makes them the backend.
    if (m.driver.HoldsIrq()) {
        return 1;
    }
    m.emulated.Reset(presentMask);
    m.platform.Use(&m.emulated);
    return 0;
}

KVX_EXPORT void kvx_emu_set_input(uint16_t base, KvxEmuInputFn fn, void* context) {
    TheModule().emulated.SetInput(base, fn, context);
}

KVX_EXPORT void kvx_emu_set_output(uint16_t base, KvxEmuOutputFn fn, void* context) {
    TheModule().emulated.SetOutput(base, fn, context);
}

KVX_EXPORT uint64_t kvx_emu_run_until(double seconds) {
    return TheModule().emulated.RunUntil(seconds);
}

KVX_EXPORT double kvx_emu_now(void) {
    return TheModule().emulated.Now();
}

KVX_EXPORT void kvx_emu_fail_page_allocations(uint32_t count) {
    TheModule().emulated.FailPageAllocations(count);
}

KVX_EXPORT uint32_t kvx_emu_speaker_hz(void) {
    return TheModule().emulated.SpeakerHz();
}
