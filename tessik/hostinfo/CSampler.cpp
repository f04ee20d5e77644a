/*
 * Holds the two samplers behind the host-information classes and decides on each request whether
 * to hand out the kept sample or take a new one. Copies refer to the same samplers, so they see
 * each other's samples.
 */
#include "tessik/hostinfo/CSampler.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace tessik {

CSampler::CSampler(bool snapshot)
    : _snapshot(snapshot), _libtopSampler(new CLibtopSampler), _machSampler(new CMachSampler) {
    if (!_libtopSampler) {
        internal::throwFailure<CParamException>(kinds::kParam, "_libtopSampler == NULL");
    }
    if (!_machSampler) {
        internal::throwFailure<CParamException>(kinds::kParam, "_machSampler == NULL");
    }
}

// Copies references, not samplers, so no sample is taken here.
CSampler::CSampler(const CSampler &sampler)
    : CSharedObject(sampler), _snapshot(sampler._snapshot), _libtopSampler(sampler._libtopSampler),
      _machSampler(sampler._machSampler) {}

CSampler::~CSampler() {
    _machSampler = nullptr;
    _libtopSampler = nullptr;
}

void CSampler::resample() {
    if (_libtopSampler) {
        _libtopSampler->sampleNow();
    }
    if (_machSampler) {
        _machSampler->sampleNow();
    }
}

// The record belongs to the sampler, so callers read it and do not free it.
const libtop_tsamp_t *CSampler::libtopSamples() {
    return _snapshot ? _libtopSampler->samples() : _libtopSampler->sampleNow();
}

CCPULoadPair CSampler::machSamples() { return _snapshot ? _machSampler->samples() : _machSampler->sampleNow(); }

} // namespace tessik
