/*
 * Hands out numbers for open sequences and owns the objects behind them, in one map under one
 * mutex. findSequence returns a bare pointer that is good only until endSequence is called for
 * that number, since the lock covers the lookup and not the use.
 */
#include "platform/movies/internal/ImageSequences.h"

#include <map>
#include <mutex>

namespace platform::movies::internal {

namespace {

struct SequenceTable {
    std::mutex mutex;
    std::map<ImageSequence, std::unique_ptr<ImageSequenceObject>> sequences;
    ImageSequence last = 0;
};

SequenceTable &table() {
    static SequenceTable instance;
    return instance;
}

} // namespace

ImageSequence addSequence(std::unique_ptr<ImageSequenceObject> sequence) {
    SequenceTable &all = table();
    const std::lock_guard lock(all.mutex);
    const ImageSequence seqID = ++all.last;
    all.sequences.emplace(seqID, std::move(sequence));
    return seqID;
}

ImageSequenceObject *findSequence(ImageSequence seqID) {
    SequenceTable &all = table();
    const std::lock_guard lock(all.mutex);
    const auto found = all.sequences.find(seqID);
    return found == all.sequences.end() ? nullptr : found->second.get();
}

bool endSequence(ImageSequence seqID) {
    // Declared before the lock, so it is destroyed after the unlock: the sequence's destructor
    // runs without the mutex and may use the table itself.
    std::unique_ptr<ImageSequenceObject> ended;
    SequenceTable &all = table();
    const std::lock_guard lock(all.mutex);
    const auto found = all.sequences.find(seqID);
    if (found == all.sequences.end()) {
        return false;
    }
    ended = std::move(found->second);
    all.sequences.erase(found);
    return true;
}

} // namespace platform::movies::internal
