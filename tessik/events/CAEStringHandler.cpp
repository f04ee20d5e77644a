/*
 * Defines the abstract handler's destructor out of line, in one place.
 */
#include "tessik/events/CAEStringHandler.h"

namespace tessik {

CAEStringHandler::~CAEStringHandler() = default;

} // namespace tessik
