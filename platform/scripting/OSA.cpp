/*
 * Keeps a table of scripts for each open component instance and serves the load, compile, run,
 * store and dispose calls from it. Opening an instance through the component registry makes its
 * entry and closing it erases the entry with its scripts, so calls outside that span are refused.
 * Incoming bytes are parsed into a Script and filed under a new ID, which later calls name. One
 * mutex guards the whole table, for lookups and edits but not while a script runs. A run's new
 * state goes back into the table, where a later store picks it up.
 */
#include "platform/scripting/OSA.h"

#include "platform/cf/CFString.h"
#include "platform/scripting/internal/ScriptContainer.h"
#include "platform/scripting/internal/ScriptRun.h"
#include "platform/toolbox/Aliases.h"
#include "platform/toolbox/AppleEvents.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using platform::scripting::internal::Script;

namespace {

constexpr AEEventID kOpenDocuments = 0x6f646f63; // 'odoc'
constexpr AEKeyword kDirectObject = 0x2d2d2d2d;  // '----'
constexpr DescType kAliasType = 0x616c6973;      // 'alis'

// Script IDs count separately in each instance, so the same number can name different scripts in
// two instances.
struct Instance {
    std::map<OSAID, Script> scripts;
    // Goes up by one before each use, so the first script gets 1 and not kOSANullScript. Disposing
    // does not lower it: with 1 and 2 made and 2 disposed, the next script is 3, and a stale 2 is
    // still refused.
    OSAID lastID = kOSANullScript;
};

struct Instances {
    std::mutex mutex;
    std::map<ComponentInstance, Instance> open;
};

// Never destroyed: instances held by static objects close during exit.
Instances &instances() {
    static Instances &shared = *new Instances;
    return shared;
}

// The component registry calls this for each request to an instance, with the instance itself as
// the first parameter. Open and close are the two requests answered here; the OSA calls go to the
// table directly.
ComponentResult entryPoint(ComponentParameters *params, Handle) {
    auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
    Instances &shared = instances();
    std::lock_guard lock(shared.mutex);
    switch (params->what) {
    case kComponentOpenSelect:
        shared.open[instance];
        return noErr;
    case kComponentCloseSelect:
        shared.open.erase(instance);
        return noErr;
    default:
        return errOSABadSelector;
    }
}

// Registered once, when the library loads.
const Component gComponent = [] {
    const ComponentDescription description{kOSAComponentType, kOSAGenericScriptingComponentSubtype, 0, 0, 0};
    return RegisterComponent(&description, entryPoint, 1, nullptr, nullptr, nullptr);
}();

// Runs call on the instance's state under the table's lock.
template <class Call> OSAError withInstance(ComponentInstance component, Call call) {
    Instances &shared = instances();
    // Held until call returns. The mutex is not recursive, so call must not itself use
    // withInstance or withScript, or the thread would block on itself.
    std::lock_guard lock(shared.mutex);
    const auto found = shared.open.find(component);
    return found == shared.open.end() ? badComponentInstance : call(found->second);
}

// An unknown instance gives badComponentInstance and an unknown ID errOSAInvalidID. The Script
// reference is good only inside call: once the lock is released, another thread may erase the
// script.
template <class Call> OSAError withScript(ComponentInstance component, OSAID id, Call call) {
    return withInstance(component, [&](Instance &instance) -> OSAError {
        const auto found = instance.scripts.find(id);
        return found == instance.scripts.end() ? errOSAInvalidID : call(found->second);
    });
}

std::string bytesOf(const AEDesc &desc) {
    std::string bytes(static_cast<size_t>(AEGetDescDataSize(&desc)), '\0');
    AEGetDescData(&desc, bytes.data(), static_cast<Size>(bytes.size()));
    return bytes;
}

// The text as UTF-8, any byte-order mark converted and dropped.
std::optional<std::string> sourceText(const AEDesc &desc) {
    std::string bytes = bytesOf(desc);
    CFStringEncoding encoding = kCFStringEncodingUTF8;
    if (desc.descriptorType == typeUnicodeText) {
        encoding = kCFStringEncodingUnicode;
    } else if (desc.descriptorType != typeUTF8Text && desc.descriptorType != typeChar) {
        return std::nullopt;
    }
    // The UTF-8 mark is cut by hand, before data is taken from the string. A UTF-16 mark is left
    // for CFString, which reads the byte order from it because the last argument below is true.
    if (encoding == kCFStringEncodingUTF8 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    const auto *data = reinterpret_cast<const UInt8 *>(bytes.data());
    CFStringRef text = CFStringCreateWithBytes(nullptr, data, CFIndex(bytes.size()), encoding, true);
    // Only 'TEXT' has a second reading. A lone byte 0x8E is not UTF-8, so the first attempt fails;
    // as Mac Roman it is an e with an acute accent, which becomes C3 A9 in the result.
    if (text == nullptr && desc.descriptorType == typeChar) {
        text = CFStringCreateWithBytes(nullptr, data, CFIndex(bytes.size()), kCFStringEncodingMacRoman, false);
    }
    if (text == nullptr) {
        return std::nullopt;
    }
    // The pointer belongs to text, so the characters are copied before the release. A null pointer
    // leaves source empty, which the caller treats like undecodable text.
    const char *utf8 = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
    std::optional<std::string> source;
    if (utf8 != nullptr) {
        source.emplace(utf8);
    }
    CFRelease(text);
    return source;
}

// Writes the ID only when the instance is open; otherwise the caller's variable keeps its value.
OSAError addScript(ComponentInstance component, Script script, OSAID *resultingScriptID) {
    return withInstance(component, [&](Instance &instance) -> OSAError {
        *resultingScriptID = ++instance.lastID;
        instance.scripts.emplace(*resultingScriptID, std::move(script));
        return noErr;
    });
}

// The paths of the documents an open-documents event names.
OSAError documentPaths(const AppleEvent &event, std::vector<std::string> &paths) {
    AEDescList list;
    if (AEGetParamDesc(&event, kDirectObject, typeAEList, &list) != noErr) {
        return errAEEventNotHandled;
    }
    long count = 0;
    OSAError result = AECountItems(&list, &count);
    // Apple event lists count from 1. An empty list gives no paths and noErr, so the script then
    // runs without documents. The first failure ends the loop, and its code is returned.
    for (long index = 1; result == noErr && index <= count; ++index) {
        AEDesc item;
        result = AEGetNthDesc(&list, index, kAliasType, nullptr, &item);
        if (result != noErr) {
            break;
        }
        // Copied out so that the descriptor can be disposed of at once, whatever happens to the
        // alias afterwards.
        const std::string bytes = bytesOf(item);
        AEDisposeDesc(&item);
        Handle alias = nullptr;
        FSRef target{};
        char path[PATH_MAX];
        // Resolving needs the alias record in a handle of its own, which is released whether or
        // not the resolving succeeds.
        result = PtrToHand(bytes.data(), &alias, static_cast<long>(bytes.size()));
        if (result == noErr) {
            result = FSResolveAliasWithMountFlags(nullptr, reinterpret_cast<AliasHandle>(alias), &target, nullptr,
                                                  kResolveAliasFileNoUI);
            DisposeHandle(alias);
        }
        if (result == noErr) {
            result = FSRefMakePath(&target, reinterpret_cast<UInt8 *>(path), sizeof path);
        }
        if (result == noErr) {
            paths.emplace_back(path);
        }
    }
    AEDisposeDesc(&list);
    return result;
}

// Shared by both execute calls. The result value is set to kOSANullScript first, so it is defined
// even when the script is not found.
OSAError run(ComponentInstance component, OSAID id, const std::vector<std::string> &documents,
             OSAID *resultingScriptValueID) {
    if (resultingScriptValueID != nullptr) {
        *resultingScriptValueID = kOSANullScript;
    }
    // The run happens outside the lock, on a copy, so other calls go on.
    std::optional<Script> copy;
    // Past this check copy is known to hold a script, which the dereference below relies on.
    if (const OSAError found = withScript(component, id,
                                          [&](Script &script) {
                                              copy = script;
                                              return OSAError(noErr);
                                          });
        found != noErr) {
        return found;
    }
    const OSAError result = platform::scripting::internal::runScript(*copy, documents);
    // Looks the script up again, since it may have been disposed of during the run; then nothing
    // is written and the run's result still stands. State and flag are written back after a failed
    // run too.
    withScript(component, id, [&](Script &script) {
        script.state = copy->state;
        script.modified = copy->modified;
        return OSAError(noErr);
    });
    return result;
}

} // namespace

OSAError OSALoad(ComponentInstance scriptingComponent, const AEDesc *scriptData, SInt32, OSAID *resultingScriptID) {
    if (scriptData == nullptr || resultingScriptID == nullptr) {
        return paramErr;
    }
    if (scriptData->descriptorType != typeOSAGenericStorage) {
        return errOSABadStorageType;
    }
    // Decoding happens before the table is locked, so bad data adds no script and uses up no ID.
    std::optional<Script> script = platform::scripting::internal::decodeContainer(bytesOf(*scriptData));
    return script ? addScript(scriptingComponent, std::move(*script), resultingScriptID) : OSAError(errAECorruptData);
}

OSAError OSACompile(ComponentInstance scriptingComponent, const AEDesc *sourceData, SInt32,
                    OSAID *previousAndResultingScriptID) {
    if (sourceData == nullptr || previousAndResultingScriptID == nullptr ||
        *previousAndResultingScriptID != kOSANullScript) {
        return paramErr;
    }
    // Undecodable text or another descriptor type is errAEWrongDataType; text that decodes but
    // lacks a usable first line is errOSAScriptError.
    std::optional<std::string> text = sourceText(*sourceData);
    if (!text) {
        return errAEWrongDataType;
    }
    std::optional<Script> script = platform::scripting::internal::scriptFromSource(std::move(*text));
    return script ? addScript(scriptingComponent, std::move(*script), previousAndResultingScriptID)
                  : OSAError(errOSAScriptError);
}

OSAError OSAExecute(ComponentInstance scriptingComponent, OSAID compiledScriptID, OSAID, SInt32,
                    OSAID *resultingScriptValueID) {
    return run(scriptingComponent, compiledScriptID, {}, resultingScriptValueID);
}

OSAError OSAExecuteEvent(ComponentInstance scriptingComponent, const AppleEvent *theAppleEvent, OSAID contextID, SInt32,
                         OSAID *resultingScriptValueID) {
    if (theAppleEvent == nullptr) {
        return paramErr;
    }
    AEEventClass eventClass = 0;
    AEEventID eventID = 0;
    // Both attributes must be readable and match before the direct object is looked at. An event
    // refused here starts no process and leaves the result value untouched.
    if (AEGetAttributePtr(theAppleEvent, keyEventClassAttr, typeType, nullptr, &eventClass, sizeof eventClass,
                          nullptr) != noErr ||
        AEGetAttributePtr(theAppleEvent, keyEventIDAttr, typeType, nullptr, &eventID, sizeof eventID, nullptr) !=
            noErr ||
        eventClass != kCoreEventClass || eventID != kOpenDocuments) {
        return errAEEventNotHandled;
    }
    std::vector<std::string> documents;
    if (const OSAError status = documentPaths(*theAppleEvent, documents); status != noErr) {
        return status;
    }
    return run(scriptingComponent, contextID, documents, resultingScriptValueID);
}

OSAError OSAGetScriptInfo(ComponentInstance scriptingComponent, OSAID scriptID, OSType selector, long *result) {
    if (result == nullptr) {
        return paramErr;
    }
    return withScript(scriptingComponent, scriptID, [&](Script &script) -> OSAError {
        if (selector != kOSAScriptIsModified) {
            return errOSABadSelector;
        }
        *result = script.modified ? 1 : 0;
        return noErr;
    });
}

OSAError OSAStore(ComponentInstance scriptingComponent, OSAID scriptID, DescType desiredType, SInt32,
                  AEDesc *resultingScriptData) {
    if (resultingScriptData == nullptr) {
        return paramErr;
    }
    // Done ahead of the checks that follow, so the caller holds an empty descriptor, fit to
    // dispose of, after any later error.
    AEInitializeDesc(resultingScriptData);
    if (desiredType != typeOSAGenericStorage) {
        return errOSABadStorageType;
    }
    return withScript(scriptingComponent, scriptID, [&](Script &script) -> OSAError {
        const std::string bytes = platform::scripting::internal::encodeContainer(script);
        const OSAError status =
            AECreateDesc(typeOSAGenericStorage, bytes.data(), static_cast<Size>(bytes.size()), resultingScriptData);
        // The flag is cleared only once the data has been handed over; after a failed store the
        // script still counts as modified.
        if (status == noErr) {
            script.modified = false;
        }
        return status;
    });
}

OSAError OSADispose(ComponentInstance scriptingComponent, OSAID scriptID) {
    // The null script is accepted as nothing to dispose of, but the instance must still be open.
    if (scriptID == kOSANullScript) {
        return withInstance(scriptingComponent, [](Instance &) { return OSAError(noErr); });
    }
    return withInstance(scriptingComponent, [&](Instance &instance) -> OSAError {
        return instance.scripts.erase(scriptID) == 1 ? OSAError(noErr) : OSAError(errOSAInvalidID);
    });
}

OSAError OSAGetStorageType(AEDataStorage scriptData, DescType *dscType) {
    if (dscType == nullptr) {
        return paramErr;
    }
    // Wraps the caller's handle without taking it over, so it is not disposed of here. The data is
    // decoded in full, not just checked for its opening bytes.
    const AEDesc desc{typeOSAGenericStorage, scriptData};
    if (scriptData == nullptr || !platform::scripting::internal::decodeContainer(bytesOf(desc))) {
        return errOSABadStorageType;
    }
    *dscType = typeOSAGenericStorage;
    return noErr;
}
