// tessik::CSampler: the base of every host-information class. It owns one
// libtop sampler and one per-processor sampler, and its snapshot flag says
// where values come from.
//
// Snapshot mode: values come from the samples kept since construction (the
// per-processor pair then holds one sample twice, so loads read 0) until
// resample takes new ones. Otherwise every libtopSamples and machSamples
// takes a new sample, so a value comparing two samples covers the time since
// the sample just before it, whoever took it. The copy constructor shares
// the given sampler's samplers and flag, so resample on any of them
// advances all of them. Construction samples, and so can throw every
// failure of CLibtopSampler ("must be root" first among them) and of
// CMachSampler. One object is used from one thread at a time.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/hostinfo/CLibtopSampler.h"
#include "tessik/hostinfo/CMachSampler.h"

namespace tessik {

class CSampler : public CSharedObject {
  public:
    explicit CSampler(bool snapshot);
    CSampler(const CSampler &sampler);
    CSampler &operator=(const CSampler &) = delete;
    ~CSampler() override;

    // A new libtop sample, then a new per-processor sample, in both modes.
    virtual void resample();

    const libtop_tsamp_t *libtopSamples();
    CCPULoadPair machSamples();

  protected:
    bool snapshot() const { return _snapshot; }

  private:
    bool _snapshot;
    CLibtopSamplerRef _libtopSampler;
    CMachSamplerRef _machSampler;
};

using CSamplerRef = CSharedObjectRef<CSampler>;

} // namespace tessik
