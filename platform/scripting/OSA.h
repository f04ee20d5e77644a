// The generic scripting component: scripts are files that name their own
// interpreter, run as child processes.
//
// The component is registered in the component registry
// (platform/movies/Components.h) when the library loads, as
// kOSAComponentType / kOSAGenericScriptingComponentSubtype; the calls below
// take an instance opened from it (OpenDefaultComponent) and refuse any
// other with badComponentInstance.
//
// Source text ('utxt' UTF-16, 'utf8', or 'TEXT', read as UTF-8 when it is
// UTF-8 and as Mac Roman otherwise; a byte-order mark is converted and
// dropped) compiles when its first line is "#!", an absolute interpreter
// path and at most one argument; anything else is errOSAScriptError.
// Compiled data (typeOSAGenericStorage) is "TSKSCPT1", then the UTF-8
// source and the script's persistent state, each after a 32-bit big-endian
// length, and nothing more; OSAGetStorageType accepts only data of exactly
// that form.
//
// Executing writes the source into a new private folder (mkdtemp, 0700) and
// spawns the interpreter, its argument, the file and, for an open-documents
// event, the documents' paths, with no shell and standard input from
// /dev/null; TESSIK_SCRIPT_STATE names a file holding the state, read back
// when the process has ended. The folder is removed. A non-zero exit (or a
// signal) is errOSAScriptError; the script is modified ('modi' answers 1)
// once a run changed the state, until it is stored. Events other than
// 'aevt'/'odoc' with a list of alias records as direct object answer
// errAEEventNotHandled. Executions give no result value (kOSANullScript).
// Calls on one instance must come from one thread at a time.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/movies/Components.h"
#include "platform/toolbox/AEDataModel.h"
#include "platform/toolbox/AppleEvents.h"

typedef UInt32 OSAID;
typedef ComponentResult OSAError;

enum : OSAID { kOSANullScript = 0 };

enum : OSType {
    kOSAComponentType = 0x6f736120,                    // 'osa '
    kOSAGenericScriptingComponentSubtype = 0x73637074, // 'scpt'
    kOSAScriptIsModified = 0x6d6f6469,                 // 'modi'
};

enum : DescType {
    typeOSAGenericStorage = 0x73637074, // 'scpt'
    typeUnicodeText = 0x75747874,       // 'utxt'
    typeUTF8Text = 0x75746638,          // 'utf8'
};

enum : SInt32 {
    kOSAModeNull = 0,
    kOSAModeCompileIntoContext = 2,
};

enum : OSAError {
    errOSASystemError = -1750,
    errOSAInvalidID = -1751,
    errOSABadStorageType = -1752,
    errOSAScriptError = -1753,
    errOSABadSelector = -1754,
};

OSAError OSALoad(ComponentInstance scriptingComponent, const AEDesc *scriptData, SInt32 modeFlags,
                 OSAID *resultingScriptID);
// *previousAndResultingScriptID must be kOSANullScript: a new script is made.
OSAError OSACompile(ComponentInstance scriptingComponent, const AEDesc *sourceData, SInt32 modeFlags,
                    OSAID *previousAndResultingScriptID);
OSAError OSAExecute(ComponentInstance scriptingComponent, OSAID compiledScriptID, OSAID contextID, SInt32 modeFlags,
                    OSAID *resultingScriptValueID);
// contextID is the script whose handler runs.
OSAError OSAExecuteEvent(ComponentInstance scriptingComponent, const AppleEvent *theAppleEvent, OSAID contextID,
                         SInt32 modeFlags, OSAID *resultingScriptValueID);
OSAError OSAGetScriptInfo(ComponentInstance scriptingComponent, OSAID scriptID, OSType selector, long *result);
OSAError OSAStore(ComponentInstance scriptingComponent, OSAID scriptID, DescType desiredType, SInt32 modeFlags,
                  AEDesc *resultingScriptData);
OSAError OSADispose(ComponentInstance scriptingComponent, OSAID scriptID);
// typeOSAGenericStorage for well-formed compiled data; else
// errOSABadStorageType.
OSAError OSAGetStorageType(AEDataStorage scriptData, DescType *dscType);
