// tessik::CLibtopSampler: drives libtop, initialising it on the process's
// first sample, and keeps a pointer to its one system record.
//
// libtop keeps one record per process, so every sampler points at the same
// record: a sample taken through any sampler changes what every other one
// shows. Until libtop has been initialised, sampling in a process whose
// effective user is not root throws CParamException "must be root"; other
// failures throw "failed libtop_init" (tried again on the next sample),
// "failed libtop_sample" or "failed libtop_tsamp". After each sample the
// record's proc_count is the number of processes libtop_piterate yields.
// One process-wide mutex covers the root check, initialisation, the sample
// and the count, so samplers on several threads never sample at once; one
// object is still used from one thread at a time.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/libtop/libtop.h"

namespace tessik {

class CLibtopSampler : public CSharedObject {
  public:
    // Takes a sample.
    CLibtopSampler();
    // Keeps record; takes no sample.
    explicit CLibtopSampler(const libtop_tsamp_t *record);
    CLibtopSampler(const CLibtopSampler &) = delete;
    CLibtopSampler &operator=(const CLibtopSampler &) = delete;
    ~CLibtopSampler() override;

    const libtop_tsamp_t *sampleNow();
    // The kept record; CParamException "no samples available" when none.
    const libtop_tsamp_t *samples() const;

  private:
    const libtop_tsamp_t *_samples = nullptr;
};

using CLibtopSamplerRef = CSharedObjectRef<CLibtopSampler>;

} // namespace tessik
