/*
 * Forwards the calls common to all library objects to the virtual methods and counter of CFObject.
 * Except for CFShow, they go through checked, which stops the process on null and names the call.
 */
#include "platform/cf/CFBase.h"

#include "platform/internal/CFObject.h"
#include "platform/internal/Misuse.h"

#include <cstdio>

using platform::object;

// Both allocators are null, so code that receives one cannot tell them apart.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorNull = nullptr;

namespace {
// The library treats a null argument to its reference calls as a fatal
// programming error; so does the stand-in.
const platform::CFObject &checked(CFTypeRef ref, const char *call) {
    if (ref == nullptr) {
        platform::stopOnMisuse(call, "called with NULL");
    }
    return *object(ref);
}
} // namespace

CFTypeRef CFRetain(CFTypeRef ref) {
    checked(ref, "CFRetain").retain();
    // Handing back the same pointer lets a caller retain and return in one expression.
    return ref;
}

void CFRelease(CFTypeRef ref) { checked(ref, "CFRelease").release(); }

CFIndex CFGetRetainCount(CFTypeRef ref) { return checked(ref, "CFGetRetainCount").retainCount(); }

CFTypeID CFGetTypeID(CFTypeRef ref) { return checked(ref, "CFGetTypeID").typeID(); }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    const auto &first = checked(a, "CFEqual");
    const auto &second = checked(b, "CFEqual");
    if (&first == &second) {
        return true;
    }
    // Types are compared first, so equals is only asked about an object with the same type id.
    return first.typeID() == second.typeID() && first.equals(second);
}

CFHashCode CFHash(CFTypeRef ref) { return checked(ref, "CFHash").hash(); }

void CFShow(CFTypeRef object) {
    // The parameter hides the object function of the using declaration, hence the qualified name.
    const std::string text = object == nullptr ? "(null)" : platform::object(object)->description();
    std::fwrite(text.data(), 1, text.size(), stderr);
}
