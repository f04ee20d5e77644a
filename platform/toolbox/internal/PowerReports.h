// The number of activity reports that UpdateSystemActivity has counted in
// this process, for tests.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::toolbox {

UInt64 systemActivityReportCount();

} // namespace platform::toolbox
