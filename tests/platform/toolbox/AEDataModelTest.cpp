/*
 * Checks descriptors, lists, records and events, and the flat byte form they are turned into and
 * read back from. Tests build values through the public calls and look inside with descriptorOf
 * where those calls do not show enough. Errors are checked beside each success, above all index
 * limits, wrong container types and damaged bytes. A small owner type disposes of descriptors at
 * the end of their scope.
 */
#include "platform/toolbox/AEDataModel.h"

#include "platform/toolbox/FSRef.h"
#include "platform/toolbox/internal/AEDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::toolbox::Descriptor;
using platform::toolbox::descriptorOf;
using platform::toolbox::flatten;
using platform::toolbox::unflatten;

namespace {

constexpr AEKeyword kKey = 0x6b657920;   // 'key '
constexpr AEKeyword kOther = 0x6f746872; // 'othr'

// A descriptor disposed of with the scope.
struct SDesc {
    AEDesc desc{typeNull, nullptr};
    SDesc() = default;
    // Two copies would hold the same handle and both dispose of it.
    SDesc(const SDesc &) = delete;
    SDesc &operator=(const SDesc &) = delete;
    ~SDesc() { AEDisposeDesc(&desc); }
    // Lets &x go straight to calls that take an AEDesc pointer; the address of the wrapper itself
    // would need std::addressof.
    AEDesc *operator&() { return &desc; }
};

std::string bytesOf(const AEDesc &desc) {
    const Descriptor *value = descriptorOf(&desc);
    return value != nullptr ? std::string(value->bytes.begin(), value->bytes.end()) : "(none)";
}

TEST(AEDataModel, DescriptorsOwnACopyOfTheirData) {
    std::string data = "abc";
    SDesc text;
    ASSERT_EQ(AECreateDesc(typeChar, data.data(), Size(data.size()), &text), noErr);
    // Changing the source after creation shows that the descriptor does not refer to it.
    data = "xyz";
    EXPECT_EQ(text.desc.descriptorType, typeChar);
    EXPECT_EQ(bytesOf(text.desc), "abc");
    EXPECT_EQ(AEDisposeDesc(&text), noErr);
    EXPECT_EQ(text.desc.descriptorType, typeNull);
    EXPECT_EQ(text.desc.dataHandle, nullptr);
    // Disposing leaves a null descriptor that may be disposed of again. SDesc relies on this when
    // a test has already disposed of its descriptor by hand.
    EXPECT_EQ(AEDisposeDesc(&text), noErr);

    SDesc refused;
    // Lists are made by AECreateList and not from raw bytes.
    EXPECT_EQ(AECreateDesc(typeAEList, nullptr, 0, &refused), errAEWrongDataType);
    EXPECT_EQ(AECreateDesc(typeChar, nullptr, 3, &refused), paramErr);
    EXPECT_EQ(AECreateDesc(typeChar, "a", -1, &refused), paramErr);
    EXPECT_EQ(refused.desc.dataHandle, nullptr);
    EXPECT_EQ(AECreateDesc(typeChar, nullptr, 0, nullptr), paramErr);
}

TEST(AEDataModel, ListsHoldCopiesByIndex) {
    SDesc list;
    SDesc a;
    SDesc b;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    AECreateDesc(typeChar, "a", 1, &a);
    AECreateDesc(typeSInt16, "bb", 2, &b);
    // Index 0 appends and gives [a]. Index 2, one past the end, also appends and gives [a, b].
    // Index 1 replaces and gives [b, b], so the count stays 2.
    EXPECT_EQ(AEPutDesc(&list, 0, &a), noErr);
    EXPECT_EQ(AEPutDesc(&list, 2, &b), noErr);
    EXPECT_EQ(AEPutDesc(&list, 1, &b), noErr);
    long count = 0;
    EXPECT_EQ(AECountItems(&list, &count), noErr);
    EXPECT_EQ(count, 2);
    SDesc item;
    // Starts at 1 so that the 0 expected for a list item must have been written.
    AEKeyword keyword = 1;
    EXPECT_EQ(AEGetNthDesc(&list, 1, typeWildCard, &keyword, &item), noErr);
    EXPECT_EQ(keyword, 0u);
    EXPECT_EQ(item.desc.descriptorType, typeSInt16);
    EXPECT_EQ(bytesOf(item.desc), "bb");
    // Frees the item's data before the descriptor is used again for output.
    AEDisposeDesc(&item);
    // The item is a typeSInt16, and a request for another type is refused, not converted.
    EXPECT_EQ(AEGetNthDesc(&list, 2, typeChar, nullptr, &item), errAECoercionFail);
    EXPECT_EQ(AEGetNthDesc(&list, 0, typeWildCard, nullptr, &item), errAEIllegalIndex);
    EXPECT_EQ(AEGetNthDesc(&list, 3, typeWildCard, nullptr, &item), errAEIllegalIndex);
    // With two items the highest index that can be put is 3, the append position, so 4 is refused.
    EXPECT_EQ(AEPutDesc(&list, 4, &a), errAEIllegalIndex);
    EXPECT_EQ(AEPutDesc(&list, -1, &a), errAEIllegalIndex);

    SDesc record;
    EXPECT_EQ(AECreateList(nullptr, 0, true, &record), noErr);
    EXPECT_EQ(record.desc.descriptorType, typeAERecord);
    EXPECT_EQ(AEPutDesc(&record, 0, &a), errAEWrongDataType);
    EXPECT_EQ(AECountItems(&a, &count), errAEWrongDataType);
    AEDesc none{typeNull, nullptr};
    EXPECT_EQ(AECountItems(&none, &count), errAENotAEDesc);
    // A factored prefix, here one byte, is not accepted.
    SDesc factored;
    EXPECT_EQ(AECreateList("x", 1, false, &factored), paramErr);
}

TEST(AEDataModel, EventsKeepTheirAttributesAndReplaceParameters) {
    const SInt32 pid = 1234;
    SDesc target;
    AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
    SDesc first;
    SDesc second;
    ASSERT_EQ(AECreateAppleEvent(0x54657374, 0x49442020, &target.desc, kAutoGenerateReturnID, 7, &first), noErr);
    ASSERT_EQ(AECreateAppleEvent(0x54657374, 0x49442020, nullptr, kAutoGenerateReturnID, 7, &second), noErr);
    const Descriptor &event = *descriptorOf(&first.desc);
    const auto attribute = [&event](AEKeyword keyword) {
        const auto *item = platform::toolbox::findItem(event.attributes, keyword);
        return item != nullptr ? &item->descriptor : nullptr;
    };
    ASSERT_NE(attribute(keyAddressAttr), nullptr);
    EXPECT_EQ(attribute(keyAddressAttr)->type, typeKernelProcessID);
    EXPECT_EQ(attribute(keyEventClassAttr)->type, typeType);
    // Both events asked for an automatic return id, and each must get its own.
    EXPECT_NE(attribute(keyReturnIDAttr)->bytes,
              platform::toolbox::findItem(descriptorOf(&second.desc)->attributes, keyReturnIDAttr)->descriptor.bytes);
    // Created without a target, so the attribute is absent, not present and null.
    EXPECT_EQ(platform::toolbox::findItem(descriptorOf(&second.desc)->attributes, keyAddressAttr), nullptr);

    EXPECT_EQ(AEPutParamPtr(&first, kKey, typeChar, "first", 5), noErr);
    EXPECT_EQ(AEPutParamPtr(&first, kKey, typeChar, "replaced", 8), noErr);
    // Smaller than the 8 bytes of "replaced": the call still succeeds and copies the 4 that fit,
    // "repl", while size reports all 8, from which a caller can tell that data was cut.
    char buffer[4];
    DescType type = 0;
    Size size = 0;
    EXPECT_EQ(AEGetParamPtr(&first, kKey, typeWildCard, &type, buffer, sizeof buffer, &size), noErr);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "repl");
    EXPECT_EQ(size, 8);
    EXPECT_EQ(AEGetParamPtr(&first, kKey, typeSInt16, &type, buffer, sizeof buffer, &size), errAECoercionFail);
    EXPECT_EQ(AEGetParamPtr(&first, kOther, typeChar, &type, buffer, sizeof buffer, &size), errAEDescNotFound);
    // A null buffer with room for 4 bytes is a contradiction and is refused.
    EXPECT_EQ(AEGetParamPtr(&first, kKey, typeChar, &type, nullptr, 4, &size), paramErr);

