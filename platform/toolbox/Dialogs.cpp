/*
 * Reinterprets the dialog's pointer as its window's, with no lookup or check.
 */
#include "platform/toolbox/Dialogs.h"

WindowRef GetDialogWindow(DialogRef dialog) { return reinterpret_cast<WindowRef>(dialog); }
