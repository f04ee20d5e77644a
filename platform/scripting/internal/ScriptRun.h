// Running a script of the generic scripting component as a child process.
#pragma once

#include "platform/scripting/internal/ScriptContainer.h"

#include <string>
#include <vector>

namespace platform::scripting::internal {

// Runs the script with the documents' paths after its file (see
// platform/scripting/OSA.h); the script's state and modified flag follow
// what the run left. noErr, errOSAScriptError for a failed run,
// errOSASystemError when the run could not be made.
int runScript(Script &script, const std::vector<std::string> &documents);

} // namespace platform::scripting::internal
