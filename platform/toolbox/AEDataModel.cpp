/*
 * Builds, reads and changes event descriptors, each an AEDesc whose handle leads to a Descriptor
 * holding either plain bytes or a list of items. Calls that take raw bytes check them in makePlain
 * before anything is stored, and calls on lists, records and events first pass structuredOf, which
 * tells a null argument, a null descriptor and a wrong kind apart. Values are copied on the way in
 * and out, so a result stays valid after its source changes. Parameters live in a Descriptor's
 * items and event attributes in a separate list, so the same keyword can be in both.
 */
#include "platform/toolbox/AEDataModel.h"
#include <algorithm>

#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/internal/AEDescriptor.h"

#include <atomic>
#include <cstring>

using platform::toolbox::AEItem;
using platform::toolbox::Descriptor;
using platform::toolbox::descriptorOf;
using platform::toolbox::findItem;
using platform::toolbox::isKeyed;
using platform::toolbox::isStructured;
using platform::toolbox::makeDesc;
using platform::toolbox::putItem;

namespace {

// Shared by all threads: fetch_add gives each caller its own count, and relaxed order is enough
// because no other data depends on it. Counts 0 and 32766 give ids 1 and 32767, and 32767 gives 1
// again, so an id is never 0 or kAutoGenerateReturnID.
std::atomic<UInt32> gReturnIDs{0};

// 1 to 32767, then again from 1.
AEReturnID nextReturnID() { return AEReturnID(gReturnIDs.fetch_add(1, std::memory_order_relaxed) % 32767 + 1); }

// The wildcard counts only on the asking side; a stored type is otherwise compared exactly.
bool matches(DescType desired, DescType actual) { return desired == actual || desired == typeWildCard; }

// A plain descriptor of the bytes, or the status that refuses them.
OSErr makePlain(DescType type, const void *data, Size size, Descriptor &value) {
    // Null data is accepted with size 0, which makes an empty value. The null type may not carry
    // bytes.
    if (size < 0 || (data == nullptr && size > 0) || (type == typeNull && size > 0)) {
        return paramErr;
    }
    // A list, record or event consists of items, which raw bytes given here cannot supply.
    if (isStructured(type)) {
        return errAEWrongDataType;
    }
    value.type = type;
    const auto *bytes = static_cast<const UInt8 *>(data);
    value.bytes.assign(bytes, bytes + size);
    return noErr;
}

// Desc and Value are deduced, so one body serves readers with const pointers and writers with
// mutable ones. The value is set before its kind is tested, so callers may use it only after
// noErr.
template <class Desc, class Value> OSErr structuredOf(Desc *desc, Value *&value, bool (*kind)(DescType)) {
    if (desc == nullptr) {
        return paramErr;
    }
    value = descriptorOf(desc);
    if (value == nullptr) {
        return errAENotAEDesc;
    }
    return kind(value->type) ? OSErr(noErr) : OSErr(errAEWrongDataType);
}

bool isList(DescType type) { return type == typeAEList; }
bool isEvent(DescType type) { return type == typeAppleEvent; }

OSErr findParameter(const AppleEvent *event, AEKeyword keyword, const Descriptor *&found) {
    const Descriptor *value = nullptr;
    if (const OSErr status = structuredOf(event, value, isKeyed); status != noErr) {
        return status;
    }
    const AEItem *item = findItem(value->items, keyword);
    if (item == nullptr) {
        return errAEDescNotFound;
    }
    // Points into the event's own items, so it holds only until the event is changed or disposed
    // of.
    found = &item->descriptor;
    return noErr;
}

// Copies a plain descriptor's data for the Get...Ptr calls.
OSErr copyPlain(const Descriptor &value, DescType desiredType, DescType *actualType, void *dataPtr, Size maximumSize,
                Size *actualSize) {
    // Callers have already refused a negative maximumSize and a null dataPtr with room to fill;
    // the conversion to size_t below relies on it.
    if (isStructured(value.type) || !matches(desiredType, value.type)) {
        return errAECoercionFail;
    }
    const size_t copied = std::min(size_t(maximumSize), value.bytes.size());
    if (copied > 0) {
        std::memcpy(dataPtr, value.bytes.data(), copied);
    }
    if (actualType != nullptr) {
        *actualType = value.type;
    }
    // The full size is reported, not the copied one: with 10 bytes stored and room for 4, 4 are
    // copied, this gets 10 and the status is noErr. A caller notices the cut by comparing the two
    // sizes.
    if (actualSize != nullptr) {
        *actualSize = Size(value.bytes.size());
    }
    return noErr;
}

// A full copy, which the caller can move into a list or event. A null descriptor gives a default
// Descriptor, so it can be put as an item too.
Descriptor valueOf(const AEDesc *desc) {
    const Descriptor *value = descriptorOf(desc);
    return value != nullptr ? *value : Descriptor{};
}

} // namespace

