// Builds the dictionaries a fixed dynamic store answers from, and installs
// one for the length of a scope (platform/sysconfig/internal/DynamicStoreHook.h).
#pragma once

#include "platform/cf/CFNumber.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSMutableDictionary.h"
#include "platform/objc/NSString.h"
#include "platform/sysconfig/internal/DynamicStoreHook.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace network_test {

// Objects made here are autoreleased into nothing: each builder call hands
// back one the caller's container adopts (it releases its own reference).
class Plist {
  public:
    static NSObject *string(const std::string &text) { return NSString::stringWithCString(text.c_str()); }
    static NSObject *boolean(bool value) {
        return const_cast<NSNumber *>(value ? kCFBooleanTrue : kCFBooleanFalse)->retain();
    }
    static NSObject *number(long long value) { return NSNumber::numberWithLongLong(value); }
    static NSObject *array(std::initializer_list<NSObject *> values) {
        NSMutableArray *array = NSMutableArray::array();
        for (NSObject *value : values) {
            array->addObject(value);
            value->release();
        }
        return array;
    }
    static NSObject *dictionary(std::initializer_list<std::pair<const char *, NSObject *>> entries) {
        auto *dictionary = new NSMutableDictionary;
        for (const auto &[key, value] : entries) {
            NSObject *name = string(key);
            dictionary->setObject(value, name);
            name->release();
            value->release();
        }
        return dictionary;
    }
};

// Installs a fixed store of the given keys and values while it lives, with
// fresh counts.
class FixedStore {
  public:
    explicit FixedStore(std::initializer_list<std::pair<const char *, NSObject *>> entries)
        : m_store(static_cast<NSDictionary *>(Plist::dictionary(entries))) {
        platform::sysconfig::internal::setFixedDynamicStore(m_store);
        platform::sysconfig::internal::resetDynamicStoreCounts();
    }
    ~FixedStore() {
        platform::sysconfig::internal::setFixedDynamicStore(nullptr);
        platform::sysconfig::internal::setDynamicStoreOpenFails(false);
        m_store->release();
    }
    FixedStore(const FixedStore &) = delete;
    FixedStore &operator=(const FixedStore &) = delete;

  private:
    NSDictionary *m_store;
};

} // namespace network_test
