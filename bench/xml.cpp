// Parse and serialise throughput and peak memory of the XML service on a
// generated 10 MB document (elements, attributes, text, CDATA), against
// pugixml and against expat alone, the floor of the service's parser; and an
// element with 40,000 attributes, parsed and serialised.
//
// bytes_per_second is the document's size over the time of one parse (with
// the destruction of what it built) or one serialisation. peak_MB is the
// most heap memory one more such run held at once: C++ allocations for the
// service, and each library's own through its allocator hooks.
#include "platform/cf/CFData.h"
#include "support/HeapCounter.h"
#include "tessik/xml/CXMLService.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <string>

namespace {

using bench::countedFree;
using bench::countedMalloc;
using bench::countedRealloc;
using bench::peakMegabytes;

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

// Reports the throughput of the timed runs and the peak of one more run.
template <class Work> void finish(benchmark::State &state, Work work) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
    state.counters["peak_MB"] = peakMegabytes(work);
}

void parseTessik() {
    const std::string &xml = document();
    tessik::CXMLServiceRef parsed(new tessik::CXMLService(xml.data(), int(xml.size())));
    benchmark::DoNotOptimize(parsed.get());
}

void BM_ParseTessik(benchmark::State &state) {
    for (auto _ : state) {
        parseTessik();
    }
    finish(state, parseTessik);
}

void parsePugixml() {
    const std::string &xml = document();
    pugi::xml_document parsed;
    benchmark::DoNotOptimize(parsed.load_buffer(xml.data(), xml.size()));
}

void BM_ParsePugixml(benchmark::State &state) {
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    for (auto _ : state) {
        parsePugixml();
    }
    finish(state, parsePugixml);
}

void parseExpatAlone() {
    const std::string &xml = document();
    const XML_Memory_Handling_Suite memory{countedMalloc, countedRealloc, countedFree};
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &memory, nullptr);
    // Handlers that take the events, as a tree builder would be handed them.
    XML_SetElementHandler(
        parser, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(parser, [](void *, const XML_Char *, int) {});
    benchmark::DoNotOptimize(XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE));
    XML_ParserFree(parser);
}

void BM_ParseExpatAlone(benchmark::State &state) {
    for (auto _ : state) {
        parseExpatAlone();
    }
    finish(state, parseExpatAlone);
}

void BM_SerialiseTessik(benchmark::State &state) {
    const std::string &xml = document();
    tessik::CXMLServiceRef parsed(new tessik::CXMLService(xml.data(), int(xml.size())));
    auto serialise = [&] {
        CFDataRef data = parsed->copyToCFData();
        benchmark::DoNotOptimize(CFDataGetLength(data));
        CFRelease(data);
    };
    for (auto _ : state) {
        serialise();
    }
    finish(state, serialise);
}

// One element with 40,000 attributes, parsed then serialised: the cost of an
// element's attributes must grow with their number, not its square.
void BM_ManyAttributesTessik(benchmark::State &state) {
    std::string xml = "<many";
    for (int i = 0; i < 40000; ++i) {
        xml += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    xml += "/>";
    for (auto _ : state) {
        tessik::CXMLServiceRef parsed(new tessik::CXMLService(xml.data(), int(xml.size())));
        CFDataRef data = parsed->copyToCFData();
        benchmark::DoNotOptimize(CFDataGetLength(data));
        CFRelease(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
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
    auto serialise = [&] {
        StringWriter writer;
        parsed.save(writer, "", pugi::format_raw);
        benchmark::DoNotOptimize(writer.text.size());
    };
    for (auto _ : state) {
        serialise();
    }
    finish(state, serialise);
}

} // namespace

BENCHMARK(BM_ParseTessik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExpatAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTessik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialisePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAttributesTessik)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
