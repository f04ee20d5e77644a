/*
 * Turns a URL into an FSRef and that into an alias handle, which the object then owns until it
 * goes.
 */
#include "tessik/scripting/CAliasRecord.h"

#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"

namespace {

constexpr int kNoFileReference = -4960;

} // namespace

CAliasRecord::CAliasRecord(const CURLRef &file) {
    FSRef ref;
    // This failure comes without a toolbox status, so the fixed kNoFileReference is reported,
    // while the alias call below reports its own.
    if (!file->getFSRef(&ref)) {
        tessik::internal::throwStatus<tessik::CException>(tessik::kinds::kParam, kNoFileReference,
                                                          "Couldn't get FSRef from URL");
    }
    const OSErr status = FSNewAliasMinimal(&ref, &m_alias);
    if (status != noErr) {
        tessik::internal::throwStatus<tessik::CException>(tessik::kinds::kParam, status, "FSNewAliasMinimal failed: %d",
                                                          status);
    }
}

CAliasRecord::~CAliasRecord() {
    if (m_alias != nullptr) {
        DisposeHandle(reinterpret_cast<Handle>(m_alias));
    }
}
