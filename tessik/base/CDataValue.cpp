/*
 * Supplies the default for each conversion of a typed value, which is to throw. A derived value
 * overrides the conversions it can answer, and the rest end in conversionNotImplemented.
 */
#include "tessik/base/CDataValue.h"

#include "tessik/base/CExceptionSubclasses.h"

namespace tessik {

CDataValue::~CDataValue() = default;

void CDataValue::conversionNotImplemented() const {
    CParamException(CException::kParamError, "this type of conversion cannot be made for this object").Throw();
}

// These bodies need no return statement because conversionNotImplemented is declared noreturn; an
// override must not call it and expect to continue.
CString *CDataValue::toString() const { conversionNotImplemented(); }
int32_t CDataValue::toInt() const { conversionNotImplemented(); }
double CDataValue::toDouble() const { conversionNotImplemented(); }
uint32_t CDataValue::toUInt() const { conversionNotImplemented(); }
float CDataValue::toFloat() const { conversionNotImplemented(); }
int16_t CDataValue::toShort() const { conversionNotImplemented(); }
uint16_t CDataValue::toUShort() const { conversionNotImplemented(); }
int32_t CDataValue::toLong() const { conversionNotImplemented(); }
uint32_t CDataValue::toULong() const { conversionNotImplemented(); }
signed char CDataValue::toChar() const { conversionNotImplemented(); }
unsigned char CDataValue::toUChar() const { conversionNotImplemented(); }
bool CDataValue::toBool() const { conversionNotImplemented(); }

} // namespace tessik
