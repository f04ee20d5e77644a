#include "platform/internal/ObjectArena.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace platform {

// The count of a chunk's objects not yet freed, raised by kFillingHold while
// an arena makes objects in it (it adds what it made when it moves on).
struct ArenaChunk {
    std::atomic<int64_t> live;
};

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;
// Larger blocks are made alone, so that a chunk holds many objects.
constexpr std::size_t kLargestInChunk = kChunkSize / 16;
constexpr int64_t kFillingHold = int64_t{1} << 40;

// In the eight bytes before every block: the chunk it lies in, or null for
// a heap block of its own. Blocks keep the alignment operator new promises.
struct BlockHeader {
    ArenaChunk *chunk;
};
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(sizeof(BlockHeader) < kAlignment && sizeof(ArenaChunk) <= kAlignment - sizeof(BlockHeader));

thread_local ObjectArena *t_openArena = nullptr;

void drop(ArenaChunk *chunk, int64_t count) {
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        chunk->~ArenaChunk();
        std::free(chunk);
    }
}

std::size_t aligned(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

} // namespace

ObjectArena::ObjectArena() : m_outer(t_openArena) { t_openArena = this; }

ObjectArena::~ObjectArena() {
    retireChunk();
    t_openArena = m_outer;
}

void *ObjectArena::allocate(std::size_t size) {
    if (size > kLargestInChunk) {
        return nullptr;
    }
    const std::size_t needed = aligned(sizeof(BlockHeader) + size);
    if (m_chunk == nullptr || static_cast<std::size_t>(m_end - m_next) < needed) {
        retireChunk();
        void *memory = std::malloc(kChunkSize);
        if (memory == nullptr) {
            return nullptr;
        }
        m_chunk = new (memory) ArenaChunk{kFillingHold};
        // Each header ends where an aligned block begins.
        m_next = static_cast<std::byte *>(memory) + kAlignment - sizeof(BlockHeader);
        m_end = static_cast<std::byte *>(memory) + kChunkSize;
    }
    auto *header = new (m_next) BlockHeader{m_chunk};
    m_next += needed;
    ++m_allocated;
    return header + 1;
}

void ObjectArena::retireChunk() {
    if (m_chunk != nullptr) {
        drop(m_chunk, kFillingHold - m_allocated);
        m_chunk = nullptr;
        m_allocated = 0;
    }
}

void *allocateObject(std::size_t size) {
    if (t_openArena != nullptr) {
        if (void *block = t_openArena->allocate(size)) {
            return block;
        }
    }
    auto *memory = static_cast<std::byte *>(std::malloc(kAlignment + size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return new (memory + kAlignment - sizeof(BlockHeader)) BlockHeader{nullptr} + 1;
}

void freeObject(void *block) noexcept {
    if (block == nullptr) {
        return;
    }
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->chunk != nullptr) {
        drop(header->chunk, 1);
    } else {
        std::free(reinterpret_cast<std::byte *>(block) - kAlignment);
    }
}

} // namespace platform
