// Reading and writing a script file of the generic scripting component:
// source text, or compiled data held as resource 'scpt' 128 of the file's
// resources or as its whole data fork.
//
// ReadScriptData resolves the file as an alias file, takes resource 'scpt'
// 128 when there is one (kind kScriptDataResource), else the whole data fork
// (kind kScriptDataFork), and types the bytes, unchanged: 'utxt' after a
// UTF-16 byte-order mark, 'utf8' after a UTF-8 one, 'scpt' for compiled data
// the scripting component accepts, else 'TEXT'; text is kind
// kScriptDataSource. Data shorter than a mark is looked at only as far as it
// goes; a data fork over INT32_MAX bytes is refused (memFullErr), never cut.
// On success the descriptor is the caller's to dispose of; on failure
// neither output is written.
//
// WriteScriptData puts compiled data back where it was read: into resource
// 'scpt' 128 (added when missing) for kind 1, or, for kind 2, into a
// temporary file beside the target (the target's mode, flushed to disk)
// renamed over it, so a failure keeps the old script and its resources.
// Source text (kind 0) and other kinds are refused (paramErr).
//
// Both answer 0 or a toolbox status and never throw: paramErr for a null
// pointer, -192 for a folder or an alias of one, memFullErr (-108) for an
// exception caught inside, and the toolbox's own status for any other
// failure.
#pragma once

#include "platform/toolbox/AEDataModel.h"
#include "platform/toolbox/FSRef.h"

#include <cstdint>

namespace tessik {

enum : uint32_t {
    kScriptDataSource = 0,
    kScriptDataResource = 1,
    kScriptDataFork = 2,
};

} // namespace tessik

OSErr ReadScriptData(const FSRef *file, uint32_t *kind, AEDesc *data);
OSErr WriteScriptData(const FSRef *file, uint32_t kind, const AEDesc *data);
