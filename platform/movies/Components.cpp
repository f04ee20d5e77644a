/*
 * Keeps registrations and open instances in one locked registry and turns their id numbers into
 * the pointer-shaped values callers hold, which are looked up and never dereferenced. A request
 * looks up the instance under the lock, copies its entry point and storage, drops the lock and
 * only then runs the component. The mutex is not recursive, so a component that calls back into
 * these functions would deadlock if the lock were still held. An instance is entered in the
 * registry before its open request and erased after its close request, and its component can be
 * unregistered only once it is gone.
 */
#include "platform/movies/Components.h"

#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Registration {
    // Matched against the number inside a Component; the position in the vector can't serve, since
    // each new registration shifts the others.
    uintptr_t id;
    ComponentDescription description;
    ComponentRoutineUPP entryPoint;
    std::string name;
    std::map<std::pair<OSType, SInt16>, std::vector<char>> resources;
};

struct OpenInstance {
    // Links the instance to its registration by id, because a pointer into the vector would dangle
    // after an insert or erase.
    uintptr_t componentId;
    ComponentRoutineUPP entryPoint;
    // Set while the close request runs. From then on openInstance no longer finds the entry, but
    // UnregisterComponent still counts it.
    bool closing;
    Handle storage;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> components; // newest first
    std::unordered_map<uintptr_t, OpenInstance> instances;
    // Incremented before use, so the first id is 1 and 0 stays free to mean null.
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

// Entry routines may be C++ code that throws; no exception crosses the
// component boundary.
ComponentResult dispatch(ComponentRoutineUPP entryPoint, ComponentParameters *params, Handle storage) {
    try {
        return entryPoint(params, storage);
    } catch (...) {
        return paramErr;
    }
}

ComponentResult sendRequest(ComponentRoutineUPP entryPoint, SInt16 selector, ComponentInstance instance,
                            Handle storage) {
    ComponentParameters params{};
    // Exactly one slot is declared, the instance itself; callWithParameters compares this size
    // with what a handler takes and answers paramErr if it is too small.
    params.paramSize = sizeof params.params[0];
    params.what = selector;
    params.params[0] = reinterpret_cast<intptr_t>(instance);
    return dispatch(entryPoint, &params, storage);
}

// Reads a length-prefixed name from a handle; a null or empty handle gives an empty name.
std::string nameOf(Handle componentName) {
    if (componentName == nullptr || GetHandleSize(componentName) == 0) {
        return {};
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(*componentName);
    // The length byte is capped by the bytes that follow it, so a wrong prefix can't read past the
    // handle: in a 4-byte handle a prefix of 10 gives min(10, 3) = 3 characters.
    const size_t length = std::min<size_t>(bytes[0], size_t(GetHandleSize(componentName)) - 1);
    return std::string(reinterpret_cast<const char *>(bytes + 1), length);
}

// The open instance of the value, or null; the registry's lock is held.
OpenInstance *openInstance(Registry &shared, ComponentInstance instance) {
    // The pointer handed out stays good while other instances are added, but not once this one is
    // erased, so callers use it only under the lock.
    auto open = shared.instances.find(idOf(instance));
    return open == shared.instances.end() || open->second.closing ? nullptr : &open->second;
}

} // namespace

Component RegisterComponent(const ComponentDescription *description, ComponentRoutineUPP entryPoint, SInt16 /*global*/,
                            Handle componentName, Handle /*componentInfo*/, Handle /*componentIcon*/) {
    if (description == nullptr || entryPoint == nullptr) {
        return nullptr;
    }
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const uintptr_t id = ++shared.lastId;
    // Inserting at the front is what makes every front-to-back search meet the newest registration
    // first.
    shared.components.insert(shared.components.begin(),
                             Registration{id, *description, entryPoint, nameOf(componentName), {}});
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
    // Instances in the middle of closing count too, so a component can't unregister itself from
    // its own close handler.
    const bool inUse = std::any_of(shared.instances.begin(), shared.instances.end(),
                                   [id](const auto &entry) { return entry.second.componentId == id; });
    if (inUse) {
        return validInstancesExist;
    }
    shared.components.erase(registration);
    return noErr;
}

namespace {

// Opens an instance of the registration the lookup finds (the registry's
// lock is taken for the lookup only); null when it finds none or the open
// request fails.
template <class Lookup> ComponentInstance openInstanceOf(Lookup &&lookup) {
    Registry &shared = registry();
    ComponentInstance instance = nullptr;
    ComponentRoutineUPP entryPoint = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        auto registration = std::find_if(shared.components.begin(), shared.components.end(), lookup);
        if (registration == shared.components.end()) {
            return nullptr;
        }
        const uintptr_t id = ++shared.lastId;
        entryPoint = registration->entryPoint;
        // The instance is recorded before the open request goes out, so the entry routine can
        // already call SetComponentInstanceStorage on it.
        shared.instances.emplace(id, OpenInstance{registration->id, entryPoint, false, nullptr});
        instance = opaque<ComponentInstanceRecord>(id);
    }
    if (sendRequest(entryPoint, kComponentOpenSelect, instance, nullptr) != noErr) {
        // A component that refuses to open still gets a close request, with whatever storage it
        // had set by then, possibly null.
        CloseComponent(instance);
        return nullptr;
    }
    return instance;
}

bool matches(const ComponentDescription &candidate, const ComponentDescription &looking) {
    // A zero field in the description looked for matches anything. Flags are compared only in the
    // masked bits: with mask 6 and wanted flags 2, a candidate with flags 3 matches, since 3 & 6 =
    // 2, while one with flags 6 does not.
    return (looking.componentType == 0 || looking.componentType == candidate.componentType) &&
           (looking.componentSubType == 0 || looking.componentSubType == candidate.componentSubType) &&
           (looking.componentManufacturer == 0 || looking.componentManufacturer == candidate.componentManufacturer) &&
           (candidate.componentFlags & looking.componentFlagsMask) ==
               (looking.componentFlags & looking.componentFlagsMask);
}

} // namespace

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
    // Here zero is no wildcard: both codes must be equal, unlike in FindNextComponent.
    return openInstanceOf([&](const Registration &candidate) {
        return candidate.description.componentType == componentType &&
               candidate.description.componentSubType == componentSubType;
    });
}