    SDesc list;
    AECreateList(nullptr, 0, false, &list);
    AEPutDesc(&list, 0, &target.desc);
    EXPECT_EQ(AEPutParamDesc(&first, kOther, &list.desc), noErr);
    SDesc back;
    EXPECT_EQ(AEGetParamDesc(&first, kOther, typeAEList, &back), noErr);
    long count = 0;
    EXPECT_EQ(AECountItems(&back, &count), noErr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(AESizeOfParam(&first, kOther, &type, &size), noErr);
    EXPECT_EQ(type, typeAEList);
    // A list has no plain bytes, so its size is that of its flattened form.
    EXPECT_EQ(size, Size(flatten(*descriptorOf(&list.desc))->size()));
    EXPECT_EQ(AEGetParamPtr(&first, kOther, typeWildCard, &type, buffer, sizeof buffer, &size), errAECoercionFail);
    // An event put into itself is copied first.
    EXPECT_EQ(AEPutParamDesc(&first, kKey, &first.desc), noErr);
    EXPECT_EQ(AESizeOfParam(&first, kKey, &type, &size), noErr);
    EXPECT_EQ(type, typeAppleEvent);

    SDesc record;
    AECreateList(nullptr, 0, true, &record);
    EXPECT_EQ(AEPutParamPtr(&record, kKey, typeChar, "r", 1), noErr);
    // Attributes belong to events: a record takes parameters but no attributes, and a list, below,
    // takes neither by keyword.
    EXPECT_EQ(AEPutAttributePtr(&record, kKey, typeChar, "r", 1), errAEWrongDataType);
    EXPECT_EQ(AEPutParamPtr(&list, kKey, typeChar, "r", 1), errAEWrongDataType);
}

// A flattened list nested depth deep around an empty list.
std::vector<UInt8> nestedLists(int depth) {
    std::vector<UInt8> bytes;
    // Each outer level adds 12 bytes: type, a count of 1, and four zero bytes ahead of the nested
    // list. The innermost is 8 bytes with a count of 0. Depth 2 thus gives 12 + 12 + 8 = 32 bytes
    // for three lists.
    for (int i = 0; i <= depth; ++i) {
        const UInt8 level[] = {'l', 'i', 's', 't', 0, 0, 0, UInt8(i < depth ? 1 : 0), 0, 0, 0, 0};
        bytes.insert(bytes.end(), level, level + (i < depth ? 12 : 8));
    }
    return bytes;
}

TEST(AEDataModel, TheFlattenedFormRoundTripsAndRefusesDamage) {
    SDesc event;
    AECreateAppleEvent(0x54657374, 0x49442020, nullptr, kAutoGenerateReturnID, 0, &event);
    AEPutParamPtr(&event, kKey, typeChar, "text", 4);
    SDesc list;
    AECreateList(nullptr, 0, false, &list);
    SDesc record;
    AECreateList(nullptr, 0, true, &record);
    AEPutParamPtr(&record, kOther, typeSInt16, "\x01\x02", 2);
    AEPutDesc(&list, 0, &record.desc);
    AEPutParamDesc(&event, kOther, &list.desc);
    // The event holds attributes, a text parameter and a list with a record in it, so one round
    // trip covers each container kind.
    const std::vector<UInt8> bytes = *flatten(*descriptorOf(&event.desc));
    const std::optional<Descriptor> back = unflatten(bytes.data(), bytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*flatten(*back), bytes);

    // Starts at 0, so empty input is refused too; no cut point may give a value that looks whole.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each prefix in a block of its own, so that reading past it is seen.
        const std::vector<UInt8> prefix(bytes.begin(), bytes.begin() + long(size));
        EXPECT_FALSE(unflatten(prefix.data(), prefix.size()).has_value()) << size;
    }
    std::vector<UInt8> longer = bytes;
    // Input must be used up exactly, so a single extra byte is enough to refuse it.
    longer.push_back(0);
    EXPECT_FALSE(unflatten(longer.data(), longer.size()).has_value());

