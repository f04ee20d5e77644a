/*
 * Takes libtop samples and remembers the record they fill. Every path to libtop runs through
 * sampleNow, which initialises the library when needed, samples, fetches the record and counts
 * processes under one lock; samples only returns the remembered pointer.
 */
#include "tessik/hostinfo/CLibtopSampler.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

#include <mutex>
#include <unistd.h>

namespace tessik {

namespace {

// A function-local static is constructed on first use, so the lock is ready even for a sampler
// created during static initialisation.
std::mutex &libtopLock() {
    static std::mutex lock;
    return lock;
}

[[noreturn]] void fail(const char *message) { internal::throwFailure<CParamException>(kinds::kParam, "%s", message); }

} // namespace

CLibtopSampler::CLibtopSampler() : _samples(sampleNow()) {}

CLibtopSampler::CLibtopSampler(const libtop_tsamp_t *record) : _samples(record) {}

CLibtopSampler::~CLibtopSampler() { _samples = nullptr; }

const libtop_tsamp_t *CLibtopSampler::sampleNow() {
    static bool libtopInitialized = false;
    std::lock_guard<std::mutex> guard(libtopLock());
    if (!libtopInitialized) {
        if (geteuid() != 0) {
            fail("must be root");
        }
        if (libtop_init(nullptr, nullptr) != 0) {
            fail("failed libtop_init");
        }
        // Set only after success, so a failed attempt is repeated by the next call.
        libtopInitialized = true;
    }
    if (libtop_sample(0, 0) != 0) {
        fail("failed libtop_sample");
    }
    const libtop_tsamp_t *record = libtop_tsamp();
    if (record == nullptr) {
        fail("failed libtop_tsamp");
    }
    uint32_t processes = 0;
    while (libtop_piterate() != nullptr) {
        ++processes;
    }
    // libtop hands the record out as constant; proc_count is the one field
    // its callers keep there.
    const_cast<libtop_tsamp_t *>(record)->proc_count = processes;
    // Reached only when every step succeeded; a failure leaves the earlier pointer in place.
    _samples = record;
    return record;
}

const libtop_tsamp_t *CLibtopSampler::samples() const {
    if (_samples == nullptr) {
        fail("no samples available");
    }
    return _samples;
}

} // namespace tessik
