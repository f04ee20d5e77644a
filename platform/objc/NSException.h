// The object framework's exceptions: a name, a reason and optional user
// information, raised as a C++ exception.
//
// raise() throws the exception object itself as `NSException *`; handlers
// catch `NSException *` and use dynamic_cast for a subclass. Raising hands
// the handler no reference: the raiser keeps the object alive until the
// handler is done, usually by autoreleasing it first (an autorelease pool
// left by the exception hands its objects to the pool below, so they reach
// the handler). An exception holds one reference to each of its name,
// reason and user information; user information may be null.
#pragma once

#include "platform/objc/NSObject.h"

class NSDictionary;
class NSString;

class NSException : public NSObject {
  public:
    NSException(NSString *name, NSString *reason, NSDictionary *userInfo);
    ~NSException() override;

    // Raises a new, autoreleased exception with that name, the reason as
    // stringWithCString reads C text, and no user information.
    [[noreturn]] static void raise(NSString *name, const char *reason);

    NSString *name() const { return m_name; }
    NSString *reason() const { return m_reason; }
    NSDictionary *userInfo() const { return m_userInfo; }
    [[noreturn]] void raise();

    // The reason, as the platform describes an exception.
    std::string description() const override;

  private:
    NSString *m_name;
    NSString *m_reason;
    NSDictionary *m_userInfo;
};

// The name of the exception raised for an invalid argument, such as a null
// object stored in a dictionary.
extern NSString *const NSInvalidArgumentException;