    // Exactly kMaxDepth nested levels are accepted and one more is refused.
    const std::vector<UInt8> deepest = nestedLists(platform::toolbox::kMaxDepth);
    EXPECT_TRUE(unflatten(deepest.data(), deepest.size()).has_value());
    const std::vector<UInt8> tooDeep = nestedLists(platform::toolbox::kMaxDepth + 1);
    EXPECT_FALSE(unflatten(tooDeep.data(), tooDeep.size()).has_value());
    const std::optional<Descriptor> deep = unflatten(deepest.data(), deepest.size());
    Descriptor deeper;
    deeper.type = typeAEList;
    // Wrapping the deepest accepted value by hand goes one level past the limit, which flatten
    // must check for itself as unflatten does.
    deeper.items.push_back(platform::toolbox::AEItem{0, *deep});
    EXPECT_FALSE(flatten(deeper).has_value());

    // A count that the bytes cannot hold sizes nothing.
    const UInt8 huge[] = {'l', 'i', 's', 't', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
    EXPECT_FALSE(unflatten(huge, sizeof huge).has_value());
    // A null descriptor carries no data, so a length of 1 is refused although the byte is there.
    const UInt8 nullWithData[] = {'n', 'u', 'l', 'l', 0, 0, 0, 1, 'x'};
    EXPECT_FALSE(unflatten(nullWithData, sizeof nullWithData).has_value());
}

} // namespace
