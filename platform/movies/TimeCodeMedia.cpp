/*
 * Turns a position in timecode media into a frame count, an hours, minutes, seconds and frames
 * label, and the name of its source. A request goes from media time to sample, then to that
 * sample's description and counter, and the frames elapsed since the sample began are added before
 * recordOf splits the total. Source names leave as newly allocated user data, which
 * GetUserDataText reads and DisposeUserData frees. A mutex-guarded set of live references links
 * the call that creates them to the one that frees them.
 */
#include "platform/movies/TimeCodeMedia.h"

#include "platform/movies/internal/BigEndian.h"
#include "platform/movies/internal/LastError.h"
#include "platform/movies/internal/MovieModel.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

using platform::movies::internal::loadBig32;
using platform::movies::internal::recordStatus;

// definitionOf reads fixed offsets up to byte 32 and sourceNameOf looks for the atom at byte 34,
// so the struct must keep its two-byte packing; natural alignment would round it up to 36.
static_assert(sizeof(TimeCodeDescription) == 34);

namespace {

constexpr size_t kNameAtomHeader = 8;
constexpr size_t kTextEntryHeader = 4; // 16-bit length, 16-bit language

// The source references handed out, so that only those are ever disposed.
struct SourceReferences {
    std::mutex mutex;
    std::set<UserData> live;
};

// Allocated once and never destroyed, so a reference can still be disposed of while static objects
// are torn down at exit.
SourceReferences &sourceReferences() {
    static SourceReferences &shared = *new SourceReferences;
    return shared;
}

// Sets status in every case and gives the media only with noErr. The null test comes first because
// the type test reads through the pointer.
MediaRecord *timeCodeMedia(MediaHandler handler, ComponentResult &status) {
    auto *media = reinterpret_cast<MediaRecord *>(handler);
    if (media == nullptr) {
        status = invalidMedia;
    } else if (media->mediaType != TimeCodeMediaType) {
        status = badComponentSelector;
    } else {
        status = noErr;
    }
    return status == noErr ? media : nullptr;
}

uint16_t loadBig16(const uint8_t *bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

// The counting of a description as stored; false for one too short.
bool definitionOf(const std::vector<uint8_t> &stored, TimeCodeDef &definition) {
    if (stored.size() < sizeof(TimeCodeDescription)) {
        return false;
    }
    definition.flags = SInt32(loadBig32(stored.data() + 20));
    definition.fTimeScale = TimeScale(loadBig32(stored.data() + 24));
    definition.frameDuration = TimeValue(loadBig32(stored.data() + 28));
    definition.numFrames = stored[32];
    definition.padding = 0;
    // All three act as divisors or scales later: numFrames in recordOf, the other two in
    // TCGetTimeCodeAtTime. Zero is refused here so that the divisions need no test of their own.
    return definition.fTimeScale > 0 && definition.frameDuration > 0 && definition.numFrames > 0;
}

// A frame count as hours, minutes, seconds and frames.
TimeCodeRecord recordOf(int64_t count, const TimeCodeDef &definition) {
    const bool negative = count < 0;
    int64_t frames = negative ? -count : count;
    const int64_t perSecond = definition.numFrames;
    if ((definition.flags & tcDropFrame) != 0) {
        // Two labels a minute skipped at 30 frames a second (four at 60),
        // but not in minutes divisible by ten.
        const int64_t dropped = (perSecond + 14) / 15;
        // At 30 frames a second, dropped is 2, a shortened minute has 1798 frames and ten minutes
        // have 17982, since the first minute of each ten keeps all 1800.
        const int64_t perMinute = perSecond * 60 - dropped;
        const int64_t perTenMinutes = perSecond * 600 - dropped * 9;
        const int64_t tens = frames / perTenMinutes;
        const int64_t rest = frames % perTenMinutes;
        // Puts the skipped labels back into the count so that plain division works below.
        // Subtracting dropped from rest allows for the full first minute: at 30, frame 1799 stays
        // 1799 (00:00:59:29), while frame 1800 becomes 1802 (00:01:00:02).
        frames += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
    }
    int64_t hours = frames / (perSecond * 3600);
    if ((definition.flags & tc24HourMax) != 0) {
        hours %= 24;
    }
    TimeCodeRecord record{};
    record.t.hours = UInt8(hours);
    // Minutes stay below 60, which leaves the top bit free for the sign; a count of -1 gives
    // minutes 0x80 and frames 1.
    record.t.minutes = UInt8(frames / (perSecond * 60) % 60) | (negative ? 0x80 : 0);
    record.t.seconds = UInt8(frames / perSecond % 60);
    record.t.frames = UInt8(frames % perSecond);
    return record;
}

// The 'name' atom after a description's header as stored (or as its host
// view, which keeps it as stored): its payload, or false without one.
bool sourceNameOf(const uint8_t *bytes, size_t size, std::vector<uint8_t> &payload) {
    const size_t at = sizeof(TimeCodeDescription);
    if (size < at + kNameAtomHeader || loadBig32(bytes + at + 4) != kUserDataTextName) {
        return false;
    }
    const size_t atomSize = loadBig32(bytes + at);
    // The size counts the header, so 8 means an empty payload. The test above ensured that size is
    // at least at + 8, so the subtraction cannot wrap.
    if (atomSize < kNameAtomHeader || atomSize > size - at) {
        return false;
    }
    payload.assign(bytes + at + kNameAtomHeader, bytes + at + atomSize);
    return true;
}

} // namespace

ComponentResult TCGetTimeCodeAtTime(MediaHandler mh, TimeValue mediaTime, long *frameNum, TimeCodeDef *tcdef,
                                    TimeCodeRecord *tcrec, UserData *srcRefH) {
    ComponentResult status = noErr;
    MediaRecord *media = timeCodeMedia(mh, status);
    if (media == nullptr) {
        return status;
    }
    uint64_t sample = 0;
    platform::movies::internal::SampleLocation where{};
    if (mediaTime < 0 || !media->samples.sampleAt(mediaTime, sample) || !media->samples.locate(sample, where)) {
        return invalidTime;
    }
    TimeCodeDef definition{};
    if (!definitionOf(media->descriptions[where.descriptionIndex].stored, definition)) {
        return paramErr;
    }
    Handle counter = NewHandle(0);
    if (counter == nullptr) {
        return memFullErr;
    }
    TimeValue sampleTime = 0;
    long size = 0;
    status = GetMediaSample(media, counter, 0, &size, mediaTime, &sampleTime, nullptr, nullptr, nullptr, 1, nullptr,
                            nullptr);
    const int32_t first = status == noErr && size >= 4 ? int32_t(loadBig32(reinterpret_cast<uint8_t *>(*counter))) : 0;
    DisposeHandle(counter);
    if (status != noErr || size < 4) {
        return status != noErr ? status : paramErr;
    }
    // The whole frames between the sample's start and the time asked.
    const int64_t elapsed =
        platform::movies::internal::rescale(mediaTime - sampleTime, media->timeScale, definition.fTimeScale);
    // Division drops a partial frame: counter 100, scale 30000, frame duration 1001 and 2500 units
    // elapsed give 100 + 2 = 102.
    const int64_t count = int64_t(first) + elapsed / definition.frameDuration;
    if (frameNum != nullptr) {
        *frameNum = long(count);
    }
    if (tcdef != nullptr) {
        *tcdef = definition;
    }
    if (tcrec != nullptr) {
        *tcrec = recordOf(count, definition);
    }
    // Comes last, so the other results are already written if this step fails. The stored bytes go
    // into a temporary handle to share TCGetSourceRef, which copies the name out, so the handle
    // can be disposed of right after.
    if (srcRefH != nullptr) {
        const std::vector<uint8_t> &stored = media->descriptions[where.descriptionIndex].stored;
        Handle view = NewHandle(Size(stored.size()));
        if (view == nullptr) {
            return memFullErr;
        }
        std::memcpy(*view, stored.data(), stored.size());
        status = TCGetSourceRef(mh, reinterpret_cast<TimeCodeDescriptionHandle>(view), srcRefH);
        DisposeHandle(view);
        return status;
    }
    return noErr;
}

ComponentResult TCGetSourceRef(MediaHandler mh, TimeCodeDescriptionHandle tcdH, UserData *srefH) {
    ComponentResult status = noErr;
    if (timeCodeMedia(mh, status) == nullptr) {
        return status;
    }
    if (tcdH == nullptr || srefH == nullptr) {
        return paramErr;
    }
    *srefH = nullptr;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(tcdH));
    std::vector<uint8_t> name;
    if (!sourceNameOf(reinterpret_cast<const uint8_t *>(*tcdH), size_t(size), name)) {
        return noErr;
    }
    auto *source = new (std::nothrow) UserDataRecord;
    if (source == nullptr) {
        return memFullErr;
    }
    source->items.push_back(platform::movies::internal::UserDataItem{kUserDataTextName, std::move(name)});
    SourceReferences &shared = sourceReferences();
    std::lock_guard lock(shared.mutex);
    shared.live.insert(source);
    *srefH = source;
    return noErr;
}

