/*
 * Connects C++ objects to the platform's component manager. Registration hands over a factory's
 * description with one shared entry routine and remembers the factory in a list. An open request
 * finds the factory by its description, makes an object and stores the object's pointer as the
 * instance's storage. Later requests bring that pointer back, so they reach the object directly,
 * until close deletes it. Exceptions are turned into result codes at the entry routine. A separate
 * lookup gives printable names for data handler selectors.
 */
#include "tessik/components/CComponentObject.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cstring>
#include <new>

namespace tessik {

namespace {

constexpr ComponentResult kParamErr = -50;
constexpr ComponentResult kNoSpaceErr = -34;
constexpr ComponentResult kMemFullErr = -108;
constexpr ComponentResult kCantOpenHandler = -2005;
constexpr ComponentResult kComponentVersion = 0x00010001;
constexpr uint8_t kNoSpaceSubtype = 6;

// The subtype is tested first, so a no-space exception gives -34 whatever error number it carries.
// Otherwise an error of -43 is passed on as -43, and an error of 0 becomes -50, since 0 would read
// as success.
ComponentResult resultOf(const CException &exception) {
    if (exception.getKind().bytes[2] == kNoSpaceSubtype) {
        return kNoSpaceErr;
    }
    const long error = exception.getError();
    return error != 0 ? ComponentResult(error) : kParamErr;
}

// The name as a length-prefixed string in a new handle; null for no name.
CSharedObjectRef<CHandle> nameHandle(const CStringRef &name) {
    if (name.get() == nullptr) {
        return CSharedObjectRef<CHandle>();
    }
    const char *bytes = name->getUTF8Ptr();
    const size_t length = std::strlen(bytes);
    // The length must fit the single leading byte, which can count to 255 at most.
    if (length > 255) {
        internal::throwFailure<CParamException>(kinds::kParam, "Invalid name, > 255 len %s", bytes);
    }
    // One extra byte holds the length and no terminating zero is stored: a name of 4 bytes takes a
    // handle of 5.
    CSharedObjectRef<CHandle> handle(new CHandle(Size(length + 1)));
    Handle h = handle->getHandle();
    (*h)[0] = char(length);
    std::memcpy(*h + 1, bytes, length);
    return handle;
}

} // namespace

// The list holds plain pointers and nothing here removes or deletes them, so a registered factory
// must outlive every later open. The list is built during static initialisation; registering from
// another file's static initialiser could come too early.
std::list<CComponentObject::CComponentObjectFactory *> CComponentObject::sComponents;
const ComponentRoutineUPP CComponentObject::EntryRD = NewComponentRoutineUPP(&CComponentObject::sComponentMainEntry);
const ComponentFunctionUPP CComponentObject::OpenRD = NewComponentFunctionUPP(&CComponentObject::sOpen, 0x3F0);
const ComponentFunctionUPP CComponentObject::CloseRD = NewComponentFunctionUPP(&CComponentObject::sClose, 0x3F0);
const ComponentFunctionUPP CComponentObject::CanDoSelectorRD =
    NewComponentFunctionUPP(&CComponentObject::sCanDo, 0x2F0);
const ComponentFunctionUPP CComponentObject::GetVersionRD = NewComponentFunctionUPP(&CComponentObject::sVersion, 0xF0);

// By default there is no name, and registration then passes a null name handle.
CStringRef CComponentObject::CComponentObjectFactory::getName() { return CStringRef(); }

CComponentObject::~CComponentObject() = default;

// The factory joins the list only after the platform accepted it; a null component throws first
// and leaves the list unchanged. Adding at the front means that, of two factories with equal
// codes, the one registered last is found first. The name handle is held until the function
// returns, so it stays valid during the registration call.
void CComponentObject::sRegister(CComponentObjectFactory *factory) {
    throwIfNull(factory, "factory");
    const CSharedObjectRef<CHandle> name = nameHandle(factory->getName());
    Component C = RegisterComponent(&factory->getDescription(), EntryRD, 1,
                                    name.get() == nullptr ? nullptr : name->getHandle(), nullptr, nullptr);
    throwIfNull(C, "C");
    sComponents.push_front(factory);
}

// Called by the platform for every request to a registered component. No exception may pass into
// that caller, so each one ends here as a result code.
ComponentResult CComponentObject::sComponentMainEntry(ComponentParameters *params, char **storage) {
    try {
        throwIfNull(params, "params");
        const SInt16 selector = params->what;
        // Selectors from 0 up, and the target request, are handled by the object itself; the other
        // negative ones are dispatched below.
        if (selector >= 0 || selector == kComponentTargetSelect) {
            // Despite its type, storage is no real handle: it is the object pointer that sOpen
            // stored, cast back.
            auto *object = reinterpret_cast<CComponentObject *>(storage);
            throwIfNull(object, "object");
            return object->subComponentMainEntry(params);
        }
        switch (selector) {
        case kComponentOpenSelect:
            // No object exists yet at open, so this call goes without storage.
            return CallComponentFunction(params, OpenRD);
        case kComponentCloseSelect:
            return CallComponentFunctionWithStorage(storage, params, CloseRD);
        case kComponentCanDoSelect:
            return CallComponentFunctionWithStorage(storage, params, CanDoSelectorRD);
        case kComponentVersionSelect:
            return CallComponentFunction(params, GetVersionRD);
        default:
            return kParamErr;
        }
    } catch (const CException &exception) {
        return resultOf(exception);
    } catch (const std::bad_alloc &) {
        return kMemFullErr;
    } catch (...) {
        return kParamErr;
    }
}

ComponentResult CComponentObject::sOpen(ComponentInstance instance) {
    ComponentDescription description{};
    // The platform accepts an instance in place of a component here, which tells sOpen which
    // registered description is being opened.
    if (GetComponentInfo(reinterpret_cast<Component>(instance), &description, nullptr, nullptr, nullptr) != noErr) {
        return kCantOpenHandler;
    }
    for (CComponentObjectFactory *factory : sComponents) {
        const ComponentDescription &candidate = factory->getDescription();
        // Only these three codes decide the match; flags in the description are ignored.
        if (candidate.componentType != description.componentType ||
            candidate.componentSubType != description.componentSubType ||
            candidate.componentManufacturer != description.componentManufacturer) {
            continue;
        }
        CComponentObject *object = nullptr;
        try {
            // The first match is final: if it fails to make an object, the open fails and no later
            // factory is tried.
            object = factory->makeInstance(instance);
            throwIfNull(object, "object");
            SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(object));
        } catch (...) {
            // If makeInstance threw, object is still null and the delete does nothing; if a later
            // step threw, this frees the new object.
            delete object;
            return kCantOpenHandler;
        }
        return noErr;
    }
    return kCantOpenHandler;
}

