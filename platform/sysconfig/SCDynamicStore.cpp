/*
 * Opens connections that each hold one dictionary of values and answer lookups from it until they
 * are released. The dictionary is either the fixed one from the shared hook state or a new host
 * snapshot; that state also counts the connections and lookups.
 */
#include "platform/sysconfig/SCDynamicStore.h"

#include "platform/objc/NSMutableDictionary.h"
#include "platform/sysconfig/internal/DynamicStoreState.h"
#include "platform/sysconfig/internal/HostSnapshot.h"

namespace platform::sysconfig {

// A connection: the keys and values it answers from, fixed when it opened.
class DynamicStore : public NSObject {
  public:
    // Takes over the caller's reference to values, which the destructor gives back.
    explicit DynamicStore(NSDictionary *values) : m_values(values) {}
    ~DynamicStore() override { m_values->release(); }

    const NSDictionary &values() const { return *m_values; }

  private:
    NSDictionary *m_values;
};

} // namespace platform::sysconfig

using platform::sysconfig::internal::dynamicStoreState;

SCDynamicStoreRef SCDynamicStoreCreate(CFAllocatorRef, CFStringRef name, SCDynamicStoreCallBack,
                                       SCDynamicStoreContext *) {
    auto &state = dynamicStoreState();
    if (name == nullptr || state.openFails) {
        return nullptr;
    }
    NSDictionary *values = nullptr;
    if (state.fixedStore != nullptr) {
        values = const_cast<NSDictionary *>(state.fixedStore);
        // The hook state keeps its own reference to the fixed dictionary, so the connection needs
        // another; a host snapshot already arrives with one.
        values->retain();
    } else {
        values = platform::sysconfig::internal::copyHostSnapshot();
    }
    if (values == nullptr) {
        return nullptr;
    }
    ++state.connections;
    return new platform::sysconfig::DynamicStore(values);
}

CFTypeRef SCDynamicStoreCopyValue(SCDynamicStoreRef store, CFStringRef key) {
    if (store == nullptr || key == nullptr) {
        return nullptr;
    }
    // Counted before the lookup, so a missing key counts as well, but a null store or key does
    // not.
    ++dynamicStoreState().copies;
    NSObject *value = store->values().objectForKey(key);
    return value == nullptr ? nullptr : value->retain();
}
