// Configuration-manager records and event delivery.
#include "config_manager.h"

#include "kvx_api.h"

namespace kvx {

// Priority and flags are ignored. operator[] creates the node for a new devnode, and clearing the
// descriptors makes a second call start the configuration over instead of appending to the old
// one.
uint32_t ConfigManager::AddEmptyLogConf(uint32_t devnode, uint32_t, uint32_t) {
    std::lock_guard guard(lock);
    Node& node = nodes[devnode];
    node.hasLogConf = true;
    node.resources.clear();
    return KVX_CR_SUCCESS;
}

// Stores its own copy of the `size` bytes at `data`, so the caller's buffer may go away
// afterwards. It fails with KVX_CR_FAILURE until AddEmptyLogConf has run for this devnode.
uint32_t ConfigManager::AddResDes(uint32_t devnode, uint32_t type, const void* data, uint32_t size,
                                  uint32_t) {
    std::lock_guard guard(lock);
    Node& node = nodes[devnode];
    if (!node.hasLogConf) {
        return KVX_CR_FAILURE;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    node.resources.push_back({type, std::vector<uint8_t>(bytes, bytes + size)});
    return KVX_CR_SUCCESS;
}

uint32_t ConfigManager::RegisterDeviceDriver(uint32_t devnode, Handler handler, uint32_t,
                                             uint32_t) {
    std::lock_guard guard(lock);
    nodes[devnode].handler = std::move(handler);
    return KVX_CR_SUCCESS;
}

// Answers KVX_CR_NO_SUCH_DEVNODE until SetAllocated has run for the devnode. A nonzero error
// stored by SetAllocated is returned as is and leaves `config` untouched.
uint32_t ConfigManager::GetAllocLogConf(uint32_t devnode, AllocatedConfig& config) {
    std::lock_guard guard(lock);
    auto it = nodes.find(devnode);
    if (it == nodes.end() || !it->second.hasAllocation) {
        return KVX_CR_NO_SUCH_DEVNODE;
    }
    if (it->second.allocError != 0) {
        return it->second.allocError;
    }
    config = it->second.allocated;
    return KVX_CR_SUCCESS;
}

void ConfigManager::SetAllocated(uint32_t devnode, AllocatedConfig config, uint32_t error) {
    std::lock_guard guard(lock);
    Node& node = nodes[devnode];
    node.allocated = std::move(config);
    node.allocError = error;
    node.hasAllocation = true;
}

// The handler is copied out under the lock and run after the lock is released. This lets a handler
// call back into the manager without blocking on the same mutex, as the driver's start event does
// with GetAllocLogConf.
uint32_t ConfigManager::Event(uint32_t devnode, uint32_t function) {
    Handler handler;
    {
        std::lock_guard guard(lock);
        auto it = nodes.find(devnode);
        if (it == nodes.end() || !it->second.handler) {
            return KVX_CR_NO_SUCH_DEVNODE;
        }
        handler = it->second.handler;
    }
    return handler(function, devnode);
}

bool ConfigManager::Resource(uint32_t devnode, uint32_t index, ResourceDescriptor& out) {
    std::lock_guard guard(lock);
    auto it = nodes.find(devnode);
    if (it == nodes.end() || index >= it->second.resources.size()) {
        return false;
    }
    out = it->second.resources[index];
    return true;
}

}  // namespace kvx