ComponentResult CComponentObject::sClose(CComponentObject *object) {
    // Deleting null does nothing, so closing an instance whose open stored no object is harmless.
    delete object;
    return noErr;
}

// The four standard requests are answered without touching the object, so they work even when it
// is null. Any other selector needs an object to ask.
ComponentResult CComponentObject::sCanDo(CComponentObject *object, short selector) {
    switch (selector) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
    case kComponentVersionSelect:
        return 1;
    default:
        throwIfNull(object, "object");
        return object->canDo(selector);
    }
}

ComponentResult CComponentObject::sVersion() { return kComponentVersion; }

// The selector is the index, so the order of entries must not change: selector 2 gives
// "DataHGetData". Unused places at the end are filled so that no entry is null.
const char *const g_DataHNamesRange1[91] = {
    "",
    "DataHInit",
    "DataHGetData",
    "DataHPutData",
    "DataHFlushData",
    "DataHOpenForWrite",
    "DataHCloseForWrite",
    "DataHLoadIntoRam",
    "DataHOpenForRead",
    "DataHCloseForRead",
    "DataHSetDataRef",
    "DataHGetDataRef",
    "DataHCompareDataRef",
    "DataHTask",
    "DataHScheduleData",
    "DataHFinishData",
    "DataHFlushCache",
    "DataHResolveDataRef",
    "DataHGetFileSize",
    "DataHCanUseDataRef",
    "DataHGetVolumeList",
    "DataHWrite",
    "DataHPreextend",
    "DataHSetFileSize",
    "DataHGetFreeSpace",
    "DataHCreateFile",
    "DataHGetPreferredBlockSize",
    "DataHGetDeviceIndex",
    "DataHIsStreamingDataHandler",
    "DataHGetDataInBuffer",
    "DataHGetScheduleAheadTime",
    "DataHSetCacheSizeLimit",
    "DataHGetCacheSizeLimit",
    "DataHGetMovie",
    "DataHAddMovie",
    "DataHUpdateMovie",
    "DataHDoesBuffer",
    "DataHGetFileName",
    "DataHGetAvailableFileSize",
    "DataHGetTervoFileType",
    "DataHGetMIMEType",
    "DataHSetDataRefWithAnchor",
    "DataHGetDataRefWithAnchor",
    "DataHSetTervoFileType",
    "DataHSetTimeBase",
    "DataHGetInfoFlags",
    "DataHScheduleData64",
    "DataHWrite64",
    "DataHGetFileSize64",
    "DataHPreextend64",
    "DataHSetFileSize64",
    "DataHGetFreeSpace64",
    "DataHAppend64",
    "DataHReadAsync",
    "DataHPollRead",
    "DataHGetDataAvailability",
    "DataHGetLastModified",
    "DataHSetLastModified",
    "DataHGetFileSizeAsync",
    "DataHGetDataRefAsType",
    "DataHSetDataRefExtension",
    "DataHGetDataRefExtension",
    "DataHGetMovieWithFlags",
    "DataHSetInfo",
    "DataHGetFileTypeOrdering",
    "DataHCreateFileWithFlags",
    "DataHGetMIMETypeAsync",
    "DataHGetInfo",
    "DataHSetIdleManager",
    "DataHDeleteFile",
    "DataHSetMovieUsageFlags",
    "DataHUseTemporaryDataRef",
    "DataHGetTemporaryDataRefCapabilities",
    "DataHRenameFIle",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
};

