/*
 * Finds, adds, changes, reads and deletes generic password items through getKeyChainItem, which
 * the methods share. Reading and remembering first open an InteractionBracket, so the search and
 * the keychain call after it run under the caller's interaction flag. Found items are held in a
 * ScopedRef, which gives up the reference on each way out.
 */
#include "tessik/scripting/PasswordUtilities.h"

#include "platform/internal/ScopedRef.h"
#include "tessik/base/CEncryptedString.h"

#include <cstdio>
#include <cstring>

using platform::ScopedRef;

namespace {

// Counts up to the first zero byte and leaves the terminator out, so the keychain stores only the
// text.
UInt32 byteCount(const tessik::CStringRef &text) { return static_cast<UInt32>(std::strlen(text->getUTF8Ptr())); }

// The attribute points into the text's own bytes, so the text must stay alive as long as the
// attribute is used.
SecKeychainAttribute attributeOf(SecKeychainAttrType tag, const tessik::CStringRef &text) {
    return SecKeychainAttribute{tag, byteCount(text), const_cast<char *>(text->getUTF8Ptr())};
}

// Sets the interaction setting for the length of a call, when it can be
// read, and puts it back.
class InteractionBracket {
  public:
    explicit InteractionBracket(bool allowed) : m_known(SecKeychainGetUserInteractionAllowed(&m_saved) == noErr) {
        if (m_known) {
            SecKeychainSetUserInteractionAllowed(allowed);
        }
    }
    ~InteractionBracket() {
        // If the old setting could not be read, it was not changed either, and m_saved holds only
        // its default.
        if (m_known) {
            SecKeychainSetUserInteractionAllowed(m_saved);
        }
    }
    InteractionBracket(const InteractionBracket &) = delete;
    InteractionBracket &operator=(const InteractionBracket &) = delete;

  private:
    // Must stay declared before m_known: members are initialised in this order, and the query that
    // initialises m_known writes here. The other way round, the default would overwrite the value
    // read.
    Boolean m_saved = true;
    bool m_known;
};

void reportFailure(const char *operation, OSStatus status) {
    std::fprintf(stderr, "PasswordUtilities::%s: keychain status %d\n", operation, static_cast<int>(status));
}

} // namespace

SecKeychainItemRef getKeyChainItem(const tessik::CStringRef &service, const tessik::CStringRef &account) {
    if (service.isNull() || account.isNull()) {
        return nullptr;
    }
    SecKeychainAttribute attributes[] = {attributeOf(kSecServiceItemAttr, service),
                                         attributeOf(kSecAccountItemAttr, account)};
    const SecKeychainAttributeList list{2, attributes};
    SecKeychainSearchRef search = nullptr;
    if (SecKeychainSearchCreateFromAttributes(nullptr, kSecGenericPasswordItemClass, &list, &search) != noErr) {
        return nullptr;
    }
    SecKeychainItemRef item = nullptr;
    // The status is not needed: item stays null when nothing is found, and that is what callers
    // test.
    SecKeychainSearchCopyNext(search, &item);
    CFRelease(search);
    return item;
}

namespace tessik {

void PasswordUtilities::rememberPassword(const CStringRef &service, const CStringRef &account,
                                         const CStringRef &password, bool allowUserInteraction) {
    if (service.isNull() || account.isNull() || password.isNull()) {
        return;
    }
    // Stands before the search so that the setting covers both the search and the change.
    InteractionBracket bracket(allowUserInteraction);
    const ScopedRef<SecKeychainItemRef> item(getKeyChainItem(service, account));
    // With null attributes the modify call changes only the secret, so the service and account
    // names of an existing item stay as they are.
    const OSStatus status =
        item.get() != nullptr
            ? SecKeychainItemModifyAttributesAndData(item.get(), nullptr, byteCount(password), password->getUTF8Ptr())
            : SecKeychainAddGenericPassword(nullptr, byteCount(service), service->getUTF8Ptr(), byteCount(account),
                                            account->getUTF8Ptr(), byteCount(password), password->getUTF8Ptr(),
                                            nullptr);
    if (status != noErr) {
        reportFailure("rememberPassword", status);
    }
}

CStringRef PasswordUtilities::getPassword(const CStringRef &service, const CStringRef &account,
                                          bool allowUserInteraction) {
    InteractionBracket bracket(allowUserInteraction);
    const ScopedRef<SecKeychainItemRef> item(getKeyChainItem(service, account));
    UInt32 length = 0;
    void *data = nullptr;
    // Null names need no test of their own, as getKeyChainItem answers null for them.
    if (item.get() == nullptr || SecKeychainItemCopyContent(item.get(), nullptr, nullptr, &length, &data) != noErr) {
        return nullptr;
    }
    CStringRef password;
    try {
        // The keychain's data has no terminator, so the length must go along with it.
        const CBufferRef bytes = new CBuffer(static_cast<const char *>(data), static_cast<int>(length), false);
        password = new CString(bytes, static_cast<int>(length), kCFStringEncodingUTF8);
    } catch (const CException &) {
        // A CException is caught here so that the keychain's buffer is still freed below, and the
        // caller gets null.
        password = nullptr;
    }
    SecKeychainItemFreeContent(nullptr, data);
    return password;
}

CStringRef PasswordUtilities::getEncryptedPassword(const CStringRef &service, const CStringRef &account,
                                                   bool allowUserInteraction) {
    const CStringRef password = getPassword(service, account, allowUserInteraction);
    // A missing password stays null instead of being hashed, so it cannot be taken for a stored
    // one.
    if (password.isNull()) {
        return nullptr;
    }
    return new CEncryptedString(CEncryptedString::encryptString(password, true), kCFStringEncodingUTF8);
}

// Deletes one item for each call, the first one found; finding none is not reported as a failure.
void PasswordUtilities::removePassword(const CStringRef &service, const CStringRef &account, bool) {
    const ScopedRef<SecKeychainItemRef> item(getKeyChainItem(service, account));
    if (item.get() == nullptr) {
        return;
    }
    if (const OSStatus status = SecKeychainItemDelete(item.get()); status != noErr) {
        reportFailure("removePassword", status);
    }
}

} // namespace tessik