OSErr GetUserDataText(UserData theUserData, Handle text, OSType udType, long index, short itlRegionTag) {
    if (theUserData == nullptr || text == nullptr || index < 1) {
        return recordStatus(paramErr);
    }
    for (const auto &item : theUserData->items) {
        if (item.type != udType) {
            continue;
        }
        const std::vector<uint8_t> &bytes = item.bytes;
        // at never passes the end, because each length is checked before it is added, so the
        // unsigned subtraction cannot wrap. One to three leftover bytes end the loop.
        for (size_t at = 0; bytes.size() - at >= kTextEntryHeader;) {
            const size_t length = loadBig16(bytes.data() + at);
            const short language = short(loadBig16(bytes.data() + at + 2));
            if (length > bytes.size() - at - kTextEntryHeader) {
                return recordStatus(paramErr);
            }
            // Only entries in the asked language use up index: with index 2, the second such entry
            // is taken however many others lie between.
            if (language == itlRegionTag && --index == 0) {
                SetHandleSize(text, Size(length));
                if (MemError() != noErr) {
                    return recordStatus(memFullErr);
                }
                if (length != 0) {
                    std::memcpy(*text, bytes.data() + at + kTextEntryHeader, length);
                }
                return recordStatus(noErr);
            }
            at += kTextEntryHeader + length;
        }
        break;
    }
    return recordStatus(userDataItemNotFound);
}

OSErr DisposeUserData(UserData theUserData) {
    SourceReferences &shared = sourceReferences();
    std::lock_guard lock(shared.mutex);
    // Looks the pointer up by value without reading through it, so null, a reference no longer in
    // the set, or user data belonging to a movie gets paramErr and is not deleted.
    if (shared.live.erase(theUserData) == 0) {
        return recordStatus(paramErr);
    }
    delete theUserData;
    return recordStatus(noErr);
}
