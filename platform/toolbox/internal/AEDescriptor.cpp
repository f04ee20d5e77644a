/*
 * Converts descriptor trees to and from their flattened bytes, and gives access to the values and
 * items behind an AEDesc. Flattener and Unflattener mirror each other: each handles a type word,
 * then recurses through its item lists or copies plain data, passing the depth down. A change to
 * the layout in one has to be made in the other. Both are used for a single pass, through flatten
 * and unflatten.
 */
#include "platform/toolbox/internal/AEDescriptor.h"

#include <algorithm>

namespace platform::toolbox {

namespace {

void putWord(std::vector<UInt8> &out, UInt32 word) {
    out.push_back(UInt8(word >> 24));
    out.push_back(UInt8(word >> 16));
    out.push_back(UInt8(word >> 8));
    out.push_back(UInt8(word));
}

class Flattener {
  public:
    bool add(const Descriptor &value, int depth) {
        // The root has depth 0, so an item at depth 32 is accepted and one at 33 is refused.
        // Testing the size here too stops a long list soon after it outgrows the limit.
        if (depth > kMaxDepth || m_out.size() > kMaxFlattenedSize) {
            return false;
        }
        putWord(m_out, value.type);
        if (value.type == typeAppleEvent) {
            // Attributes go before parameters; Unflattener reads the two lists in that order and
            // nothing in the bytes tells them apart.
            return addItems(value.attributes, depth) && addItems(value.items, depth);
        }
        if (isStructured(value.type)) {
            return addItems(value.items, depth);
        }
        // Checked before the copy, so oversized data is never duplicated and its length fits the
        // 32-bit word.
        if (value.bytes.size() > kMaxFlattenedSize) {
            return false;
        }
        // Three bytes of plain data take 4 + 4 + 3 = 11 bytes; a list holding just that item takes
        // 4 + 4 + 4 + 11 = 23.
        putWord(m_out, UInt32(value.bytes.size()));
        m_out.insert(m_out.end(), value.bytes.begin(), value.bytes.end());
        return m_out.size() <= kMaxFlattenedSize;
    }
    std::vector<UInt8> take() { return std::move(m_out); }

  private:
    bool addItems(const std::vector<AEItem> &items, int depth) {
        putWord(m_out, UInt32(items.size()));
        for (const AEItem &item : items) {
            putWord(m_out, item.keyword);
            if (!add(item.descriptor, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    std::vector<UInt8> m_out;
};

// Reads within [data, data + size) only; any failure is final.
class Unflattener {
  public:
    Unflattener(const UInt8 *data, size_t size) : m_data(data), m_size(size) {}

    bool read(Descriptor &value, int depth) {
        UInt32 type = 0;
        if (depth > kMaxDepth || !readWord(type)) {
            return false;
        }
        value.type = type;
        if (type == typeAppleEvent) {
            return readItems(value.attributes, depth) && readItems(value.items, depth);
        }
        if (isStructured(type)) {
            return readItems(value.items, depth);
        }
        UInt32 size = 0;
        // Compares with what remains instead of adding to m_at, which cannot wrap because m_at
        // never exceeds m_size. A null descriptor must carry no data.
        if (!readWord(size) || size > m_size - m_at || (type == typeNull && size != 0)) {
            return false;
        }
        value.bytes.assign(m_data + m_at, m_data + m_at + size);
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_size; }

  private:
    bool readWord(UInt32 &word) {
        if (m_size - m_at < 4) {
            return false;
        }
        const UInt8 *p = m_data + m_at;
        word = UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3];
        m_at += 4;
        return true;
    }
    bool readItems(std::vector<AEItem> &items, int depth) {
        UInt32 count = 0;
        // Each item takes at least a keyword and a type: a count that the
        // bytes cannot hold never sizes anything.
        if (!readWord(count) || count > (m_size - m_at) / 8) {
            return false;
        }
        items.reserve(count);
        for (UInt32 i = 0; i < count; ++i) {
            AEItem item{0, {}};
            if (!readWord(item.keyword) || !read(item.descriptor, depth + 1)) {
                return false;
            }
            items.push_back(std::move(item));
        }
        return true;
    }

    const UInt8 *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

bool isStructured(DescType type) { return type == typeAEList || isKeyed(type); }

bool isKeyed(DescType type) { return type == typeAERecord || type == typeAppleEvent; }

// The null descriptor gets no storage, so a null dataHandle stands for it. Otherwise the storage
// is allocated here and belongs to the returned AEDesc.
AEDesc makeDesc(Descriptor value) {
    if (value.type == typeNull) {
        return AEDesc{typeNull, nullptr};
    }
    // Read before the move, so that it does not depend on the state of a moved-from value.
    const DescType type = value.type;
    return AEDesc{type, new OpaqueAEDataStorageType{std::move(value)}};
}

const Descriptor *descriptorOf(const AEDesc *desc) {
    return desc != nullptr && desc->dataHandle != nullptr ? &desc->dataHandle->value : nullptr;
}

Descriptor *descriptorOf(AEDesc *desc) {
    return desc != nullptr && desc->dataHandle != nullptr ? &desc->dataHandle->value : nullptr;
}

// The pointer leads into the vector, so adding an item with putItem can leave it dangling.
const AEItem *findItem(const std::vector<AEItem> &items, AEKeyword keyword) {
    const auto found =
        std::find_if(items.begin(), items.end(), [keyword](const AEItem &item) { return item.keyword == keyword; });
    return found != items.end() ? &*found : nullptr;
}

void putItem(std::vector<AEItem> &items, AEKeyword keyword, Descriptor value) {
    const auto found =
        std::find_if(items.begin(), items.end(), [keyword](const AEItem &item) { return item.keyword == keyword; });
    if (found != items.end()) {
        // Replacing in place keeps the item's position, so the flattened order does not change.
        found->descriptor = std::move(value);
    } else {
        items.push_back(AEItem{keyword, std::move(value)});
    }
}

std::optional<std::vector<UInt8>> flatten(const Descriptor &value) {
    Flattener flattener;
    if (!flattener.add(value, 0)) {
        return std::nullopt;
    }
    return flattener.take();
}

std::optional<Descriptor> unflatten(const UInt8 *data, size_t size) {
    if (data == nullptr || size > kMaxFlattenedSize) {
        return std::nullopt;
    }
    Unflattener unflattener(data, size);
    Descriptor value;
    // The bytes must be used up exactly; a valid descriptor followed by one extra byte is refused.
    if (!unflattener.read(value, 0) || !unflattener.atEnd()) {
        return std::nullopt;
    }
    return value;
}

} // namespace platform::toolbox
