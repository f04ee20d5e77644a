/*
 * Builds exceptions that hold their own references to what they carry, and throws them by pointer.
 */
#include "platform/objc/NSException.h"

#include "platform/objc/NSDictionary.h"
#include "platform/objc/NSString.h"

namespace {

template <class T> T *retained(T *object) {
    if (object != nullptr) {
        object->retain();
    }
    return object;
}

void releaseIfAny(NSObject *object) {
    if (object != nullptr) {
        object->release();
    }
}

} // namespace

// Made during static initialisation, so initialisers in other source files cannot count on it
// being set.
NSString *const NSInvalidArgumentException = NSString::stringWithCString("NSInvalidArgumentException");

NSException::NSException(NSString *name, NSString *reason, NSDictionary *userInfo)
    : m_name(retained(name)), m_reason(retained(reason)), m_userInfo(retained(userInfo)) {}

NSException::~NSException() {
    releaseIfAny(m_userInfo);
    releaseIfAny(m_reason);
    releaseIfAny(m_name);
}

void NSException::raise(NSString *name, const char *reason) {
    NSString *reasonText = NSString::stringWithCString(reason);
    auto *exception = new NSException(name, reasonText, nullptr);
    // The exception has retained the text, so the creation reference can go.
    reasonText->release();
    // This must precede the throw, since nothing after it runs; the pool takes over the creation
    // reference.
    exception->autorelease();
    exception->raise();
}

void NSException::raise() { throw this; }

std::string NSException::description() const { return m_reason == nullptr ? std::string() : m_reason->description(); }
