#include "tessik/base/CNumber.h"

namespace tessik {

CNumber::~CNumber() = default;

} // namespace tessik
