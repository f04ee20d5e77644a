/*
 * Implements keychain calls for generic passwords on top of libsecret's Secret Service client. A
 * search turns service and account into an attribute table, keeps the found items in a Search, and
 * hands them out one by one as Item objects, which the read, modify and delete calls take. Those
 * calls and the add call pass through unlocked first, which obeys the process-wide interaction
 * setting. Secrets leave as Content blocks that must come back through SecKeychainItemFreeContent.
 */
#include "platform/keychain/SecKeychain.h"

#include "platform/objc/NSObject.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::keychain {

// One item of the Secret Service; holds a reference to it.
class Item : public NSObject {
  public:
    // Takes over the reference it is given without adding one, so the caller must own the
    // reference it passes.
    explicit Item(SecretItem *item) : m_item(item) {}
    ~Item() override { g_object_unref(m_item); }
    SecretItem *secretItem() const { return m_item; }

  private:
    SecretItem *m_item;
};

// The items a search found, handed out in order.
class Search : public NSObject {
  public:
    // Takes ownership of the list and of the reference each element holds. A null list is a search
    // without results.
    explicit Search(GList *items) : m_items(items), m_next(items) {}
    ~Search() override { g_list_free_full(m_items, g_object_unref); }
    // The next item, or null.
    SecretItem *next() const {
        // The item returned still belongs to the list; a caller that keeps it must add a
        // reference. Once the end is reached, each further call gives null again.
        if (m_next == nullptr) {
            return nullptr;
        }
        auto *item = static_cast<SecretItem *>(m_next->data);
        m_next = m_next->next;
        return item;
    }

  private:
    GList *m_items;
    mutable GList *m_next;
};

} // namespace platform::keychain

using platform::keychain::Item;
using platform::keychain::Search;

