// The generic base media handler ('mhlr' 'gnrc', MediaHandlers.h), a
// built-in component of the toolkit; its test hooks are in MoviesTesting.h.
#pragma once

namespace platform::movies::internal {

// Registers the generic handler the first time it is called; later calls
// change nothing.
void registerGenericMediaHandler();

} // namespace platform::movies::internal
