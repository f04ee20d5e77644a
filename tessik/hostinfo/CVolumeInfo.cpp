/*
 * Converts a volume's byte counts to gigabytes once, at construction.
 */
#include "tessik/hostinfo/CVolumeInfo.h"

#include "tessik/hostinfo/internal/Rates.h"

namespace tessik {

// The unsigned subtraction needs freeBytes to be no larger than totalBytes.
CVolumeInfo::CVolumeInfo(const CStringRef &name, uint64_t totalBytes, uint64_t freeBytes)
    : _name(name), _totalGB(double(totalBytes) * internal::kGigabytesPerByte),
      _freeGB(double(freeBytes) * internal::kGigabytesPerByte),
      _usedGB(double(totalBytes - freeBytes) * internal::kGigabytesPerByte) {}

CVolumeInfo::~CVolumeInfo() { _name = nullptr; }

} // namespace tessik