ComponentInstance OpenComponent(Component component) {
    const uintptr_t id = idOf(component);
    return openInstanceOf([id](const Registration &candidate) { return candidate.id == id; });
}

Component FindNextComponent(Component previous, const ComponentDescription *looking) {
    if (looking == nullptr) {
        return nullptr;
    }
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    auto from = shared.components.begin();
    if (previous != nullptr) {
        const uintptr_t id = idOf(previous);
        from = std::find_if(shared.components.begin(), shared.components.end(),
                            [id](const Registration &candidate) { return candidate.id == id; });
        if (from == shared.components.end()) {
            return nullptr;
        }
        // The search goes on towards older registrations. With ids 3, 2, 1 in the list and 3 as
        // previous, it starts at 2; a component registered during such a walk goes to the front
        // and is not visited.
        ++from;
    }
    auto found = std::find_if(from, shared.components.end(),
                              [&](const Registration &candidate) { return matches(candidate.description, *looking); });
    return found == shared.components.end() ? nullptr : opaque<ComponentRecord>(found->id);
}

ComponentResult CloseComponent(ComponentInstance instance) {
    Registry &shared = registry();
    const uintptr_t id = idOf(instance);
    ComponentRoutineUPP entryPoint = nullptr;
    Handle storage = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        OpenInstance *open = openInstance(shared, instance);
        if (open == nullptr) {
            return badComponentInstance;
        }
        // The instance stays valid while its component handles the close
        // request; a second close meanwhile is refused.
        open->closing = true;
        // Storage is copied out now because GetComponentInstanceStorage answers null once the
        // instance is closing; the close handler must use the storage passed to it.
        entryPoint = open->entryPoint;
        storage = open->storage;
    }
    const ComponentResult result = sendRequest(entryPoint, kComponentCloseSelect, instance, storage);
    std::lock_guard lock(shared.mutex);
    // Erased by id, as the lock was released during the request and other threads may have changed
    // the map meanwhile.
    shared.instances.erase(id);
    return result;
}

