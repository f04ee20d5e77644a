// Where the stand-in's objects live: each comes from its own heap block, or,
// while an ObjectArena is open on the creating thread, from the arena's
// chunks, which is how a parser builds a document's many small objects
// without a heap block each.
//
// An object in a chunk stays valid for as long as it lives, wherever it goes
// and whichever thread frees it: a chunk counts the objects in it not yet
// freed and is given back when the last one goes and the arena has moved on.
// Freeing such an object costs a count, not a heap operation. Memory of a
// freed object is not reused before its chunk is given back, so an arena
// suits work that makes objects meant to live and die together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct ArenaChunk;

class ObjectArena {
  public:
    // Opens the arena on this thread, for objects made until it closes.
    ObjectArena();
    ObjectArena(const ObjectArena &) = delete;
    ObjectArena &operator=(const ObjectArena &) = delete;
    // Closes it: its chunks go when their objects have.
    ~ObjectArena();

  private:
    friend void *allocateObject(std::size_t size);
    // Room for a block of size bytes, or null for one better made alone.
    void *allocate(std::size_t size);
    void retireChunk();

    ObjectArena *m_outer;
    ArenaChunk *m_chunk = nullptr;
    std::byte *m_next = nullptr;
    std::byte *m_end = nullptr;
    int64_t m_allocated = 0; // blocks made in the current chunk
};

// The memory for an object of size bytes, from this thread's open arena or
// the heap; throws std::bad_alloc without memory. freeObject gives it back.
void *allocateObject(std::size_t size);
void freeObject(void *block) noexcept;

} // namespace platform
