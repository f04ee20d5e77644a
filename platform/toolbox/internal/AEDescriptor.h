// The data behind an AEDesc, and the flattened form in which descriptors
// travel between processes.
//
// Flattened form, big-endian: the type (4 bytes); then for a list or a
// record the item count (4) and per item its keyword (4) and descriptor; for
// an event the attribute count, the attributes, the parameter count and the
// parameters, each keyword then descriptor; for any other type the data size
// (4) and the data. Flattened descriptors nest at most kMaxDepth deep and
// take at most kMaxFlattenedSize bytes; unflatten refuses anything else,
// and any byte that does not belong, without reading past the bytes given.
#pragma once

#include "platform/toolbox/AEDataModel.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace platform::toolbox {

struct AEItem;

struct Descriptor {
    DescType type = typeNull;
    std::vector<UInt8> bytes;       // plain data
    std::vector<AEItem> items;      // list items; record and event parameters
    std::vector<AEItem> attributes; // event attributes
};

struct AEItem {
    AEKeyword keyword;
    Descriptor descriptor;
};

constexpr int kMaxDepth = 32;
constexpr size_t kMaxFlattenedSize = 16u << 20;

bool isStructured(DescType type);
bool isKeyed(DescType type); // a record or an event

// A descriptor owning a copy of value (the null descriptor for typeNull).
AEDesc makeDesc(Descriptor value);
// The value behind desc; null for a null pointer or the null descriptor.
const Descriptor *descriptorOf(const AEDesc *desc);
Descriptor *descriptorOf(AEDesc *desc);

const AEItem *findItem(const std::vector<AEItem> &items, AEKeyword keyword);
// Replaces the item with that keyword, or adds one at the end.
void putItem(std::vector<AEItem> &items, AEKeyword keyword, Descriptor value);

// Nothing when the value nests deeper or flattens larger than allowed.
std::optional<std::vector<UInt8>> flatten(const Descriptor &value);
std::optional<Descriptor> unflatten(const UInt8 *data, size_t size);

} // namespace platform::toolbox

// What an AEDesc's dataHandle points at.
struct OpaqueAEDataStorageType {
    platform::toolbox::Descriptor value;
};
