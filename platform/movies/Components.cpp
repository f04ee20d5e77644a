#include "platform/movies/Components.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Registration {
    uintptr_t id;
    ComponentDescription description;
    ComponentRoutineUPP entryPoint;
};

struct OpenInstance {
    uintptr_t componentId;
    ComponentRoutineUPP entryPoint;
    bool closing;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> components; // newest first
    std::unordered_map<uintptr_t, OpenInstance> instances;
    uintptr_t lastId = 0;
};

// Never destroyed: instances held by static objects are closed during exit,
// possibly after every other static object has gone.
Registry &registry() {
    static Registry &shared = *new Registry;
    return shared;
}

// Components and instances are numbered from one counter, so their values
// are unique and never null.
template <class Opaque> Opaque *opaque(uintptr_t id) { return reinterpret_cast<Opaque *>(id); }
template <class Opaque> uintptr_t idOf(Opaque *value) { return reinterpret_cast<uintptr_t>(value); }

ComponentResult sendRequest(ComponentRoutineUPP entryPoint, SInt16 selector, ComponentInstance instance) {
    ComponentParameters params{};
    params.paramSize = sizeof params.params[0];
    params.what = selector;
    params.params[0] = reinterpret_cast<long>(instance);
    return entryPoint(&params, nullptr);
}

} // namespace

Component RegisterComponent(const ComponentDescription *description, ComponentRoutineUPP entryPoint, SInt16 /*global*/,
                            Handle /*componentName*/, Handle /*componentInfo*/, Handle /*componentIcon*/) {
    if (description == nullptr || entryPoint == nullptr) {
        return nullptr;
    }
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const uintptr_t id = ++shared.lastId;
    shared.components.insert(shared.components.begin(), Registration{id, *description, entryPoint});
    return opaque<ComponentRecord>(id);
}

OSErr UnregisterComponent(Component component) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const uintptr_t id = idOf(component);
    auto registration = std::find_if(shared.components.begin(), shared.components.end(),
                                     [id](const Registration &candidate) { return candidate.id == id; });
    if (registration == shared.components.end()) {
        return invalidComponentID;
    }
    const bool inUse = std::any_of(shared.instances.begin(), shared.instances.end(),
                                   [id](const auto &entry) { return entry.second.componentId == id; });
    if (inUse) {
        return validInstancesExist;
    }
    shared.components.erase(registration);
    return noErr;
}

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
    Registry &shared = registry();
    ComponentInstance instance = nullptr;
    ComponentRoutineUPP entryPoint = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        auto registration =
            std::find_if(shared.components.begin(), shared.components.end(), [&](const Registration &candidate) {
                return candidate.description.componentType == componentType &&
                       candidate.description.componentSubType == componentSubType;
            });
        if (registration == shared.components.end()) {
            return nullptr;
        }
        const uintptr_t id = ++shared.lastId;
        entryPoint = registration->entryPoint;
        shared.instances.emplace(id, OpenInstance{registration->id, entryPoint, false});
        instance = opaque<ComponentInstanceRecord>(id);
    }
    if (sendRequest(entryPoint, kComponentOpenSelect, instance) != noErr) {
        CloseComponent(instance);
        return nullptr;
    }
    return instance;
}

ComponentResult CloseComponent(ComponentInstance instance) {
    Registry &shared = registry();
    const uintptr_t id = idOf(instance);
    ComponentRoutineUPP entryPoint = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        auto open = shared.instances.find(id);
        if (open == shared.instances.end() || open->second.closing) {
            return badComponentInstance;
        }
        // The instance stays valid while its component handles the close
        // request; a second close meanwhile is refused.
        open->second.closing = true;
        entryPoint = open->second.entryPoint;
    }
    const ComponentResult result = sendRequest(entryPoint, kComponentCloseSelect, instance);
    std::lock_guard lock(shared.mutex);
    shared.instances.erase(id);
    return result;
}
