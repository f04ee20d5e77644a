// tessik::CDataValue: the base of typed values (strings and numbers).
//
// One virtual conversion to each scalar type and to text. A value answers the
// conversions that make sense for it; every conversion it does not override
// throws CParamException (kind 0x01000000) "this type of conversion cannot be
// made for this object". Values are held through tessik::CDataValueRef.
// 32-bit conversions (toLong, toULong) are int32_t and uint32_t.
#pragma once

#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"

#include <cstdint>

namespace tessik {

class CString;

class CDataValue : public CSharedObject {
  public:
    ~CDataValue() override;

    // A new string (count 0) for the caller to take into a CStringRef.
    virtual CString *toString() const;
    virtual int32_t toInt() const;
    virtual double toDouble() const;
    virtual uint32_t toUInt() const;
    virtual float toFloat() const;
    virtual int16_t toShort() const;
    virtual uint16_t toUShort() const;
    virtual int32_t toLong() const;
    virtual uint32_t toULong() const;
    virtual signed char toChar() const;
    virtual unsigned char toUChar() const;
    virtual bool toBool() const;

  protected:
    [[noreturn]] void conversionNotImplemented() const;
};

class CDataValueRef : public CSharedObjectRef<CDataValue> {
  public:
    using CSharedObjectRef<CDataValue>::CSharedObjectRef;
    CDataValueRef(const CSharedObjectRef<CDataValue> &other) : CSharedObjectRef<CDataValue>(other) {} // NOLINT
};

} // namespace tessik
