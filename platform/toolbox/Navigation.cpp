/*
 * Answers each request for a file as if the user had cancelled, leaving a reply that can still be
 * disposed of.
 */
#include "platform/toolbox/Navigation.h"

#include "platform/toolbox/FSRef.h"

OSErr NavGetFile(AEDesc * /*defaultLocation*/, NavReplyRecord *reply, NavDialogOptions * /*dialogOptions*/,
                 NavEventUPP /*eventProc*/, NavPreviewUPP /*previewProc*/, NavObjectFilterUPP /*filterProc*/,
                 NavTypeListHandle /*typeList*/, void * /*callBackUD*/) {
    if (reply == nullptr) {
        return paramErr;
    }
    reply->validRecord = false;
    // The descriptor is initialized even though nothing was chosen, so NavDisposeReply has a valid
    // one to dispose of.
    AEInitializeDesc(&reply->selection);
    return userCanceledErr;
}

OSErr NavDisposeReply(NavReplyRecord *reply) {
    if (reply == nullptr) {
        return paramErr;
    }
    reply->validRecord = false;
    return AEDisposeDesc(&reply->selection);
}
