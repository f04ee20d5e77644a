// For tests: the number of activity reports that UpdateSystemActivity has
// counted in this process, and a way past the once-a-minute limit on asking
// the bus again after it failed.
#pragma once

#include "platform/cf/CFBase.h"

namespace platform::toolbox {

UInt64 systemActivityReportCount();
void retryBusAtNextReport();

} // namespace platform::toolbox
