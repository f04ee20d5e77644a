// The umbrella header: every public header of the framework, so a client
// application can write one include.
#pragma once

#include "tessik/base/CBuffer.h"
#include "tessik/base/CComponentInstance.h"
#include "tessik/base/CDataValue.h"
#include "tessik/base/CException.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/CNSAutoReleasePool.h"
#include "tessik/base/CNSExceptionWrapper.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/CSharedObject.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/CString.h"
#include "tessik/base/CStringLess.h"
#include "tessik/base/CSynchronizer.h"
#include "tessik/base/Guards.h"
#include "tessik/base/StringHelpers.h"
