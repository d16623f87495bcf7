// A small stand-in for the Plug and Play configuration manager: it records what a driver
// registers for a devnode (logical configuration, resource descriptors, event handler), holds
// the configuration it "allocated", and delivers configuration events to the handler.
// Any thread; its own lock is never held while a handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace kvx {

struct ResourceDescriptor {
    uint32_t type = 0;  // KVX_RES_IO or KVX_RES_IRQ
    std::vector<uint8_t> data;
};

struct AllocatedConfig {
    std::vector<uint16_t> ioBases;
    std::vector<uint16_t> irqs;
};

class ConfigManager {
  public:
    using Handler = std::function<uint32_t(uint32_t function, uint32_t devnode)>;

    // --- services a driver calls -----------------------------------------------------
    // Starts an empty logical configuration on `devnode` (any earlier one is replaced).
    uint32_t AddEmptyLogConf(uint32_t devnode, uint32_t priority, uint32_t flags);
    uint32_t AddResDes(uint32_t devnode, uint32_t type, const void* data, uint32_t size,
                       uint32_t flags);
    uint32_t RegisterDeviceDriver(uint32_t devnode, Handler handler, uint32_t refData,
                                  uint32_t flags);
    uint32_t GetAllocLogConf(uint32_t devnode, AllocatedConfig& config);

    // --- the system's side -----------------------------------------------------------
    void SetAllocated(uint32_t devnode, AllocatedConfig config, uint32_t error);
    uint32_t Event(uint32_t devnode, uint32_t function);
    // Descriptor `index` of the devnode's configuration; false when there is none.
    bool Resource(uint32_t devnode, uint32_t index, ResourceDescriptor& out);

  private:
    struct Node {
        bool hasLogConf = false;
        std::vector<ResourceDescriptor> resources;
        Handler handler;
        AllocatedConfig allocated;
        uint32_t allocError = 0;
        bool hasAllocation = false;
    };
    std::mutex lock;
    std::map<uint32_t, Node> nodes;
};

}  // namespace kvx
