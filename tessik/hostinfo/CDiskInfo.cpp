/*
 * Reports disk activity and mounted volumes, two independent halves. The counters and rates read
 * libtop's record through the sampler base class, with unit and time conversion left to the shared
 * rate helpers. The volume list uses no sampler state: it asks the workspace for paths and the
 * file manager for each one's name and size.
 */
#include "tessik/hostinfo/CDiskInfo.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSFileManager.h"
#include "platform/objc/NSString.h"
#include "platform/objc/NSWorkspace.h"
#include "platform/toolbox/CatalogInfo.h"
#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/Volumes.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CNSAutoReleasePool.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/hostinfo/internal/Rates.h"

namespace tessik {

namespace {

// Turns a failed File Manager call into an exception that names the call, its status and the
// volume's path.
void throwIfFailed(OSStatus status, const char *call, const char *path) {
    if (status != noErr) {
        internal::throwFailure<CParamException>(kinds::kParam, "%s err: %d (for %s)", call, int(status), path);
    }
}

} // namespace

CDiskInfo::~CDiskInfo() = default;

// The conversion keeps the total modulo 2^32, so a total of 4294967301 reads as 5.
uint32_t CDiskInfo::readIns() { return uint32_t(libtopSamples()->disk_reads); }

uint32_t CDiskInfo::writeOuts() { return uint32_t(libtopSamples()->disk_writes); }

double CDiskInfo::dataIn() { return double(libtopSamples()->disk_bytes_read) * internal::kMegabytesPerByte; }

double CDiskInfo::dataOut() { return double(libtopSamples()->disk_bytes_written) * internal::kMegabytesPerByte; }

double CDiskInfo::readInRate() {
    // The record is fetched once and both counts are taken from it. A second libtopSamples call
    // could take a new sample in non-snapshot mode, and the two values would no longer belong to
    // the same interval.
    const libtop_tsamp_t *record = libtopSamples();
    return internal::countRate(*record, record->disk_reads, record->prev_disk_reads);
}

double CDiskInfo::writeOutRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::countRate(*record, record->disk_writes, record->prev_disk_writes);
}

double CDiskInfo::dataInRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::byteRate(*record, record->disk_bytes_read, record->prev_disk_bytes_read);
}

double CDiskInfo::dataOutRate() {
    const libtop_tsamp_t *record = libtopSamples();
    return internal::byteRate(*record, record->disk_bytes_written, record->prev_disk_bytes_written);
}

std::vector<CVolumeInfoRef> CDiskInfo::volumes() {
    // Declared first so that it is destroyed last: autoreleased strings and arrays from the calls
    // below stay alive through the loop, and the pool is emptied on an exception too.
    CNSAutoReleasePool pool;
    std::vector<CVolumeInfoRef> volumes;
    NSArray *paths = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
    for (NSUInteger i = 0; i < paths->count(); ++i) {
        const auto *name = static_cast<const NSString *>(paths->objectAtIndex(i));
        throwIfNull(name, "name");
        NSString *displayName = NSFileManager::defaultManager()->displayNameAtPath(name);
        throwIfNull(displayName, "displayName");
        const char *path = name->utf8();
        FSRef ref{};
        // Sizes are reached in three steps, each needing the one before: the path gives a file
        // reference, the reference gives the volume's number, and that number gives the total and
        // free bytes.
        throwIfFailed(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &ref, nullptr), "FSPathMakeRef()", path);
        FSCatalogInfo catalog{};
        throwIfFailed(FSGetCatalogInfo(&ref, kFSCatInfoVolume, &catalog, nullptr, nullptr, nullptr),
                      "FSGetCatalogInfo()", path);
        FSVolumeInfo sizes{};
        // The volume is chosen by its reference number, so the index is 0, and the mask asks for
        // the size fields only.
        throwIfFailed(FSGetVolumeInfo(catalog.volume, 0, nullptr, kFSVolInfoSizes, &sizes, nullptr, nullptr),
                      "FSGetVolumeInfo()", path);
        volumes.push_back(new CVolumeInfo(CSTR(displayName), sizes.totalBytes, sizes.freeBytes));
    }
    return volumes;
}

} // namespace tessik
