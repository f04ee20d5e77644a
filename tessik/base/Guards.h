// Guard clauses shared by every public method of the framework.
//
// throwIfNull raises CNullPointerException (type 2) with the message
// "Error: <name> is null!" when pointer is null, naming what was checked as
// the source names it ("this", "m_str", "buffer->getBufferPtr()").
// It is out of line on purpose: a check of `this` must survive optimisation.
#pragma once

namespace tessik {

void throwIfNull(const void *pointer, const char *name);

} // namespace tessik
