// tessik::CVolumeInfo: one mounted local volume: its display name and its
// total, free and used sizes in gigabytes (2^30 bytes). Free is what users
// may still write; used is total less free. Made only by CDiskInfo::volumes.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

class CVolumeInfo : public CSharedObject {
  public:
    ~CVolumeInfo() override;

    CStringRef name() const { return _name; }
    double totalGB() const { return _totalGB; }
    double freeGB() const { return _freeGB; }
    double usedGB() const { return _usedGB; }

  private:
    friend class CDiskInfo;
    CVolumeInfo(const CStringRef &name, uint64_t totalBytes, uint64_t freeBytes);

    CStringRef _name;
    double _totalGB;
    double _freeGB;
    double _usedGB;
};

using CVolumeInfoRef = CSharedObjectRef<CVolumeInfo>;

} // namespace tessik
