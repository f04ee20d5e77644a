/*
 * Reads a script file into a descriptor, turns it into a script of the shared component and runs
 * it. The constructor keeps the file and the kind it was read as, because Run needs both to write
 * a changed script back. Failures travel as exceptions carrying the status, which NewFromURL turns
 * into null.
 */
#include "tessik/scripting/CQuorvelScript.h"

#include "tessik/base/CComponentInstance.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/internal/SystemError.h"
#include "tessik/scripting/CAEDesc.h"
#include "tessik/scripting/CAliasRecord.h"
#include "tessik/scripting/CQuorvelEvent.h"
#include "tessik/scripting/ScriptData.h"

#include <memory>

namespace tessik {

namespace {

constexpr AEEventID kOpenDocuments = 0x6f646f63; // 'odoc'
constexpr AEKeyword kDirectObject = 0x2d2d2d2d;  // '----'
constexpr DescType kAliasType = 0x616c6973;      // 'alis'

// The generic scripting component, opened by the first script and shared.
CSharedObjectRef<CComponentInstance> sDefaultComponent;

// The instance is borrowed from the shared reference, so a script disposes of its script id but
// never closes the component.
ComponentInstance GetDefaultComponent() {
    if (sDefaultComponent.isNull()) {
        sDefaultComponent = new CComponentInstance(kOSAComponentType, kOSAGenericScriptingComponentSubtype);
    }
    return sDefaultComponent->getComponentInstance();
}

[[noreturn]] void throwScriptError(OSErr status, const char *step) {
    internal::throwStatus<CException>(kinds::kParam, status, "%s: %d", step, status);
}

} // namespace

CScript *CQuorvelScript::NewFromURL(const CURLRef &script) {
    FSRef file;
    if (!script->getFSRef(&file)) {
        return nullptr;
    }
    try {
        return new CQuorvelScript(file);
    } catch (...) {
        return nullptr;
    }
}

CQuorvelScript::CQuorvelScript(const FSRef &file) : m_component(GetDefaultComponent()) {
    // Held by a unique_ptr until the last throw is past, since a constructor that throws does not
    // run the destructor that deletes m_file.
    auto copy = std::make_unique<FSRef>(file);
    CAEDesc data;
    OSErr status = ReadScriptData(copy.get(), &m_kind, &data);
    if (status == noErr) {
        // Both compiled kinds are loaded and only source is compiled. m_scriptID goes in as
        // kOSANullScript, which asks OSACompile for a new script instead of replacing one.
        status = m_kind != kScriptDataSource ? OSALoad(m_component, &data, kOSAModeNull, &m_scriptID)
                                             : OSACompile(m_component, &data, kOSAModeCompileIntoContext, &m_scriptID);
    }
    if (status != noErr) {
        internal::throwStatus<CException>(kinds::kParam, status, "CQuorvelScript::CQuorvelScript failed: err %d",
                                          status);
    }
    m_file = copy.release();
}

CQuorvelScript::~CQuorvelScript() {
    if (m_scriptID != kOSANullScript) {
        OSADispose(m_component, m_scriptID);
    }
    delete m_file;
}

void CQuorvelScript::Run(const CURLRef &document) {
    OSAID result = kOSANullScript;
    OSErr status = noErr;
    if (document.isNull()) {
        status = OSAExecute(m_component, m_scriptID, kOSANullScript, kOSAModeNull, &result);
    } else {
        CQuorvelEvent event(kCoreEventClass, kOpenDocuments);
        CAliasRecord alias(document);
        CAEDesc list;
        if (const OSErr made = AECreateList(nullptr, 0, false, &list); made != noErr) {
            throwScriptError(made, "AECreateList failed");
        }
        CAEDesc aliasDesc(kAliasType, reinterpret_cast<Handle>(alias.get()));
        // Index 0 appends, so the list ends up holding just this one alias.
        if (const OSErr put = AEPutDesc(&list, 0, &aliasDesc); put != noErr) {
            throwScriptError(put, "AEPutDesc failed");
        }
        if (const OSErr put = AEPutParamDesc(&event, kDirectObject, &list); put != noErr) {
            throwScriptError(put, "AEPutParamDesc");
        }
        status = OSAExecuteEvent(m_component, &event, m_scriptID, kOSAModeNull, &result);
    }
    // The result value is not used, but it is disposed of before the status is looked at, so a
    // throw below cannot leak it.
    if (result != kOSANullScript) {
        OSADispose(m_component, result);
    }
    long modified = 0;
    // A failed query counts as unmodified. Source is excluded because storing would put compiled
    // data in place of its text.
    if (status == noErr && m_kind != kScriptDataSource &&
        OSAGetScriptInfo(m_component, m_scriptID, kOSAScriptIsModified, &modified) == noErr && modified != 0) {
        CAEDesc stored;
        status = OSAStore(m_component, m_scriptID, typeOSAGenericStorage, kOSAModeNull, &stored);
        if (status == noErr) {
            // The status is reused, so a failed store or write makes Run throw although the script
            // itself ran.
            status = WriteScriptData(m_file, m_kind, &stored);
        }
    }
    if (status != noErr) {
        throwScriptError(status, "CQuorvelScript::Run generated error");
    }
}

} // namespace tessik
