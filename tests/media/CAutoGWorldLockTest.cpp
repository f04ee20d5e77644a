/*
 * Checks that the lock object keeps a graphics world's pixels locked for one scope and puts their
 * earlier state back afterwards. The tests work on a World, a two by two pixel world over its own
 * memory. The later two go through the thread's current world, which SetGWorld sets and a lock on
 * a null port falls back to.
 */
#include "tessik/media/CAutoGWorldLock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct World {
    World() {
        // Two 4-byte pixels make a row of 8 bytes, so two rows fill the 16 bytes of pixels
        // exactly.
        const Rect bounds{0, 0, 2, 2};
        EXPECT_EQ(NewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, pixels, 8), noErr);
    }
    ~World() { DisposeGWorld(world); }
    PixMapHandle pixMap() const { return GetGWorldPixMap(world); }

    char pixels[16] = {};
    GWorldPtr world = nullptr;
};

TEST(CAutoGWorldLock, LocksForItsScopeAndPutsTheEarlierStateBack) {
    World world;
    // Starting locked as well as unlocked tells restoring the state apart from merely unlocking.
    for (GWorldFlags before : {GWorldFlags(0), GWorldFlags(pixelsLocked)}) {
        SetPixelsState(world.pixMap(), before);
        {
            tessik::CAutoGWorldLock lock(world.world);
            EXPECT_EQ(GetPixelsState(world.pixMap()) & pixelsLocked, GWorldFlags(pixelsLocked));
        }
        EXPECT_EQ(GetPixelsState(world.pixMap()), before);
    }
}

TEST(CAutoGWorldLock, ANullPortLocksTheCurrentWorldOfThisThread) {
    World world;
    SetGWorld(world.world, nullptr);
    {
        tessik::CAutoGWorldLock lock(nullptr);
        EXPECT_NE(GetPixelsState(world.pixMap()) & pixelsLocked, 0u);
        // Another thread has no current world.
        std::thread([] {
            // Starts non-null, so that the null seen below must have been written by GetGWorld.
            CGrafPtr port = reinterpret_cast<CGrafPtr>(1);
            GetGWorld(&port, nullptr);
            EXPECT_EQ(port, nullptr);
            tessik::CAutoGWorldLock nothing(nullptr);
        }).join();
    }
    EXPECT_EQ(GetPixelsState(world.pixMap()), 0u);
}

TEST(CAutoGWorldLock, DisposingOfTheCurrentWorldClearsIt) {
    auto *world = new World;
    SetGWorld(world->world, nullptr);
    delete world;
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    EXPECT_EQ(port, nullptr);
    tessik::CAutoGWorldLock nothing(nullptr);
}

} // namespace
