// Parse and serialise throughput and peak memory of the XML service on a
// generated 10 MB document (elements, attributes, text, CDATA), against
// pugixml and against expat alone, the floor of the service's parser.
//
// bytes_per_second is the document's size over the time of one parse or one
// serialisation. peak_MB is the most heap memory the operation held at once
// beyond what was held before it: C++ allocations for the service, and each
// library's own allocations through its allocator hooks.
#include "platform/cf/CFData.h"
#include "tessik/xml/CXMLService.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void counted(void *block) {
    if (block == nullptr) {
        return;
    }
    const size_t now =
        g_live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void *countedMalloc(size_t size) {
    void *block = std::malloc(size);
    counted(block);
    return block;
}

void countedFree(void *block) {
    if (block != nullptr) {
        g_live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

void *countedRealloc(void *block, size_t size) {
    const size_t old = block == nullptr ? 0 : malloc_usable_size(block);
    void *grown = std::realloc(block, size);
    if (grown != nullptr) {
        g_live.fetch_sub(old, std::memory_order_relaxed);
        counted(grown);
    }
    return grown;
}

// Measures the peak heap growth over a scope.
class PeakMeter {
  public:
    PeakMeter() : m_start(g_live.load(std::memory_order_relaxed)) { g_peak.store(m_start, std::memory_order_relaxed); }
    double megabytes() const { return double(g_peak.load(std::memory_order_relaxed) - m_start) / (1024.0 * 1024.0); }

  private:
    size_t m_start;
};

const std::string &document() {
    static const std::string text = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"2\">\n";
        for (int record = 0; xml.size() < 10u * 1024 * 1024; ++record) {
            const std::string n = std::to_string(record);
            xml += "  <record id=\"" + n + "\" name=\"clip " + n + "\" kind=\"video\" ratio=\"1.777\">\n";
            xml += "    <title>Title &amp; number " + n + "</title>\n";
            xml += "    <description>A longer description of clip " + n +
                   ", with &lt;escaped&gt; text and some more words to read.</description>\n";
            xml += "    <payload><![CDATA[QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + n + "]]></payload>\n";
            xml += "    <empty flag=\"yes\"/>\n  </record>\n";
        }
        return xml + "</catalog>\n";
    }();
    return text;
}

void finish(benchmark::State &state, const PeakMeter &meter) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
    state.counters["peak_MB"] = meter.megabytes();
}

void BM_ParseTessik(benchmark::State &state) {
    const std::string &xml = document();
    PeakMeter meter;
    for (auto _ : state) {
        tessik::CXMLServiceRef parsed(new tessik::CXMLService(xml.data(), int(xml.size())));
        benchmark::DoNotOptimize(parsed.get());
    }
    finish(state, meter);
}

void BM_ParsePugixml(benchmark::State &state) {
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    const std::string &xml = document();
    PeakMeter meter;
    for (auto _ : state) {
        pugi::xml_document parsed;
        benchmark::DoNotOptimize(parsed.load_buffer(xml.data(), xml.size()));
    }
    finish(state, meter);
}

void BM_ParseExpatAlone(benchmark::State &state) {
    const std::string &xml = document();
    const XML_Memory_Handling_Suite memory{countedMalloc, countedRealloc, countedFree};
    PeakMeter meter;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate_MM(nullptr, &memory, nullptr);
        // Handlers that take the events, as a tree builder would be handed them.
        XML_SetElementHandler(
            parser, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
        XML_SetCharacterDataHandler(parser, [](void *, const XML_Char *, int) {});
        benchmark::DoNotOptimize(XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE));
        XML_ParserFree(parser);
    }
    finish(state, meter);
}

void BM_SerialiseTessik(benchmark::State &state) {
    const std::string &xml = document();
    tessik::CXMLServiceRef parsed(new tessik::CXMLService(xml.data(), int(xml.size())));
    PeakMeter meter;
    for (auto _ : state) {
        CFDataRef data = parsed->copyToCFData();
        benchmark::DoNotOptimize(CFDataGetLength(data));
        CFRelease(data);
    }
    finish(state, meter);
}

struct StringWriter : pugi::xml_writer {
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
    std::string text;
};

void BM_SerialisePugixml(benchmark::State &state) {
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    const std::string &xml = document();
    pugi::xml_document parsed;
    parsed.load_buffer(xml.data(), xml.size());
    PeakMeter meter;
    for (auto _ : state) {
        StringWriter writer;
        parsed.save(writer, "", pugi::format_raw);
        benchmark::DoNotOptimize(writer.text.size());
    }
    finish(state, meter);
}

} // namespace

void *operator new(size_t size) {
    void *block = countedMalloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void operator delete(void *block) noexcept { countedFree(block); }
void operator delete(void *block, size_t) noexcept { countedFree(block); }

BENCHMARK(BM_ParseTessik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExpatAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTessik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialisePugixml)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
