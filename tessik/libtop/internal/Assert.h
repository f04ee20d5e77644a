// The precondition check of libtop and its hash tables. A failed check
// prints "FILE:LINE: failed assertion `EXPRESSION'" on the standard error,
// with the expression as written at the check, and aborts the process; it
// is kept in every build, since it guards against stale and foreign
// pointers handed in by callers.
#pragma once

namespace tessik::libtop {

[[noreturn]] void failedAssertion(const char *file, unsigned line, const char *expression);

} // namespace tessik::libtop

#define LIBTOP_ASSERT(a_expression)                                                                                    \
    ((a_expression) ? static_cast<void>(0) : tessik::libtop::failedAssertion(__FILE__, __LINE__, #a_expression))
