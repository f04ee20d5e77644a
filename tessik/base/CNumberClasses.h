// The thirteen number classes: one CNumberTemplate per scalar type, each
// adding its text (toString, a new string of count 0) and its
// object-framework number (toNSNumber). A number class is made from its
// value and never changes.
//
// Texts: the decimal value for the integers (CUChar too); the one character
// for CChar, its byte read as Mac Roman (the byte 0 gives the empty text);
// "true" or "false" for CBool; for CFloat and CDouble six decimals with the
// trailing zeros and a trailing point cut (2.5, 3, -0.125, 0.1).
// CLong and CULong are 32-bit, as the framework's long is.
#pragma once

#include "tessik/base/CNumberTemplate.h"
#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

#define TESSIK_DECLARE_NUMBER(Name, Type)                                                                              \
    class Name : public CNumberTemplate<Type> {                                                                        \
      public:                                                                                                          \
        explicit Name(Type value) : CNumberTemplate<Type>(value) {}                                                    \
        ~Name() override;                                                                                              \
        CString *toString() const override;                                                                            \
        NSNumber *toNSNumber() const override;                                                                         \
    }

TESSIK_DECLARE_NUMBER(CInt, int32_t);
TESSIK_DECLARE_NUMBER(CUInt, uint32_t);
TESSIK_DECLARE_NUMBER(CLong, int32_t);
TESSIK_DECLARE_NUMBER(CULong, uint32_t);
TESSIK_DECLARE_NUMBER(CLongLong, long long);
TESSIK_DECLARE_NUMBER(CULongLong, unsigned long long);
TESSIK_DECLARE_NUMBER(CShort, int16_t);
TESSIK_DECLARE_NUMBER(CUShort, uint16_t);
TESSIK_DECLARE_NUMBER(CChar, signed char);
TESSIK_DECLARE_NUMBER(CUChar, unsigned char);
TESSIK_DECLARE_NUMBER(CBool, bool);
TESSIK_DECLARE_NUMBER(CFloat, float);
TESSIK_DECLARE_NUMBER(CDouble, double);

#undef TESSIK_DECLARE_NUMBER

} // namespace tessik
