/*
 * Reads and rewrites the host's dynamic DNS settings, which are dictionaries holding lists of
 * "Domain" and "Enabled" entries. Reading goes through the dynamic store and copies the first
 * entry of each list into the caller's variables. Writing takes two steps: one method packs the
 * domains into a parameter dictionary, the other checks it, locks the preferences, replaces first
 * entries in a copy of the stored settings and saves that copy. The type-checked lookups at the
 * top serve both directions, so a malformed value is treated as an absent one.
 */
#include "tessik/networking/CNivoloUtils.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/internal/ScopedRef.h"
#include "platform/objc/NSMutableDictionary.h"
#include "platform/sysconfig/SCDynamicStore.h"
#include "platform/sysconfig/SCPreferences.h"
#include "platform/toolbox/MachineName.h"
#include "tessik/base/CSTR.h"

#include <string>

namespace tessik {

namespace {

using platform::ScopedRef;

constexpr const char *kConnectionName = "org.tessik.CNivoloUtils";
constexpr const char *kPreferencesName = "org.tessik.CNivoloUtils.set";
constexpr const char *kHostNameFallback = "nivoloshare";
// The limits of DNS on a whole name in text form and on a single label.
constexpr size_t kMaximumDomainBytes = 253;
constexpr size_t kMaximumLabelBytes = 63;

// The file-level constants of the settings' names.
const CStringRef dynamicDNSKey = CSTR("Setup:/Network/DynamicDNS");
// The path for writing through the preferences; the key above, with its "Setup:" prefix, is the
// one for reading from the dynamic store.
const CStringRef writeDynamicDNSKey = CSTR("/System/Network/DynamicDNS");
const CStringRef hostNamesKey = CSTR("HostNames");
const CStringRef regDomainsKey = CSTR("RegistrationDomains");
const CStringRef browseDomainsKey = CSTR("BrowseDomains");
const CStringRef domainKey = CSTR("Domain");
const CStringRef enabledKey = CSTR("Enabled");

CFStringRef key(const CStringRef &name) { return name->getStringRef(); }

// The value under name when it has the type; a value of another type, or a
// dictionary that is null, gives null.
const void *valueOfType(CFDictionaryRef dictionary, const CStringRef &name, CFTypeID type) {
    // Accepting null lets lookups be chained without checks between them:
    // domainIn(firstEntry(...)) gives null when any link is absent. The result is borrowed from
    // the dictionary and must not be released or used after it is gone.
    if (dictionary == nullptr) {
        return nullptr;
    }
    const void *value = CFDictionaryGetValue(dictionary, key(name));
    return value != nullptr && CFGetTypeID(value) == type ? value : nullptr;
}

CFDictionaryRef dictionaryIn(CFDictionaryRef dictionary, const CStringRef &name) {
    return static_cast<CFDictionaryRef>(valueOfType(dictionary, name, CFDictionaryGetTypeID()));
}

CFStringRef domainIn(CFDictionaryRef entry) {
    return static_cast<CFStringRef>(valueOfType(entry, domainKey, CFStringGetTypeID()));
}

CFNumberRef enabledIn(CFDictionaryRef entry) {
    return static_cast<CFNumberRef>(valueOfType(entry, enabledKey, CFNumberGetTypeID()));
}

// The first entry of the list under name, when there is one.
CFDictionaryRef firstEntry(CFDictionaryRef settings, const CStringRef &name) {
    const auto *list = static_cast<CFArrayRef>(valueOfType(settings, name, CFArrayGetTypeID()));
    if (list == nullptr || CFArrayGetCount(list) == 0) {
        return nullptr;
    }
    // The type is checked before the cast because the list comes from outside this code. When the
    // first entry is no dictionary, later entries are not tried.
    const void *entry = CFArrayGetValueAtIndex(list, 0);
    return CFGetTypeID(entry) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(entry) : nullptr;
}

// Leaves both outputs untouched when there is no domain, so the caller has to clear them first. A
// domain without a numeric "Enabled" is still returned, with the flag false.
void readPair(CFDictionaryRef settings, const CStringRef &name, CStringRef &domain, bool &enabled) {
    CFDictionaryRef entry = firstEntry(settings, name);
    CFStringRef text = domainIn(entry);
    if (text == nullptr) {
        return;
    }
    domain = new CString(text);
    CFNumberRef flag = enabledIn(entry);
    enabled = flag != nullptr && flag->boolValue();
}

// A new entry (the caller's): "Domain" and "Enabled".
CFMutableDictionaryRef newEntry(CFStringRef domain, CFNumberRef enabled) {
    // The type callbacks make the dictionary retain its keys and values, so the caller's own
    // references to them stay the caller's.
    CFMutableDictionaryRef entry =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(entry, key(domainKey), domain);
    CFDictionarySetValue(entry, key(enabledKey), enabled);
    return entry;
}

ScopedRef<CFNumberRef> makeFlag(bool enabled) {
    const int32_t value = enabled ? 1 : 0;
    return ScopedRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

// Puts a new entry first in the list under name in place of its first
// entry; the later entries stay.
void replaceFirstEntry(CFMutableDictionaryRef settings, const CStringRef &name, CFStringRef domain,
                       CFNumberRef enabled) {
    // A list [a, b] becomes [n, b], and an empty or absent one becomes [n]. The stored list is
    // copied because it may be immutable and belongs to the settings; the new list and the
    // settings retain what they are given, so the scoped references can let go at the end.
    ScopedRef<CFMutableDictionaryRef> entry(newEntry(domain, enabled));
    const auto *existing = static_cast<CFArrayRef>(valueOfType(settings, name, CFArrayGetTypeID()));
    ScopedRef<CFMutableArrayRef> list(existing != nullptr ? CFArrayCreateMutableCopy(nullptr, 0, existing)
                                                          : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (CFArrayGetCount(list.get()) > 0) {
        CFArrayRemoveValueAtIndex(list.get(), 0);
    }
    CFArrayInsertValueAtIndex(list.get(), 0, entry.get());
    CFDictionarySetValue(settings, key(name), list.get());
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The machine name as one DNS label.
std::string machineLabel() {
    ScopedRef<CFStringRef> name(CSCopyMachineName());
    const char *text = name.get() == nullptr ? nullptr : CFStringGetCStringPtr(name.get(), kCFStringEncodingUTF8);
    std::string label;
    // "Lab Mac (2)" gives "Lab-Mac-2-" here and "Lab-Mac-2" after trimming. The bytes of a
    // non-ASCII character are all outside the allowed set, so they too fall together into one "-".
    for (const char *c = text == nullptr ? "" : text; *c != '\0'; ++c) {
        if (isLetterOrDigit(*c) || *c == '-') {
            label += *c;
        } else if (label.empty() || label.back() != '-') {
            label += '-';
        }
    }
    // Cutting comes before trimming, so a "-" that the cut leaves at the end is removed as well.
    label = label.substr(0, kMaximumLabelBytes);
    const size_t first = label.find_first_not_of('-');
    if (first == std::string::npos) {
        return kHostNameFallback;
    }
    // For "-ab-" first is 1 and the last match is 2, which gives a length of 2 + 1 - 1 = 2 and the
    // label "ab".
    return label.substr(first, label.find_last_not_of('-') + 1 - first);
}

// A domain the setter takes: no control character, at most 253 bytes.
bool isAcceptableDomain(CFStringRef domain) {
    // Null stands for a half of the request that was not given, which is allowed here; the setter
    // has already refused a request with neither domain.
    if (domain == nullptr) {
        return true;
    }
    const char *text = CFStringGetCStringPtr(domain, kCFStringEncodingUTF8);
    if (text == nullptr || std::string(text).size() > kMaximumDomainBytes) {
        return false;
    }
    // Read as unsigned, since bytes of 0x80 and above in UTF-8 text would be negative in a signed
    // char and pass for control characters.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != '\0'; ++c) {
        if (*c < 0x20 || *c == 0x7F) {
            return false;
        }
    }
    return true;
}

// The values of one set call, borrowed from its parameter dictionary, which must outlive this
// struct. Null marks a value that was absent or of the wrong type.
struct Request {
    CFStringRef registrationDomain;
    CFNumberRef registrationEnabled;
    CFStringRef browseDomain;
    CFNumberRef browseEnabled;
};

// Each half is applied only when both its domain and its flag are there. The registration half
// also derives the host name: label "Lab-Mac" and domain "example.com" give "Lab-Mac.example.com".
// That entry is always marked enabled, whatever the registration flag says.
void applyRequest(CFMutableDictionaryRef settings, const Request &request) {
    if (request.registrationDomain != nullptr && request.registrationEnabled != nullptr) {
        replaceFirstEntry(settings, regDomainsKey, request.registrationDomain, request.registrationEnabled);
        const CStringRef hostName = CString::sprintf("%s.%@", machineLabel().c_str(), request.registrationDomain);
        replaceFirstEntry(settings, hostNamesKey, hostName->getStringRef(), makeFlag(true).get());
    }
    if (request.browseDomain != nullptr && request.browseEnabled != nullptr) {
        replaceFirstEntry(settings, browseDomainsKey, request.browseDomain, request.browseEnabled);
    }
}

// Rewrites the settings under the preferences' lock; the lock is held.
bool writeLocked(SCPreferencesRef prefs, const Request &request) {
    // Working on a copy of the stored settings keeps the keys and later list entries that this
    // code does not touch.
    CFDictionaryRef stored = SCPreferencesPathGetValue(prefs, key(writeDynamicDNSKey));
    ScopedRef<CFMutableDictionaryRef> settings(
        stored != nullptr
            ? CFDictionaryCreateMutableCopy(nullptr, 0, stored)
            : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    applyRequest(settings.get(), request);
    // The order matters: the value is set, then committed to storage, then applied to the running
    // system, and the first failure skips the rest. False can therefore also mean that the change
    // was committed but not applied.
    return SCPreferencesPathSetValue(prefs, key(writeDynamicDNSKey), settings.get()) &&
           SCPreferencesCommitChanges(prefs) && SCPreferencesApplyChanges(prefs);
}

NSObject *newParamEntry(const CStringRef &domain, bool enabled) {
    auto *entry = new NSMutableDictionary;
    entry->setObject(const_cast<NSString *>(domain->getStringRef()), const_cast<NSString *>(key(domainKey)));
    NSNumber *flag = NSNumber::numberWithInt(enabled ? 1 : 0);
    entry->setObject(flag, const_cast<NSString *>(key(enabledKey)));
    flag->release();
    return entry;
}

void putParamEntry(NSMutableDictionary *params, const CStringRef &name, const CStringRef &domain, bool enabled) {
    if (domain.isNull()) {
        return;
    }
    NSObject *entry = newParamEntry(domain, enabled);
    params->setObject(entry, const_cast<NSString *>(key(name)));
    // The dictionary retains the entry, so the reference from newParamEntry is given up here.
    entry->release();
}

} // namespace

bool CNivoloUtils::GetSystemWideInfo(CStringRef &hostName, bool &hostNameEnabled, CStringRef &registrationDomain,
                                     bool &registrationEnabled, CStringRef &browseDomain, bool &browseEnabled) {
    // Clearing first gives the outputs defined values on each return, and readPair relies on it
    // for lists without a usable entry.
    hostName = nullptr;
    registrationDomain = nullptr;
    browseDomain = nullptr;
    hostNameEnabled = registrationEnabled = browseEnabled = false;
    ScopedRef<CFStringRef> name(CFStringCreateWithCString(nullptr, kConnectionName, kCFStringEncodingUTF8));
    ScopedRef<SCDynamicStoreRef> store(SCDynamicStoreCreate(nullptr, name.get(), nullptr, nullptr));
    if (store.get() == nullptr) {
        return false;
    }
    ScopedRef<CFTypeRef> settings(SCDynamicStoreCopyValue(store.get(), key(dynamicDNSKey)));
    if (settings.get() == nullptr || CFGetTypeID(settings.get()) != CFDictionaryGetTypeID()) {
        return false;
    }
    const auto *dictionary = static_cast<CFDictionaryRef>(settings.get());
    readPair(dictionary, hostNamesKey, hostName, hostNameEnabled);
    readPair(dictionary, regDomainsKey, registrationDomain, registrationEnabled);
    readPair(dictionary, browseDomainsKey, browseDomain, browseEnabled);
    return true;
}

// Each domain is stored as a dictionary directly under its name, not as a list as in the settings
// themselves; the setter reads it back with dictionaryIn. The flag of a null domain is dropped.
CFDictionaryRef CNivoloUtils::MakeParamsForSetSystemWideInfo(CStringRef registrationDomain, bool registrationEnabled,
                                                             CStringRef browseDomain, bool browseEnabled) {
    if (registrationDomain.isNull() && browseDomain.isNull()) {
        return nullptr;
    }
    auto *params = new NSMutableDictionary;
    putParamEntry(params, regDomainsKey, registrationDomain, registrationEnabled);
    putParamEntry(params, browseDomainsKey, browseDomain, browseEnabled);
    return static_cast<NSDictionary *>(params->autorelease());
}

bool CNivoloUtils::SetSystemWideInfoPrivleged(CFDictionaryRef params) {
    if (params == nullptr) {
        return false;
    }
    CFDictionaryRef registration = dictionaryIn(params, regDomainsKey);
    CFDictionaryRef browse = dictionaryIn(params, browseDomainsKey);
    const Request request{domainIn(registration), enabledIn(registration), domainIn(browse), enabledIn(browse)};
    if (request.registrationDomain == nullptr && request.browseDomain == nullptr) {
        return false;
    }
    if (!isAcceptableDomain(request.registrationDomain) || !isAcceptableDomain(request.browseDomain)) {
        return false;
    }
    ScopedRef<CFStringRef> name(CFStringCreateWithCString(nullptr, kPreferencesName, kCFStringEncodingUTF8));
    ScopedRef<SCPreferencesRef> prefs(SCPreferencesCreate(nullptr, name.get(), nullptr));
    // With true the call waits for a lock held by another process instead of failing at once.
    if (prefs.get() == nullptr || !SCPreferencesLock(prefs.get(), true)) {
        return false;
    }
    // The result is kept until after the unlock, so the lock is given up whether the write
    // succeeded or not.
    const bool written = writeLocked(prefs.get(), request);
    SCPreferencesUnlock(prefs.get());
    return written;
}

} // namespace tessik
