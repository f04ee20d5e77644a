/*
 * Builds an object-framework exception from a framework one and raises it. Raising goes through
 * exceptionWithCException to the pointer constructor, which checks for null and delegates to the
 * private constructor; that one makes the name, reason and user information with the local helpers
 * and keeps a copy of the source.
 */
#include "tessik/base/CNSExceptionWrapper.h"

#include "platform/objc/NSMutableDictionary.h"
#include "platform/objc/NSNumber.h"
#include "platform/objc/NSString.h"
#include "tessik/base/Guards.h"

#include <string>

using tessik::CException;

namespace {

// Holds the creator's reference to a new object for one expression.
template <class T> class COwned {
  public:
    // Used as a temporary, it lives to the end of the full expression, so the object outlasts the
    // call it is passed to. It must not be null, since the destructor releases it untested.
    explicit COwned(T *object) : m_object(object) {}
    COwned(const COwned &) = delete;
    COwned &operator=(const COwned &) = delete;
    ~COwned() { m_object->release(); }
    T *get() const { return m_object; }

  private:
    T *m_object;
};

const CException &checked(const CException *exception) {
    tessik::throwIfNull(exception, "exception");
    return *exception;
}

NSString *reasonOf(const CException &exception) {
    // Kind word 0x03000000 with error 2 and message "x" gives "type = 50331648, error = 2, message
    // = x".
    const std::string reason = "type = " + std::to_string(exception.getKind().word()) +
                               ", error = " + std::to_string(exception.getError()) +
                               ", message = " + exception.getMessage();
    return NSString::stringWithCString(reason.c_str());
}

// Takes over the creator's reference to value: both value and the new key are released on return,
// which leaves only the dictionary's hold on them.
void put(NSMutableDictionary *dictionary, const char *key, NSObject *value) {
    COwned<NSObject> ownedValue(value);
    COwned<NSString> ownedKey(NSString::stringWithCString(key));
    dictionary->setObject(ownedValue.get(), ownedKey.get());
}

// Returns the dictionary it was given, so that it can be filled inside the constructor's
// initializer list. A kind word of 0x05010203 is stored as type 5 and subtypes 1, 2 and 3.
NSMutableDictionary *filledUserInfo(NSMutableDictionary *userInfo, const CException &exception) {
    const CException::ExceptionKind kind = exception.getKind();
    put(userInfo, "error", NSNumber::numberWithLongLong(exception.getError()));
    put(userInfo, "type", NSNumber::numberWithUnsignedLongLong(kind.bytes[0]));
    put(userInfo, "subtype1", NSNumber::numberWithUnsignedLongLong(kind.bytes[1]));
    put(userInfo, "subtype2", NSNumber::numberWithUnsignedLongLong(kind.bytes[2]));
    put(userInfo, "subtype3", NSNumber::numberWithUnsignedLongLong(kind.bytes[3]));
    put(userInfo, "message", NSString::stringWithCString(exception.getMessage()));
    return userInfo;
}

} // namespace

CNSExceptionWrapper::CNSExceptionWrapper(const CException *exception) : CNSExceptionWrapper(checked(exception)) {}

// The name, reason and user information are made first and handed to the
// superclass, which takes its own references to them.
CNSExceptionWrapper::CNSExceptionWrapper(const CException &exception)
    : NSException(COwned(NSString::stringWithCString("CNSExceptionWrapper")).get(), COwned(reasonOf(exception)).get(),
                  filledUserInfo(COwned(new NSMutableDictionary).get(), exception)),
      m_pException(std::make_unique<const CException>(exception)) {}

CNSExceptionWrapper *CNSExceptionWrapper::exceptionWithCException(const CException *exception) {
    auto *wrapper = new CNSExceptionWrapper(exception);
    wrapper->autorelease();
    return wrapper;
}

void CNSExceptionWrapper::raiseWithCException(const CException *exception) {
    exceptionWithCException(exception)->raise();
}

namespace tessik {

void convertAndRaise(const CException *exception) {
    // The null check comes before the placeholder test, so a null pointer throws instead of being
    // taken for "no failure".
    if (checked(exception).notPlaceholder()) {
        CNSExceptionWrapper::raiseWithCException(exception);
    }
}

} // namespace tessik
