/*
 * Calls each listed conversion on a value class that adds nothing to the base, and expects the
 * same parameter exception from each. Concrete value classes therefore have to override the
 * conversions they support.
 */
#include "tessik/base/CDataValue.h"
#include "tessik/base/ExceptionKinds.h"

#include <gtest/gtest.h>

#include <functional>

using tessik::CDataValue;
using tessik::CException;

namespace {
class CPlainValue : public CDataValue {};
} // namespace

TEST(DataValue, EveryConversionOfTheBaseIsRefused) {
    tessik::CDataValueRef value(new CPlainValue);
    const std::function<void()> conversions[] = {
        [&] { (void)value->toString(); }, [&] { (void)value->toInt(); },   [&] { (void)value->toDouble(); },
        [&] { (void)value->toUInt(); },   [&] { (void)value->toFloat(); }, [&] { (void)value->toShort(); },
        [&] { (void)value->toUShort(); }, [&] { (void)value->toLong(); },  [&] { (void)value->toULong(); },
        [&] { (void)value->toChar(); },   [&] { (void)value->toUChar(); }, [&] { (void)value->toBool(); },
    };
    int index = 0;
    // The index goes into failure messages, since the lambdas have no names. It is advanced after
    // the try block, so it keeps step with the list although the conversions throw.
    for (const auto &convert : conversions) {
        try {
            convert();
            ADD_FAILURE() << "conversion " << index << " did not throw";
        } catch (const CException &e) {
            EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam) << index;
            EXPECT_STREQ(e.getMessage(), "this type of conversion cannot be made for this object") << index;
        }
        ++index;
    }
}