OSErr GetComponentInfo(Component component, ComponentDescription *description, Handle componentName,
                       Handle componentInfo, Handle componentIcon) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    uintptr_t id = idOf(component);
    // The value may name an instance instead. Ids come from one counter, so it can't be both; a
    // closing instance is not found here, its id matches no registration and the answer is
    // invalidComponentID.
    if (const OpenInstance *open = openInstance(shared, reinterpret_cast<ComponentInstance>(component))) {
        id = open->componentId;
    }
    auto registration = std::find_if(shared.components.begin(), shared.components.end(),
                                     [id](const Registration &candidate) { return candidate.id == id; });
    if (registration == shared.components.end()) {
        return invalidComponentID;
    }
    if (description != nullptr) {
        *description = registration->description;
    }
    if (componentName != nullptr) {
        const std::string &name = registration->name;
        // One extra byte holds the length prefix: "abc" takes 4 bytes, 3 followed by the letters.
        // The prefix fits a byte because nameOf never keeps more than 255 characters.
        SetHandleSize(componentName, Size(name.empty() ? 0 : name.size() + 1));
        if (!name.empty()) {
            **componentName = char(name.size());
            std::copy(name.begin(), name.end(), *componentName + 1);
        }
    }
    for (Handle unknown : {componentInfo, componentIcon}) {
        if (unknown != nullptr) {
            SetHandleSize(unknown, 0);
        }
    }
    return noErr;
}

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    // Does nothing once closing has begun, so a close handler can't replace its storage.
    if (OpenInstance *open = openInstance(shared, instance)) {
        open->storage = storage;
    }
}

Handle GetComponentInstanceStorage(ComponentInstance instance) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    // Null can mean either that the instance isn't open or that no storage was set.
    const OpenInstance *open = openInstance(shared, instance);
    return open == nullptr ? nullptr : open->storage;
}

ComponentResult CallComponent(ComponentInstance instance, ComponentParameters *params) {
    Registry &shared = registry();
    ComponentRoutineUPP entryPoint = nullptr;
    Handle storage = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        const OpenInstance *open = openInstance(shared, instance);
        if (open == nullptr) {
            return badComponentInstance;
        }
        entryPoint = open->entryPoint;
        // The request works with the storage as it was at this moment; a new handle set by the
        // entry routine is passed from the next request on.
        storage = open->storage;
    }
    return dispatch(entryPoint, params, storage);
}

namespace {

// The result points into the vector, which registering and unregistering rearrange, so it is valid
// only while the caller holds the lock.
Registration *registrationOf(Registry &shared, Component component) {
    const uintptr_t id = idOf(component);
    auto found = std::find_if(shared.components.begin(), shared.components.end(),
                              [id](const Registration &candidate) { return candidate.id == id; });
    return found == shared.components.end() ? nullptr : &*found;
}

} // namespace

OSErr GetComponentPublicResource(Component component, OSType resourceType, SInt16 resourceID, Handle *theResource) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const Registration *registration = registrationOf(shared, component);
    // The component is checked first: an unknown one answers invalidComponentID even when
    // theResource is null as well.
    if (registration == nullptr || theResource == nullptr) {
        return registration == nullptr ? OSErr(invalidComponentID) : OSErr(paramErr);
    }
    auto resource = registration->resources.find({resourceType, resourceID});
    // A resource stored with no bytes is still found, and gives an empty handle rather than
    // resNotFound.
    if (resource == registration->resources.end()) {
        return resNotFound;
    }
    *theResource = NewHandle(Size(resource->second.size()));
    if (*theResource == nullptr) {
        return memFullErr;
    }
    // The caller gets its own copy, so later changes to the registration don't reach it.
    std::copy(resource->second.begin(), resource->second.end(), **theResource);
    return noErr;
}

OSErr SetComponentPublicResource(Component component, OSType resourceType, SInt16 resourceID, const void *bytes,
                                 Size size) {
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    Registration *registration = registrationOf(shared, component);
    // Null bytes are accepted only with size 0, which stores an empty resource.
    if (registration == nullptr || size < 0 || (bytes == nullptr && size != 0)) {
        return registration == nullptr ? OSErr(invalidComponentID) : OSErr(paramErr);
    }
    const auto *first = static_cast<const char *>(bytes);
    // The pair of type and id is the key, so the same id under another type is a separate
    // resource. Unregistering the component drops them all.
    registration->resources[{resourceType, resourceID}] = std::vector<char>(first, first + size);
    return noErr;
}