// The result is overwritten without being freed, so a descriptor that still owns data must be
// disposed of before it is passed here again. The same goes for the other calls that fill a
// result.
OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result) {
    if (result == nullptr) {
        return paramErr;
    }
    *result = AEDesc{typeNull, nullptr};
    Descriptor value;
    if (const OSErr status = makePlain(typeCode, dataPtr, dataSize, value); status != noErr) {
        return status;
    }
    *result = makeDesc(std::move(value));
    return noErr;
}

OSErr AEDisposeDesc(AEDesc *theAEDesc) {
    if (theAEDesc == nullptr) {
        return paramErr;
    }
    // Deleting a null handle does nothing, and the reset below leaves one, which is why a second
    // disposal is harmless. A plain struct copy of an AEDesc shares the handle, so only one of the
    // copies may be disposed of.
    delete theAEDesc->dataHandle;
    *theAEDesc = AEDesc{typeNull, nullptr};
    return noErr;
}

// Meant for a variable that has no valid contents yet: the old handle is not looked at, so nothing
// is freed.
void AEInitializeDesc(AEDesc *desc) {
    if (desc != nullptr) {
        *desc = AEDesc{typeNull, nullptr};
    }
}

Size AEGetDescDataSize(const AEDesc *theAEDesc) {
    const Descriptor *value = descriptorOf(theAEDesc);
    // 0 also stands for a plain descriptor that is simply empty, so the size alone does not tell
    // the cases apart.
    return value == nullptr || isStructured(value->type) ? 0 : static_cast<Size>(value->bytes.size());
}

OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize) {
    const Descriptor *value = descriptorOf(theAEDesc);
    if (value == nullptr) {
        // descriptorOf gives null both for a null pointer and for a null descriptor; the two get
        // different statuses here.
        return theAEDesc == nullptr ? OSErr(paramErr) : OSErr(errAENotAEDesc);
    }
    if (isStructured(value->type)) {
        return errAECoercionFail;
    }
    if (maximumSize < 0 || (dataPtr == nullptr && maximumSize > 0)) {
        return paramErr;
    }
    // A short buffer is filled and still gives noErr. The copied count is not returned, so
    // AEGetDescDataSize is the way to learn whether everything fitted.
    const size_t copied = std::min(value->bytes.size(), static_cast<size_t>(maximumSize));
    if (copied > 0) {
        std::memcpy(dataPtr, value->bytes.data(), copied);
    }
    return noErr;
}

OSErr AECreateList(const void *factoringPtr, Size factoredSize, Boolean isRecord, AEDescList *resultList) {
    if (resultList == nullptr) {
        return paramErr;
    }
    *resultList = AEDesc{typeNull, nullptr};
    if (factoringPtr != nullptr || factoredSize != 0) {
        return paramErr;
    }
    Descriptor value;
    value.type = isRecord ? typeAERecord : typeAEList;
    *resultList = makeDesc(std::move(value));
    return noErr;
}

// For an event this counts the parameters only, since attributes are kept apart from the items.
OSErr AECountItems(const AEDescList *theAEDescList, long *theCount) {
    const Descriptor *value = nullptr;
    if (theCount == nullptr) {
        return paramErr;
    }
    if (const OSErr status = structuredOf(theAEDescList, value, isStructured); status != noErr) {
        return status;
    }
    *theCount = long(value->items.size());
    return noErr;
}

