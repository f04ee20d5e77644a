/*
 * Formats a message, puts time, program name and ids in front of it, and sends the result to
 * standard error as one buffer. The format is first wrapped in a string object because the base
 * library's formatter takes one.
 */
#include "platform/objc/NSLog.h"

#include "platform/cf/CFString.h"
#include "platform/internal/Descriptors.h"
#include "platform/internal/ScopedRef.h"
#include "platform/objc/NSString.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::string timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime's length leaves out the closing zero, so the milliseconds overwrite it; 7000000 ns
    // gives ".007".
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

} // namespace

void NSLog(const char *format, ...) {
    NSString *formatString = NSString::stringWithCString(format == nullptr ? "(null)" : format);
    va_list arguments;
    va_start(arguments, format);
    CFStringRef message = CFStringCreateWithFormatAndArguments(nullptr, nullptr, formatString, arguments);
    va_end(arguments);
    // Without a formatted message the raw format is logged. The text is copied out before both
    // string objects are released.
    std::string text = message != nullptr ? message->description() : formatString->description();
    platform::releaseIfPresent(message);
    formatString->release();

    char origin[64];
    std::snprintf(origin, sizeof origin, " %s[%ld:%ld] ", program_invocation_short_name, static_cast<long>(getpid()),
                  static_cast<long>(gettid()));
    // The empty test must come first, since back() needs at least one character.
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    const std::string line = timestamp() + origin + text;
    // A log line that cannot be written is lost; there is nowhere to report it.
    platform::writeFully(STDERR_FILENO, line.data(), line.size());
}
