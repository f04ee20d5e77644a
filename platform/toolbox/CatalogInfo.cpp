/*
 * Reports a file's volume, inode and creation date from an FSRef, once the path is shown to lead
 * still to the recorded file. Arguments are checked first and catalogInfo is filled last, so a
 * failure leaves it unchanged.
 */
#include "platform/toolbox/CatalogInfo.h"

#include "platform/toolbox/FSSpec.h"
#include "platform/toolbox/internal/FileIdentity.h"
#include "platform/toolbox/internal/VolumeTable.h"

#include <cstring>

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef) {
    constexpr FSCatalogInfoBitmap kSupported = kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoCreateDate;
    // The path must end in a zero within its array, since it is read as a C string below. A null
    // catalogInfo is accepted only when no field is requested.
    if (ref == nullptr || (catalogInfo == nullptr && whichInfo != 0) || outName != nullptr || parentRef != nullptr ||
        (whichInfo & ~kSupported) != 0 || std::memchr(ref->path, '\0', sizeof ref->path) == nullptr) {
        return paramErr;
    }
    const auto identity = platform::toolbox::identityOf(ref->path, true);
    // Another file now at the same path has a different inode and counts as not found.
    if (!identity || identity->device != ref->device || identity->inode != ref->inode) {
        return fnfErr;
    }
    if (fsSpec != nullptr && FSSpecMakeFromPath(ref->path, fsSpec) != noErr) {
        return paramErr;
    }
    if ((whichInfo & kFSCatInfoVolume) != 0) {
        catalogInfo->volume = platform::toolbox::volumeNumberOf(identity->device);
    }
    if ((whichInfo & kFSCatInfoNodeID) != 0) {
        catalogInfo->nodeID = identity->inode;
    }
    if ((whichInfo & kFSCatInfoCreateDate) != 0) {
        catalogInfo->createDate = platform::toolbox::dateTimeOf(identity->createSeconds, identity->createNanoseconds);
    }
    return noErr;
}