OSErr AEPutDesc(AEDescList *theAEDescList, long index, const AEDesc *theAEDesc) {
    Descriptor *list = nullptr;
    if (theAEDesc == nullptr) {
        return paramErr;
    }
    if (const OSErr status = structuredOf(theAEDescList, list, isList); status != noErr) {
        return status;
    }
    const long count = long(list->items.size());
    if (index < 0 || index > count + 1) {
        return errAEIllegalIndex;
    }
    // Copied before the list changes, because theAEDesc may be the list itself.
    Descriptor value = valueOf(theAEDesc);
    // With 3 items, index 0 or 4 appends, 1 to 3 replace the item there, and 5 was refused above.
    // List items carry keyword 0.
    if (index == 0 || index == count + 1) {
        list->items.push_back(AEItem{0, std::move(value)});
    } else {
        list->items[size_t(index - 1)].descriptor = std::move(value);
    }
    return noErr;
}

OSErr AEGetNthDesc(const AEDescList *theAEDescList, long index, DescType desiredType, AEKeyword *theAEKeyword,
                   AEDesc *result) {
    const Descriptor *list = nullptr;
    if (result == nullptr) {
        return paramErr;
    }
    *result = AEDesc{typeNull, nullptr};
    // Records and events are accepted as well as lists, so their items can be walked by index and
    // their keywords read on the way.
    if (const OSErr status = structuredOf(theAEDescList, list, isStructured); status != noErr) {
        return status;
    }
    if (index < 1 || index > long(list->items.size())) {
        return errAEIllegalIndex;
    }
    const AEItem &item = list->items[size_t(index - 1)];
    if (!matches(desiredType, item.descriptor.type)) {
        return errAECoercionFail;
    }
    // Written only after the index and type have passed, so a refused call leaves the caller's
    // keyword as it was.
    if (theAEKeyword != nullptr) {
        *theAEKeyword = item.keyword;
    }
    *result = makeDesc(item.descriptor);
    return noErr;
}

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc *target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent *result) {
    if (result == nullptr) {
        return paramErr;
    }
    *result = AEDesc{typeNull, nullptr};
    Descriptor event;
    event.type = typeAppleEvent;
    // Settled before the table below, which stores the address of id. Any value but
    // kAutoGenerateReturnID is kept as given.
    const AEReturnID id = returnID == kAutoGenerateReturnID ? nextReturnID() : returnID;
    const struct {
        AEKeyword keyword;
        DescType type;
        const void *data;
        Size size;
    } attributes[] = {
        {keyEventClassAttr, typeType, &theAEEventClass, sizeof theAEEventClass},
        {keyEventIDAttr, typeType, &theAEEventID, sizeof theAEEventID},
        {keyReturnIDAttr, typeSInt16, &id, sizeof id},
        {keyTransactionIDAttr, typeSInt32, &transactionID, sizeof transactionID},
    };
    // The table points at this call's own arguments; makePlain copies their bytes, so the event
    // keeps no pointer to them.
    for (const auto &attribute : attributes) {
        Descriptor value;
        if (const OSErr status = makePlain(attribute.type, attribute.data, attribute.size, value); status != noErr) {
            return status;
        }
        putItem(event.attributes, attribute.keyword, std::move(value));
    }
    // A null pointer and a null descriptor both mean no address, and then the attribute is absent
    // rather than empty.
    if (descriptorOf(target) != nullptr) {
        putItem(event.attributes, keyAddressAttr, *descriptorOf(target));
    }
    *result = makeDesc(std::move(event));
    return noErr;
}

OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                    Size dataSize) {
    Descriptor *event = nullptr;
    // isKeyed lets records through as well as events, so this call also fills a record made by
    // AECreateList.
    if (const OSErr status = structuredOf(theAppleEvent, event, isKeyed); status != noErr) {
        return status;
    }
    Descriptor value;
    // The bytes are checked in a local value first, so refused data leaves an earlier value of the
    // keyword in place.
    if (const OSErr status = makePlain(typeCode, dataPtr, dataSize, value); status != noErr) {
        return status;
    }
    putItem(event->items, theAEKeyword, std::move(value));
    return noErr;
}

