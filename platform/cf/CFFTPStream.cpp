/*
 * Builds an FTP write stream from a URL, handing the parsed target and a new eventfd to the stream
 * object; failure of either step yields null.
 */
#include "platform/cf/CFFTPStream.h"

#include "platform/cf/internal/FTPWriteStream.h"
#include "platform/internal/Misuse.h"

#include <sys/eventfd.h>

const CFStringRef kFTPStreamPropertyLegacyBehaviour =
    CFStringCreateWithCString(nullptr, "kFTPStreamPropertyLegacyBehaviour", kCFStringEncodingUTF8);

CFWriteStreamRef CFWriteStreamCreateWithFTPURL(CFAllocatorRef, CFURLRef ftpURL) {
    if (ftpURL == nullptr) {
        platform::stopOnMisuse("CFWriteStreamCreateWithFTPURL", "called with NULL");
    }
    std::optional<platform::cf::ftp::Target> target = platform::cf::ftp::targetOf(ftpURL);
    if (!target) {
        return nullptr;
    }
    // Opened only after the URL is accepted, so a refused URL leaves no descriptor behind.
    const int wakeUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUp < 0) {
        return nullptr;
    }
    return (new platform::cf::ftp::FTPWriteStream(std::move(*target), wakeUp))->ref();
}