namespace {

// Read by searches and by unlocked at the moment they need it, so a change affects later steps in
// every thread.
std::atomic<bool> gInteractionAllowed{true};

// The schema name is stored with each item and matched in searches, as SECRET_SCHEMA_NONE asks.
// Changing it would hide the items already stored. The zeroed entries after "account" end the
// attribute list.
const SecretSchema *schema() {
    static const SecretSchema shared = [] {
        SecretSchema value{};
        value.name = "org.tessik.GenericPassword";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &shared;
}

// Clears a GError when the scope ends.
struct Error {
    ~Error() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    GError *error = nullptr;
};

// The Secret Service (a new reference), or null.
SecretService *openService() {
    Error failure;
    return secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure.error);
}

// Bytes given with a length, when they are UTF-8 (the Secret Service keeps
// attributes as text).
std::optional<std::string> utf8Text(const void *data, UInt32 length) {
    if (data == nullptr && length > 0) {
        return std::nullopt;
    }
    std::string text(static_cast<const char *>(data), length);
    // The text is later passed on as a C string, which would end at an inner zero: "ab", zero, "c"
    // would be looked up as "ab".
    if (text.find('\0') != std::string::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::nullopt;
    }
    return text;
}

// The service and account as the search's attribute table.
struct Attributes {
    Attributes(std::string service, std::string account)
        : service(std::move(service)), account(std::move(account)), table(g_hash_table_new(g_str_hash, g_str_equal)) {
        // The table stores bare pointers into the members' buffers, so it must not outlive them.
        // this-> matters: the parameters of the same names have already been moved from.
        g_hash_table_insert(table, const_cast<char *>("service"), this->service.data());
        g_hash_table_insert(table, const_cast<char *>("account"), this->account.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    // A copy would share the table, whose pointers lead into the first object's strings, and both
    // destructors would release it.
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    std::string service;
    std::string account;
    GHashTable *table;
};

// The service and the account of the list, each given once as UTF-8; null
// for anything else.
std::unique_ptr<Attributes> attributesOf(const SecKeychainAttributeList &list) {
    std::optional<std::string> service;
    std::optional<std::string> account;
    for (UInt32 index = 0; index < list.count; ++index) {
        const SecKeychainAttribute &attribute = list.attr[index];
        const bool isService = attribute.tag == kSecServiceItemAttr;
        std::optional<std::string> &slot = isService ? service : account;
        // An unknown tag or a repeated one refuses the whole list. An empty value still fills its
        // slot, so a second service after an empty one is refused too.
        if ((!isService && attribute.tag != kSecAccountItemAttr) || slot.has_value()) {
            return nullptr;
        }
        slot = utf8Text(attribute.data, attribute.length);
        if (!slot) {
            return nullptr;
        }
    }
    if (!service || !account) {
        return nullptr;
    }
    return std::make_unique<Attributes>(std::move(*service), std::move(*account));
}

// Unlocks the object when it is locked and interaction is allowed.
OSStatus unlocked(SecretService *service, gpointer object, bool locked) {
    if (!locked) {
        return noErr;
    }
    // With interaction off this fails at once, because unlocking may put a prompt before the user.
    if (!gInteractionAllowed) {
        return errSecInteractionNotAllowed;
    }
    Error failure;
    // A one-element list on the stack is enough, as the call only reads it. It returns how many
    // objects were unlocked, so anything but 1, such as after a dismissed prompt, counts as not
    // allowed.
    GList objects{object, nullptr, nullptr};
    const gint count = secret_service_unlock_sync(service, &objects, nullptr, nullptr, &failure.error);
    return count == 1 ? OSStatus(noErr) : OSStatus(errSecInteractionNotAllowed);
}

// Secret bytes handed out: a length, then the bytes, zeroed when freed.
struct Content {
    // Callers hold a pointer to bytes alone; the length stored in front lets the free call know
    // how much to wipe.
    size_t length;
    char bytes[1];
};

} // namespace

OSStatus SecKeychainSearchCreateFromAttributes(CFTypeRef keychainOrArray, SecItemClass itemClass,
                                               const SecKeychainAttributeList *attrList,
                                               SecKeychainSearchRef *searchRef) {
    // Only a search for generic passwords without a chosen keychain is accepted, and the attribute
    // list is required.
    if (searchRef == nullptr || keychainOrArray != nullptr || itemClass != kSecGenericPasswordItemClass ||
        attrList == nullptr) {
        return errSecParam;
    }
    *searchRef = nullptr;
    const std::unique_ptr<Attributes> owned = attributesOf(*attrList);
    if (!owned) {
        return errSecParam;
    }
    SecretService *service = openService();
    if (service == nullptr) {
        return errSecNotAvailable;
    }
    // SECRET_SEARCH_ALL asks for every match instead of one. With interaction off, locked items
    // are still listed and stay locked; reading one then fails in unlocked.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (gInteractionAllowed ? SECRET_SEARCH_UNLOCK : 0));
    Error failure;
    GList *items = secret_service_search_sync(service, schema(), owned->table, flags, nullptr, &failure.error);
    g_object_unref(service);
    // Success is judged by the error and not by the list, since a null list without an error just
    // means nothing matched. The first SecKeychainSearchCopyNext then reports errSecItemNotFound.
    if (failure.error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return errSecNotAvailable;
    }
    *searchRef = new Search(items);
    return noErr;
}

OSStatus SecKeychainSearchCopyNext(SecKeychainSearchRef searchRef, SecKeychainItemRef *itemRef) {
    if (searchRef == nullptr || itemRef == nullptr) {
        return errSecParam;
    }
    // The list keeps its own reference and the new Item gets another, so an Item stays valid after
    // the search is released.
    SecretItem *item = searchRef->next();
    if (item == nullptr) {
        *itemRef = nullptr;
        return errSecItemNotFound;
    }
    *itemRef = new Item(static_cast<SecretItem *>(g_object_ref(item)));
    return noErr;
}

OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 serviceNameLength, const char *serviceName,
                                       UInt32 accountNameLength, const char *accountName, UInt32 passwordLength,
                                       const void *passwordData, SecKeychainItemRef *itemRef) {
    // Cleared before the checks, so that every failure below leaves the caller with null.
    if (itemRef != nullptr) {
        *itemRef = nullptr;
    }
    const std::optional<std::string> service = utf8Text(serviceName, serviceNameLength);
    const std::optional<std::string> account = utf8Text(accountName, accountNameLength);
    if (keychain != nullptr || !service || !account || (passwordData == nullptr && passwordLength > 0)) {
        return errSecParam;
    }
    SecretService *secretService = openService();
    if (secretService == nullptr) {
        return errSecNotAvailable;
    }
    // This value stands when there is no default collection, because both steps below are then
    // skipped.
    OSStatus status = errSecNotAvailable;
    // Serves two calls in turn. GLib wants the error to be null on entry, which holds because the
    // second call is reached only after the first gave a collection.
    Error failure;
    SecretCollection *collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &failure.error);
    if (collection != nullptr) {
        status = unlocked(secretService, collection, secret_collection_get_locked(collection));
    }
    if (status == noErr) {
        Attributes attributes(*service, *account);
        // The value takes a copy of the password, so the caller's buffer is not needed after the
        // call.
        SecretValue *value = secret_value_new(static_cast<const gchar *>(passwordData),
                                              static_cast<gssize>(passwordLength), "text/plain");
        // The label is for people to read: service "mail" and account "anna" give "mail (anna)".
        // Searches here go by the attributes instead.
        const std::string label = *service + " (" + *account + ")";
        // With SECRET_ITEM_CREATE_NONE an existing item with the same attributes is not replaced.
        SecretItem *item = secret_item_create_sync(collection, schema(), attributes.table, label.c_str(), value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &failure.error);
        secret_value_unref(value);
        status = item == nullptr ? OSStatus(errSecNotAvailable) : OSStatus(noErr);
        // The new item's reference goes to the Item when the caller wants one, and is dropped
        // otherwise. The stored password remains in the collection either way.
        if (item != nullptr && itemRef != nullptr) {
            *itemRef = new Item(item);
        } else if (item != nullptr) {
            g_object_unref(item);
        }
    }
    if (collection != nullptr) {
        g_object_unref(collection);
    }
    g_object_unref(secretService);
    return status;
}