OSErr AEPutParamDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc) {
    Descriptor *event = nullptr;
    if (theAEDesc == nullptr) {
        return paramErr;
    }
    if (const OSErr status = structuredOf(theAppleEvent, event, isKeyed); status != noErr) {
        return status;
    }
    // Copied first: the descriptor may be the event itself.
    Descriptor value = valueOf(theAEDesc);
    putItem(event->items, theAEKeyword, std::move(value));
    return noErr;
}

OSErr AEGetParamPtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, DescType *actualType,
                    void *dataPtr, Size maximumSize, Size *actualSize) {
    // Tested before the lookup because copyPlain relies on it. A null dataPtr with size 0 is
    // allowed, which lets a caller ask for the type and full size alone.
    if (maximumSize < 0 || (dataPtr == nullptr && maximumSize > 0)) {
        return paramErr;
    }
    const Descriptor *value = nullptr;
    if (const OSErr status = findParameter(theAppleEvent, theAEKeyword, value); status != noErr) {
        return status;
    }
    return copyPlain(*value, desiredType, actualType, dataPtr, maximumSize, actualSize);
}

OSErr AEGetAttributePtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType *actualType, void *dataPtr, Size maximumSize, Size *actualSize) {
    if (maximumSize < 0 || (dataPtr == nullptr && maximumSize > 0)) {
        return paramErr;
    }
    const Descriptor *event = nullptr;
    // Only events have attributes, so a record is refused here although the parameter calls accept
    // it.
    if (const OSErr status = structuredOf(theAppleEvent, event, isEvent); status != noErr) {
        return status;
    }
    const AEItem *item = findItem(event->attributes, theAEKeyword);
    if (item == nullptr) {
        return errAEDescNotFound;
    }
    return copyPlain(item->descriptor, desiredType, actualType, dataPtr, maximumSize, actualSize);
}

OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType, AEDesc *result) {
    if (result == nullptr) {
        return paramErr;
    }
    *result = AEDesc{typeNull, nullptr};
    const Descriptor *value = nullptr;
    if (const OSErr status = findParameter(theAppleEvent, theAEKeyword, value); status != noErr) {
        return status;
    }
    // Unlike AEGetParamPtr, this also hands out lists, records and events, either by their own
    // type or through typeWildCard.
    if (!matches(desiredType, value->type)) {
        return errAECoercionFail;
    }
    *result = makeDesc(*value);
    return noErr;
}

OSErr AESizeOfParam(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode, Size *dataSize) {
    const Descriptor *value = nullptr;
    if (const OSErr status = findParameter(theAppleEvent, theAEKeyword, value); status != noErr) {
        return status;
    }
    Size size = Size(value->bytes.size());
    if (isStructured(value->type)) {
        // The structure is really flattened to measure it, so the cost grows with its contents.
        // Both outputs are written after this, so a failure leaves them alone.
        const auto flattened = platform::toolbox::flatten(*value);
        if (!flattened) {
            return errAECorruptData;
        }
        size = Size(flattened->size());
    }
    if (typeCode != nullptr) {
        *typeCode = value->type;
    }
    if (dataSize != nullptr) {
        *dataSize = size;
    }
    return noErr;
}

OSErr AEPutAttributePtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                        Size dataSize) {
    Descriptor *event = nullptr;
    if (const OSErr status = structuredOf(theAppleEvent, event, isEvent); status != noErr) {
        return status;
    }
    Descriptor value;
    if (const OSErr status = makePlain(typeCode, dataPtr, dataSize, value); status != noErr) {
        return status;
    }
    // Replaces an attribute of the same keyword, including those AECreateAppleEvent put in. As
    // makePlain refuses structured types, a list or record cannot become an attribute this way.
    putItem(event->attributes, theAEKeyword, std::move(value));
    return noErr;
}
