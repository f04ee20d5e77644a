/*
 * Defines the destructor that the destruction of a concrete handler runs through.
 */
#include "tessik/ipc/CInterProcessMessageBaseHandler.h"

namespace tessik {

CInterProcessMessageBaseHandler::~CInterProcessMessageBaseHandler() = default;

} // namespace tessik