OSStatus SecKeychainItemCopyContent(SecKeychainItemRef itemRef, SecItemClass *itemClass,
                                    SecKeychainAttributeList *attrList, UInt32 *length, void **outData) {
    // Class and attributes are not handed out, so asking for either is an error.
    if (itemRef == nullptr || itemClass != nullptr || attrList != nullptr || length == nullptr || outData == nullptr) {
        return errSecParam;
    }
    SecretItem *item = itemRef->secretItem();
    SecretService *service = secret_item_get_service(item);
    if (const OSStatus status = unlocked(service, item, secret_item_get_locked(item)); status != noErr) {
        return status;
    }
    Error failure;
    // secret_item_get_secret returns just what has been loaded into the item object, so the load
    // must come first, and the unlocking before that.
    if (!secret_item_load_secret_sync(item, nullptr, &failure.error)) {
        return errSecNotAvailable;
    }
    SecretValue *value = secret_item_get_secret(item);
    if (value == nullptr) {
        return errSecNotAvailable;
    }
    gsize size = 0;
    const gchar *bytes = secret_value_get(value, &size);
    // On a 64-bit host sizeof(Content) is 16 and bytes starts at 8, so a 20-byte secret gets 36
    // bytes and uses 28.
    auto *content = static_cast<Content *>(std::malloc(sizeof(Content) + size));
    if (content == nullptr) {
        secret_value_unref(value);
        return errSecNotAvailable;
    }
    content->length = size;
    // bytes belongs to value, so the copy has to be made before the reference is dropped.
    std::memcpy(content->bytes, bytes, size);
    secret_value_unref(value);
    *length = static_cast<UInt32>(size);
    *outData = content->bytes;
    return noErr;
}

OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList *attrList, void *data) {
    // SecKeychainItemCopyContent hands out no attribute list, so there is none to free.
    if (attrList != nullptr) {
        return errSecParam;
    }
    if (data != nullptr) {
        // Steps back from bytes to the start of the block. data must be exactly the pointer that
        // SecKeychainItemCopyContent gave; with any other, the length would be read from unrelated
        // memory.
        auto *content = reinterpret_cast<Content *>(static_cast<char *>(data) - offsetof(Content, bytes));
        // explicit_bzero is used because a plain memset just before free may be optimised away.
        explicit_bzero(content->bytes, content->length);
        std::free(content);
    }
    return noErr;
}

// Replaces the password alone; a list of new attributes is refused, and service, account and label
// stay as they were.
OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef, const SecKeychainAttributeList *attrList,
                                                UInt32 length, const void *data) {
    if (itemRef == nullptr || attrList != nullptr || (data == nullptr && length > 0)) {
        return errSecParam;
    }
    SecretItem *item = itemRef->secretItem();
    if (const OSStatus status = unlocked(secret_item_get_service(item), item, secret_item_get_locked(item));
        status != noErr) {
        return status;
    }
    SecretValue *value = secret_value_new(static_cast<const gchar *>(data), static_cast<gssize>(length), "text/plain");
    Error failure;
    const gboolean replaced = secret_item_set_secret_sync(item, value, nullptr, &failure.error);
    secret_value_unref(value);
    return replaced ? OSStatus(noErr) : OSStatus(errSecNotAvailable);
}

// Deletes the stored item after unlocking it if needed. The itemRef object is not released here;
// that reference stays with the caller.
OSStatus SecKeychainItemDelete(SecKeychainItemRef itemRef) {
    if (itemRef == nullptr) {
        return errSecParam;
    }
    SecretItem *item = itemRef->secretItem();
    if (const OSStatus status = unlocked(secret_item_get_service(item), item, secret_item_get_locked(item));
        status != noErr) {
        return status;
    }
    Error failure;
    return secret_item_delete_sync(item, nullptr, &failure.error) ? OSStatus(noErr) : OSStatus(errSecNotAvailable);
}

OSStatus SecKeychainGetUserInteractionAllowed(Boolean *state) {
    if (state == nullptr) {
        return errSecParam;
    }
    *state = gInteractionAllowed;
    return noErr;
}

OSStatus SecKeychainSetUserInteractionAllowed(Boolean state) {
    // Any non-zero value counts as allowed, so the getter may return 1 where another number was
    // set.
    gInteractionAllowed = state != 0;
    return noErr;
}
