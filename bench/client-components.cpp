// Client components through the component manager: one request answered by
// a derived media handler's own operation (0x50D, setDimensions), one it
// passes to the generic handler (0x504), and one answered by a simple
// decompressor's operation (0, getCodecInfo), each against a plain virtual
// call of the same operation (the floor); items per second are requests.
// Then one 1920 x 1080 'tst1' frame drawn by decompressBits at its own size
// without a mask, so the test decompressor writes into the port, against
// that decompressor's own conversion of the same frame called directly;
// items per second are frames.
#include "platform/movies/ComponentCalls.h"
#include "tessik/components/CDerivedMediaHandler.h"
#include "tessik/media/CRenderBuffer.h"
#include "tests/support/GreyDecompressor.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace tessik;

constexpr OSType kBenchHandlerType = FourCC("bnch");

// A handler whose overrides do next to nothing, so that the timings show the cost of reaching an
// operation and not of the operation itself.
class QuietMediaHandler : public CDerivedMediaHandler {
  public:
    using CDerivedMediaHandler::CDerivedMediaHandler;

    ComponentResult idle(TimeValue, int32_t, int32_t *, const TimeRecord *) override { return noErr; }
    // These two stores are all the work behind both the dispatched request and the plain virtual
    // call, which makes the two timings comparable.
    ComponentResult setDimensions(Fixed width, Fixed height) override {
        m_width = width;
        m_height = height;
        return noErr;
    }
    ComponentResult initialize(GetMovieCompleteParams *) override { return noErr; }
    ComponentResult setMatrix(MatrixRecord *) override { return noErr; }
    ComponentResult getNextStepTime(int16_t, TimeValue, TimeValue *, Fixed) override { return noErr; }

  private:
    Fixed m_width = 0;
    Fixed m_height = 0;
};

