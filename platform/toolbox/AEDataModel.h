// The procedural toolbox's event descriptors: typed data, lists and records
// of descriptors, and events (a record of parameters with attributes: the
// event class, the event id, the target address, a return id, a
// transaction id and any other attribute put in).
//
// A descriptor owns its data: every call that fills a result descriptor
// makes a new one, which the caller disposes of with AEDisposeDesc (a
// disposed descriptor is the null descriptor, typeNull without data, and may
// be disposed of again). Data is kept as the bytes given, in the host's byte
// order. Lists ('list') hold descriptors by index from 1; records ('reco')
// and events ('aevt') hold one descriptor per keyword, and putting a keyword
// again replaces it. Reading asks for a type: the stored type itself or
// typeWildCard; any other is errAECoercionFail (no coercion is made).
//
// Statuses: noErr; paramErr for a null argument or a negative size;
// errAEWrongDataType for a descriptor of the wrong kind (a list where a
// record is needed, structured data for AECreateDesc); errAENotAEDesc for a
// null descriptor; errAEDescNotFound for an absent keyword;
// errAEIllegalIndex for an index outside a list. A failed call leaves its
// result the null descriptor and everything else unchanged. A descriptor
// has no lock: one thread at a time may use it.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/toolbox/MacMemory.h"

typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef struct OpaqueAEDataStorageType *AEDataStorage;

struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
};

typedef AEDesc AEAddressDesc;
typedef AEDesc AEDescList;
typedef AEDescList AERecord;
typedef AERecord AppleEvent;

enum : DescType {
    typeNull = 0x6e756c6c,                // 'null'
    typeWildCard = 0x2a2a2a2a,            // '****'
    typeChar = 0x54455854,                // 'TEXT'
    typeSInt16 = 0x73686f72,              // 'shor'
    typeSInt32 = 0x6c6f6e67,              // 'long'
    typeType = 0x74797065,                // 'type'
    typeProcessSerialNumber = 0x70736e20, // 'psn '
    typeKernelProcessID = 0x6b706964,     // 'kpid'
    typeMachPort = 0x706f7274,            // 'port'
    typeAEList = 0x6c697374,              // 'list'
    typeAERecord = 0x7265636f,            // 'reco'
    typeAppleEvent = 0x61657674,          // 'aevt'
};

enum : AEKeyword {
    keyErrorNumber = 0x6572726e,       // 'errn'
    keyEventClassAttr = 0x6576636c,    // 'evcl'
    keyEventIDAttr = 0x65766964,       // 'evid'
    keyAddressAttr = 0x61646472,       // 'addr'
    keyReturnIDAttr = 0x72746964,      // 'rtid'
    keyTransactionIDAttr = 0x7472616e, // 'tran'
    keyReplyPortAttr = 0x72657070,     // 'repp'
};

enum : AEReturnID { kAutoGenerateReturnID = -1 };
enum : AETransactionID { kAnyTransactionID = 0 };

enum : OSErr {
    errAECoercionFail = -1700,
    errAEDescNotFound = -1701,
    errAECorruptData = -1702,
    errAEWrongDataType = -1703,
    errAENotAEDesc = -1704,
    errAEIllegalIndex = -1719,
};

// A descriptor of dataSize bytes copied from dataPtr (null only with size
// 0); typeNull makes the null descriptor. Lists, records and events are
// made by the calls below (errAEWrongDataType).
OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result);
OSErr AEDisposeDesc(AEDesc *theAEDesc);
// Makes *desc the null descriptor without disposing of what it held.
void AEInitializeDesc(AEDesc *desc);
// The size of the descriptor's plain data; 0 for the null descriptor and
// for lists, records and events.
Size AEGetDescDataSize(const AEDesc *theAEDesc);
// Copies at most maximumSize bytes of the plain data; errAECoercionFail for
// a list, record or event.
OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize);

// An empty list, or an empty record when isRecord; factoring is not
// supported (factoringPtr must be null and factoredSize 0).
OSErr AECreateList(const void *factoringPtr, Size factoredSize, Boolean isRecord, AEDescList *resultList);
OSErr AECountItems(const AEDescList *theAEDescList, long *theCount);
// Puts a copy of theAEDesc at index (1 to the count), or after the last
// item for index 0 or count + 1.
OSErr AEPutDesc(AEDescList *theAEDescList, long index, const AEDesc *theAEDesc);
// A copy of the item at index, from 1; theAEKeyword (may be null) gets its
// keyword, 0 in a list.
OSErr AEGetNthDesc(const AEDescList *theAEDescList, long index, DescType desiredType, AEKeyword *theAEKeyword,
                   AEDesc *result);

// A new event whose attributes hold the class, the id, a copy of target
// (which may be null: no address), the return id (kAutoGenerateReturnID
// picks one unique in the process) and the transaction id.
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc *target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent *result);

// Parameters of an event or a record.
OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                    Size dataSize);
OSErr AEPutParamDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc);
// Copies at most maximumSize bytes of the parameter's data; actualType and
// actualSize (either may be null) get its type and full size. A list,
// record or event parameter has no plain data: errAECoercionFail.
OSErr AEGetParamPtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, DescType *actualType,
                    void *dataPtr, Size maximumSize, Size *actualSize);
OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc *result);
// The parameter's type and the size of its data (for a list, record or
// event: the size of its flattened form); either output may be null.
OSErr AESizeOfParam(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode, Size *dataSize);

// Attributes of an event (errAEWrongDataType for a record).
OSErr AEPutAttributePtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                        Size dataSize);
// As AEGetParamPtr, for an attribute.
OSErr AEGetAttributePtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType *actualType, void *dataPtr, Size maximumSize, Size *actualSize);
