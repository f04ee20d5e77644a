// The object behind a CFWriteStreamRef: one interface, implemented by the FTP
// stream (FTPWriteStream.h) and by the tests' scripted stream.
//
// The public calls (CFStream.h) check the reference and forward to the
// object; an implementation keeps the rules that header states.
#pragma once

#include "platform/cf/CFStream.h"
#include "platform/internal/CFObject.h"

namespace platform::cf {

class WriteStream : public CFObject {
  public:
    CFTypeID typeID() const override { return kWriteStreamTypeID; }

    virtual bool open() = 0;
    virtual CFIndex write(const UInt8 *bytes, CFIndex length) = 0;
    virtual CFStreamError error() const = 0;
    virtual void close() = 0;
    virtual bool setProperty(CFStringRef name, CFTypeRef value) = 0;
    // Called from any thread, at any time.
    virtual void wakeUp() = 0;

    // The reference the public calls take; the object keeps its count.
    CFWriteStreamRef ref() { return reinterpret_cast<CFWriteStreamRef>(static_cast<CFObject *>(this)); }
};

} // namespace platform::cf
