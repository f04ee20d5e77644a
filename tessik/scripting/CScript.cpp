/*
 * Forwards creation to CQuorvelScript, so clients need only the abstract type.
 */
#include "tessik/scripting/CScript.h"

#include "tessik/scripting/CQuorvelScript.h"

namespace tessik {

CScript::~CScript() = default;

CScript *CScript::NewFromURL(const CURLRef &script) { return CQuorvelScript::NewFromURL(script); }

} // namespace tessik
