/*
 * Forwards the C write-stream calls to the WriteStream object behind the reference. Each call
 * first passes through streamOf, which stops the process with the call's name on a null stream.
 * Nothing is stored here, so the open state, the first error and the waits all live in the object.
 */
#include "platform/cf/CFStream.h"

#include "platform/cf/internal/WriteStream.h"
#include "platform/internal/Misuse.h"

using platform::cf::WriteStream;

namespace {

WriteStream &streamOf(CFWriteStreamRef stream, const char *call) {
    if (stream == nullptr) {
        platform::stopOnMisuse(call, "called with NULL");
    }
    // The opaque reference stands for the CFObject base, so it is cast to that type first and only
    // then down to WriteStream, which lets the compiler adjust the address if the base is not at
    // its start.
    return *static_cast<WriteStream *>(reinterpret_cast<platform::CFObject *>(stream));
}

} // namespace

Boolean CFWriteStreamOpen(CFWriteStreamRef stream) { return streamOf(stream, "CFWriteStreamOpen").open(); }

CFIndex CFWriteStreamWrite(CFWriteStreamRef stream, const UInt8 *buffer, CFIndex bufferLength) {
    WriteStream &object = streamOf(stream, "CFWriteStreamWrite");
    // A null buffer is accepted with a length of 0.
    if (bufferLength < 0 || (buffer == nullptr && bufferLength > 0)) {
        platform::stopOnMisuse("CFWriteStreamWrite", "called with a NULL buffer or a negative length");
    }
    return object.write(buffer, bufferLength);
}

CFStreamError CFWriteStreamGetError(CFWriteStreamRef stream) {
    return streamOf(stream, "CFWriteStreamGetError").error();
}

void CFWriteStreamClose(CFWriteStreamRef stream) { streamOf(stream, "CFWriteStreamClose").close(); }

Boolean CFWriteStreamSetProperty(CFWriteStreamRef stream, CFStringRef propertyName, CFTypeRef propertyValue) {
    return streamOf(stream, "CFWriteStreamSetProperty").setProperty(propertyName, propertyValue);
}

void CFWriteStreamWakeUp(CFWriteStreamRef stream) { streamOf(stream, "CFWriteStreamWakeUp").wakeUp(); }
