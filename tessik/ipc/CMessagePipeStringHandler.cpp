/*
 * Gives the handler interface's virtual destructor its one out-of-line definition.
 */
#include "tessik/ipc/CMessagePipeStringHandler.h"

CMessagePipeStringHandler::~CMessagePipeStringHandler() = default;
