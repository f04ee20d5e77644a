// tessik::CNumber: the base of the typed values that hold one number
// (CNumberTemplate.h, CNumberClasses.h), and tessik::CNumberRef, a reference
// to a CDataValue whose get() yields the number, or null for a value that is
// no number.
//
// A number adds the 64-bit conversions and an object-framework number to
// the conversions of CDataValue, and answers all of them: no conversion of
// a number fails. Numbers are immutable, so any number of threads may read one.
#pragma once

#include "tessik/base/CDataValue.h"
#include "tessik/base/CSharedObjectRef.h"

class NSNumber;

namespace tessik {

class CNumber : public CDataValue {
  public:
    ~CNumber() override;

    virtual long long toLongLong() const = 0;
    virtual unsigned long long toULongLong() const = 0;
    // A number the caller does not own: it lives until the calling thread's
    // innermost autorelease pool is drained.
    virtual NSNumber *toNSNumber() const = 0;
};

class CNumberRef : public CDowncastRef<CNumber, CDataValue> {
  public:
    using CDowncastRef<CNumber, CDataValue>::CDowncastRef;
    CNumberRef(const CSharedObjectRef<CDataValue> &other) : CDowncastRef<CNumber, CDataValue>(other) {} // NOLINT
};

} // namespace tessik