// Describes the handler to the component manager by type, subtype and manufacturer, with flags and
// mask left at zero. openHandler() finds it again by the first two.
class QuietFactory : public CComponentObject::CComponentObjectFactory {
  public:
    QuietFactory()
        : CComponentObjectFactory(
              ComponentDescription{CDerivedMediaHandler::componentType, kBenchHandlerType, FourCC("tsik"), 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new QuietMediaHandler(instance); }
};

// Opens a new instance on each call, which the caller must close, but registers the factory only
// once per process. That matters because the benchmark library may call a benchmark function
// several times while it settles on an iteration count.
ComponentInstance openHandler() {
    EnterMovies();
    // Static because the registration is given its address, and the factory has to outlive the
    // call that registers it.
    static QuietFactory factory;
    // The comma expression drops the result of sRegister and yields true. The static initialiser
    // is there to make the registration run exactly once.
    static const bool registered = (CComponentObject::sRegister(&factory), true);
    (void)registered;
    return OpenDefaultComponent(CDerivedMediaHandler::componentType, kBenchHandlerType);
}

// Opens the handler, times one selector and closes the handler again. Opening and closing stay
// outside the loop, so only the dispatch of the request is measured.
void runRequests(benchmark::State &state, SInt16 selector) {
    const ComponentInstance instance = openHandler();
    if (instance == nullptr) {
        state.SkipWithError("the handler did not open");
        return;
    }
    for (auto _ : state) {
        // Every selector gets the same two arguments, so the own and the delegated request differ
        // only in their route. Read as 16.16 Fixed values, they are a width of 1.0 and a height of
        // 2.0.
        benchmark::DoNotOptimize(CallComponentRequest(instance, selector, long(0x10000), long(0x20000)));
    }
    state.SetItemsProcessed(state.iterations());
    CloseComponent(instance);
}

void BM_DerivedHandlerOwnRequest(benchmark::State &state) { runRequests(state, kMediaSetDimensionsSelect); }
BENCHMARK(BM_DerivedHandlerOwnRequest);

void BM_DerivedHandlerDelegatedRequest(benchmark::State &state) { runRequests(state, 0x504); }
BENCHMARK(BM_DerivedHandlerDelegatedRequest);

// The handler is built directly with a null instance and called through a base class pointer, so
// the component manager takes no part in the call.
void BM_VirtualCallFloor(benchmark::State &state) {
    EnterMovies();
    QuietMediaHandler handler(nullptr);
    CDerivedMediaHandler *object = &handler;
    for (auto _ : state) {
        // Makes the compiler assume that the pointer may have changed. Otherwise it could see that
        // the object is a QuietMediaHandler and inline the call, and the floor would no longer
        // contain a virtual call.
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(object->setDimensions(0x10000, 0x20000));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VirtualCallFloor);

void BM_SimpleDecompressorRequest(benchmark::State &state) {
    tessik::testing::registerGreyDecompressor();
    // The decompressor has to be registered before this lookup by type and subtype can find it. A
    // null instance ends the benchmark with an error.
    const ComponentInstance instance =
        OpenDefaultComponent(CSimpleDecompressor::componentType, tessik::testing::kGreyCodecType);
    if (instance == nullptr) {
        state.SkipWithError("the decompressor did not open");
        return;
    }
    CodecInfo info{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallComponentRequest(instance, kImageCodecGetCodecInfoSelect, &info));
    }
    state.SetItemsProcessed(state.iterations());
    CloseComponent(instance);
}
BENCHMARK(BM_SimpleDecompressorRequest);

// The same operation on a decompressor made directly, without registration or lookup. As in
// BM_VirtualCallFloor, hiding the pointer from the optimizer keeps the call virtual.
void BM_SimpleDecompressorVirtualCallFloor(benchmark::State &state) {
    tessik::testing::GreyDecompressor decompressor(nullptr);
    CSimpleDecompressor *object = &decompressor;
    CodecInfo info{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(object->getCodecInfo(&info));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimpleDecompressorVirtualCallFloor);

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// A 'tst1' frame of a grey ramp.
CRenderBufferRef greyFrame() {
    // Height comes before width in this call. The loop below fills 1920 * 1080 = 2,073,600 bytes
    // in one run, which relies on one byte per sample and no padding between rows.
    CRenderBufferRef frame =
        CRenderBuffer::New(int(tessik::testing::kGreyCodecType), kFrameHeight, kFrameWidth, kFrameWidth);
    auto *samples = static_cast<uint8_t *>(frame->getBufferPtr());
    for (int at = 0; at < kFrameWidth * kFrameHeight; ++at) {
        // Values run from 0 to 250 and start over. Since 1920 % 251 is 163, the second row starts
        // at 163 instead of 0, so neighbouring rows differ.
        samples[at] = uint8_t(at % 251);
    }
    return frame;
}

void BM_GreyFrameThroughDecompressBits(benchmark::State &state) {
    tessik::testing::registerGreyDecompressor();
    CRenderBufferRef frame = greyFrame();
    CRenderBufferRef port = CRenderBuffer::New(32, kFrameHeight, kFrameWidth, 0);
    // The world is fetched once, outside the timed loop. The port it comes from stays in scope
    // until the loop has ended.
    GWorldPtr world = port->getGWorldPtr(nullptr, nullptr, 0, false);
    // The order is top, left, bottom, right. The same rectangle serves as source and destination,
    // so the frame is drawn without scaling.
    const CTolmRect whole{0, 0, kFrameHeight, kFrameWidth};
    for (auto _ : state) {
        frame->decompressBits(world, 0, whole, whole, nullptr, codecNormalQuality);
        // Tells the compiler that the pixels in memory may be read, so the writes of an iteration
        // cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GreyFrameThroughDecompressBits)->Unit(benchmark::kMillisecond);

// Converts the same frame into the same kind of port with no registration, component or world
// involved, so the gap to BM_GreyFrameThroughDecompressBits is the cost of the route.
void BM_GreyFrameDirectConversion(benchmark::State &state) {
    CRenderBufferRef frame = greyFrame();
    CRenderBufferRef port = CRenderBuffer::New(32, kFrameHeight, kFrameWidth, 0);
    for (auto _ : state) {
        // The source stride is the frame width, at one byte per sample. The destination stride is
        // asked of the port and not assumed to be 1920 * 4 = 7680 bytes.
        tessik::testing::convertGreyToARGB(static_cast<const uint8_t *>(frame->getBufferPtr()), kFrameWidth,
                                           kFrameWidth, kFrameHeight, static_cast<uint8_t *>(port->getBufferPtr()),
                                           port->getInfo().m_rowBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GreyFrameDirectConversion)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
