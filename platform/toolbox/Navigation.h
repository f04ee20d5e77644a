// The navigation services' open dialog. The stand-in shows no dialog: every
// NavGetFile answers userCanceledErr (-128) with an empty reply, which
// NavDisposeReply clears.
#pragma once

#include "platform/toolbox/AEDataModel.h"

struct NavReplyRecord {
    Boolean validRecord;
    AEDescList selection;
};

struct NavDialogOptions;
struct NavTypeList;
typedef NavTypeList **NavTypeListHandle;
typedef void *NavEventUPP;
typedef void *NavPreviewUPP;
typedef void *NavObjectFilterUPP;

OSErr NavGetFile(AEDesc *defaultLocation, NavReplyRecord *reply, NavDialogOptions *dialogOptions, NavEventUPP eventProc,
                 NavPreviewUPP previewProc, NavObjectFilterUPP filterProc, NavTypeListHandle typeList,
                 void *callBackUD);
OSErr NavDisposeReply(NavReplyRecord *reply);
