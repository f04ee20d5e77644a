// Client components through the component manager: one request answered by
// a derived media handler's own operation (0x50D, setDimensions), one it
// passes to the generic handler (0x504), against a plain virtual call of the
// same operation (the floor). Items per second are requests.
#include "platform/movies/ComponentCalls.h"
#include "tessik/components/CDerivedMediaHandler.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tessik;

constexpr OSType kBenchHandlerType = FourCC("bnch");

class QuietMediaHandler : public CDerivedMediaHandler {
  public:
    using CDerivedMediaHandler::CDerivedMediaHandler;

    ComponentResult idle(TimeValue, int32_t, int32_t *, const TimeRecord *) override { return noErr; }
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

class QuietFactory : public CComponentObject::CComponentObjectFactory {
  public:
    QuietFactory()
        : CComponentObjectFactory(
              ComponentDescription{CDerivedMediaHandler::componentType, kBenchHandlerType, FourCC("tsik"), 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new QuietMediaHandler(instance); }
};

ComponentInstance openHandler() {
    EnterMovies();
    static QuietFactory factory;
    static const bool registered = (CComponentObject::sRegister(&factory), true);
    (void)registered;
    return OpenDefaultComponent(CDerivedMediaHandler::componentType, kBenchHandlerType);
}

void runRequests(benchmark::State &state, SInt16 selector) {
    const ComponentInstance instance = openHandler();
    if (instance == nullptr) {
        state.SkipWithError("the handler did not open");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallComponentRequest(instance, selector, long(0x10000), long(0x20000)));
    }
    state.SetItemsProcessed(state.iterations());
    CloseComponent(instance);
}

void BM_DerivedHandlerOwnRequest(benchmark::State &state) { runRequests(state, kMediaSetDimensionsSelect); }
BENCHMARK(BM_DerivedHandlerOwnRequest);

void BM_DerivedHandlerDelegatedRequest(benchmark::State &state) { runRequests(state, 0x504); }
BENCHMARK(BM_DerivedHandlerDelegatedRequest);

void BM_VirtualCallFloor(benchmark::State &state) {
    EnterMovies();
    QuietMediaHandler handler(nullptr);
    CDerivedMediaHandler *object = &handler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(object->setDimensions(0x10000, 0x20000));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VirtualCallFloor);

} // namespace

BENCHMARK_MAIN();
