// The keychain's generic passwords, kept by the Secret Service (libsecret).
//
// An item is a secret of the schema "org.tessik.GenericPassword" with the
// string attributes "service" and "account". A search looks through every
// collection; its first result is what the Secret Service yields first
// (unlocked items before locked ones). Items are added to the default
// collection. Secret bytes handed out by SecKeychainItemCopyContent are
// zeroed when SecKeychainItemFreeContent frees them. No other backend is
// used and nothing is stored in the clear by the stand-in itself.
//
// The user-interaction setting is one process-wide flag, true at start.
// While it is false nothing unlocks or prompts: a call that would need it
// answers errSecInteractionNotAllowed. Items and searches are base-library
// objects (CFRelease). Statuses: noErr, errSecParam, errSecItemNotFound,
// errSecInteractionNotAllowed, errSecNotAvailable (no Secret Service, or a
// call of it that failed).
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::keychain {
class Item;
class Search;
} // namespace platform::keychain

typedef const platform::keychain::Item *SecKeychainItemRef;
typedef const platform::keychain::Search *SecKeychainSearchRef;
typedef const struct OpaqueSecKeychainRef *SecKeychainRef;
typedef FourCharCode SecItemClass;
typedef FourCharCode SecKeychainAttrType;

struct SecKeychainAttribute {
    SecKeychainAttrType tag;
    UInt32 length;
    void *data;
};

struct SecKeychainAttributeList {
    UInt32 count;
    SecKeychainAttribute *attr;
};

enum : SecItemClass { kSecGenericPasswordItemClass = 0x67656e70 }; // 'genp'

enum : SecKeychainAttrType {
    kSecServiceItemAttr = 0x73766365, // 'svce'
    kSecAccountItemAttr = 0x61636374, // 'acct'
};

enum : OSStatus {
    errSecParam = -50,
    errSecNotAvailable = -25291,
    errSecItemNotFound = -25300,
    errSecInteractionNotAllowed = -25308,
};

// keychainOrArray must be null (every collection); attrList holds the
// service and the account, each once, as UTF-8 bytes.
OSStatus SecKeychainSearchCreateFromAttributes(CFTypeRef keychainOrArray, SecItemClass itemClass,
                                               const SecKeychainAttributeList *attrList,
                                               SecKeychainSearchRef *searchRef);
// The next item (the caller's reference), or errSecItemNotFound.
OSStatus SecKeychainSearchCopyNext(SecKeychainSearchRef searchRef, SecKeychainItemRef *itemRef);
// keychain must be null (the default collection); itemRef may be null.
OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 serviceNameLength, const char *serviceName,
                                       UInt32 accountNameLength, const char *accountName, UInt32 passwordLength,
                                       const void *passwordData, SecKeychainItemRef *itemRef);
// The secret's bytes (freed with SecKeychainItemFreeContent); itemClass and
// attrList must be null.
OSStatus SecKeychainItemCopyContent(SecKeychainItemRef itemRef, SecItemClass *itemClass,
                                    SecKeychainAttributeList *attrList, UInt32 *length, void **outData);
OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList *attrList, void *data);
// Replaces the secret in place; attrList must be null.
OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef, const SecKeychainAttributeList *attrList,
                                                UInt32 length, const void *data);
OSStatus SecKeychainItemDelete(SecKeychainItemRef itemRef);
OSStatus SecKeychainGetUserInteractionAllowed(Boolean *state);
OSStatus SecKeychainSetUserInteractionAllowed(Boolean state);