// Indexed by the selector less 0x100: selector 0x103 gives entry 3, "DataHPlaybackHints".
const char *const g_DataHNamesRange2[22] = {
    "",
    "DataHUseTheCache",
    "DataHDoNotUseCache",
    "DataHPlaybackHints",
    "DataHSetExternalCache",
    "DataHGetExternalCache",
    "DataHAllowASync",
    "DataHDoNotAllowASync",
    "DataHMasterUseTheCache",
    "DataHMasterDoNotUseCache",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
    "out of range",
};

// Answers a constant string, never null, for any number. Selector 200 lies past the first table
// but below 0x100, so it gives "out of range", as do negative numbers. Selector 0x116 gives index
// 22, one past the second table, and is refused too. Selectors 0 and 0x100 give an empty name.
const char *getSelectorName(int selector) {
    constexpr int kRange2Start = 0x100;
    constexpr int kRange1Count = int(sizeof g_DataHNamesRange1 / sizeof g_DataHNamesRange1[0]);
    constexpr int kRange2Count = int(sizeof g_DataHNamesRange2 / sizeof g_DataHNamesRange2[0]);
    if (selector < kRange2Start) {
        return selector >= 0 && selector < kRange1Count ? g_DataHNamesRange1[selector] : "out of range";
    }
    const int index = selector - kRange2Start;
    return index < kRange2Count ? g_DataHNamesRange2[index] : "out of range";
}

} // namespace tessik
