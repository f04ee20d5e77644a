// The eleven subclasses of tessik::CException. They add no data: each only
// names the family of a failure where the exception is built, and Throw()
// raises it as a plain CException. CFileException derives from CIOException.
#pragma once

#include "tessik/base/CException.h"

namespace tessik {

// Declares a subclass with every constructor of its base. The formatting
// constructor is declared anew, since a C variadic constructor cannot be
// inherited.
#define TESSIK_DECLARE_EXCEPTION(Name, Base)                                                                           \
    class Name : public Base {                                                                                         \
      public:                                                                                                          \
        using Base::Base;                                                                                              \
        [[gnu::format(printf, 3, 4)]] Name(ExceptionType type, const char *format, ...);                               \
    }

TESSIK_DECLARE_EXCEPTION(CParamException, CException);
TESSIK_DECLARE_EXCEPTION(CNullPointerException, CException);
TESSIK_DECLARE_EXCEPTION(CIOException, CException);
TESSIK_DECLARE_EXCEPTION(CFileException, CIOException);
TESSIK_DECLARE_EXCEPTION(CSocketException, CException);
TESSIK_DECLARE_EXCEPTION(CMutexException, CException);
TESSIK_DECLARE_EXCEPTION(CSemaphoreException, CException);
TESSIK_DECLARE_EXCEPTION(CSharedMemoryException, CException);
TESSIK_DECLARE_EXCEPTION(CSignalException, CException);
TESSIK_DECLARE_EXCEPTION(CUtilityException, CException);
TESSIK_DECLARE_EXCEPTION(CQuorvelEventException, CException);

#undef TESSIK_DECLARE_EXCEPTION

} // namespace tessik
