/*
 * Reports the host's memory figures by scaling the record from libtopSamples to megabytes. Figures
 * kept as page counts are multiplied by the record's own page size first, while the virtual size
 * is already in bytes. The installed size takes another path: it comes from the kernel through
 * sysctl, needs no object and is shared by the whole process.
 */
#include "tessik/hostinfo/CMemoryInfo.h"

#include "platform/bsd/Sysctl.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/hostinfo/internal/Rates.h"

#include <mutex>

namespace tessik {

namespace {

// Widening pages before the product matters on large hosts: 1048576 pages of 4096 bytes are 2^32
// bytes, which 32 bits would wrap to 0, but here give 4096.0.
double megabytesOfPages(const libtop_tsamp_t *record, uint32_t pages) {
    return double(uint64_t(pages) * record->page_size) * internal::kMegabytesPerByte;
}

} // namespace

CMemoryInfo::~CMemoryInfo() = default;

double CMemoryInfo::installedSize() {
    static std::mutex lock;
    // No real size is negative, so -1.0 can stand for "not yet known".
    static double cached = -1.0;
    std::lock_guard<std::mutex> guard(lock);
    if (cached == -1.0) {
        int name[] = {CTL_HW, HW_MEMSIZE};
        uint64_t bytes = 0;
        size_t size = sizeof bytes;
        if (const int result = sysctl(name, 2, &bytes, &size, nullptr, 0); result != 0) {
            internal::throwFailure<CParamException>(kinds::kParam, "failed sysctl for HW_MEMSIZE, err = %d", result);
        }
        cached = double(bytes) * internal::kMegabytesPerByte;
    }
    return cached;
}

double CMemoryInfo::vmSize() { return double(libtopSamples()->virtual_size) * internal::kMegabytesPerByte; }

double CMemoryInfo::wired() {
    // Fetched once, so the count and the page size come from the same sample.
    const libtop_tsamp_t *record = libtopSamples();
    return megabytesOfPages(record, record->vm_stats.wire_count);
}

double CMemoryInfo::active() {
    const libtop_tsamp_t *record = libtopSamples();
    return megabytesOfPages(record, record->vm_stats.active_count);
}

double CMemoryInfo::inactive() {
    const libtop_tsamp_t *record = libtopSamples();
    return megabytesOfPages(record, record->vm_stats.inactive_count);
}

// Adds the three counts from one record; calling wired, active and inactive instead could mix
// three different samples. The first count is widened, so the sum cannot wrap at 32 bits either.
double CMemoryInfo::used() {
    const libtop_tsamp_t *record = libtopSamples();
    const libtop_vm_stats_t &pages = record->vm_stats;
    return double((uint64_t(pages.wire_count) + pages.active_count + pages.inactive_count) * record->page_size) *
           internal::kMegabytesPerByte;
}

double CMemoryInfo::available() {
    const libtop_tsamp_t *record = libtopSamples();
    return megabytesOfPages(record, record->vm_stats.free_count);
}

uint32_t CMemoryInfo::pageIns() { return libtopSamples()->vm_stats.pageins; }

uint32_t CMemoryInfo::pageOuts() { return libtopSamples()->vm_stats.pageouts; }

} // namespace tessik
