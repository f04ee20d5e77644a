// Parse and serialise throughput and peak memory of the XML service on a
// generated 10 MB document (elements, attributes, text, CDATA), against
// pugixml and against expat alone, the floor of the service's parser; and an
// element with 40,000 attributes, parsed and serialised.
//
// Each document comes in two kinds (the argument): 0 is pure ASCII, 1 has
// non-ASCII text (accented letters, a CJK word) in one of every eight texts.
// Parse and destroy are measured apart (the other step's time paused) and
// together. Expat alone has the service's handlers installed, doing nothing.
//
// bytes_per_second is the document's size over the time measured. peak_MB
// is the most heap memory one more such parse held at once, counting every
// malloc of the process (expat's and pugixml's own included).
#include "platform/cf/CFData.h"
#include "support/HeapCounter.h"
#include "tessik/xml/CXMLService.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <memory>
#include <string>

namespace {

using bench::peakMegabytes;

std::string makeDocument(bool nonASCII) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"2\">\n";
    for (int record = 0; xml.size() < 10u * 1024 * 1024; ++record) {
        const std::string n = std::to_string(record);
        // Two texts per record: every fourth record's title is the eighth text.
        const bool accented = nonASCII && record % 4 == 0;
        xml += "  <record id=\"" + n + "\" name=\"clip " + n + "\" kind=\"video\" ratio=\"1.777\">\n";
        xml += "    <title>" + std::string(accented ? "Tîtré élégant 映像 " : "Title &amp; number ") + n + "</title>\n";
        xml += "    <description>A longer description of clip " + n +
               ", with &lt;escaped&gt; text and some more words to read.</description>\n";
        xml += "    <payload><![CDATA[QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + n + "]]></payload>\n";
        xml += "    <empty flag=\"yes\"/>\n  </record>\n";
    }
    return xml + "</catalog>\n";
}

const std::string &document(const benchmark::State &state) {
    static const std::string ascii = makeDocument(false);
    static const std::string mixed = makeDocument(true);
    return state.range(0) == 0 ? ascii : mixed;
}

void label(benchmark::State &state) { state.SetLabel(state.range(0) == 0 ? "ASCII" : "1/8 non-ASCII"); }

// Reports the throughput of the timed runs and the peak of one more parse.
template <class Parse> void finish(benchmark::State &state, Parse parse) {
    label(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state).size()));
    state.counters["peak_MB"] = peakMegabytes([&] { parse(); });
}

// Measures a parser that makes a document (Parse returns it) as
// parse-and-destroy, parse alone or destroy alone.
enum class Step { kBoth, kParse, kDestroy };

template <class Parse> void measure(benchmark::State &state, Step step, Parse parse) {
    for (auto _ : state) {
        if (step == Step::kDestroy) {
            state.PauseTiming();
        }
        auto parsed = parse();
        benchmark::DoNotOptimize(parsed.get());
        if (step == Step::kParse) {
            state.PauseTiming();
        } else if (step == Step::kDestroy) {
            state.ResumeTiming();
        }
        parsed = decltype(parsed)();
        if (step == Step::kParse) {
            state.ResumeTiming();
        }
    }
    finish(state, parse);
}

auto tessikParser(const benchmark::State &state) {
    return [&xml = document(state)] {
        return tessik::CXMLServiceRef(new tessik::CXMLService(xml.data(), int(xml.size())));
    };
}

auto pugixmlParser(const benchmark::State &state) {
    return [&xml = document(state)] {
        auto parsed = std::make_unique<pugi::xml_document>();
        parsed->load_buffer(xml.data(), xml.size());
        return parsed;
    };
}

void BM_ParseAndDestroyTessik(benchmark::State &state) { measure(state, Step::kBoth, tessikParser(state)); }
void BM_ParseTessik(benchmark::State &state) { measure(state, Step::kParse, tessikParser(state)); }
void BM_DestroyTessik(benchmark::State &state) { measure(state, Step::kDestroy, tessikParser(state)); }
void BM_ParseAndDestroyPugixml(benchmark::State &state) { measure(state, Step::kBoth, pugixmlParser(state)); }
void BM_ParsePugixml(benchmark::State &state) { measure(state, Step::kParse, pugixmlParser(state)); }
void BM_DestroyPugixml(benchmark::State &state) { measure(state, Step::kDestroy, pugixmlParser(state)); }

// Expat with the handlers the service installs, each doing nothing.
void parseExpatAlone(const std::string &xml) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(parser, [](void *, const XML_Char *, int) {});
    XML_SetCdataSectionHandler(
        parser, [](void *) {}, [](void *) {});
    XML_SetCommentHandler(parser, [](void *, const XML_Char *) {});
    XML_SetProcessingInstructionHandler(parser, [](void *, const XML_Char *, const XML_Char *) {});
    XML_SetXmlDeclHandler(parser, [](void *, const XML_Char *, const XML_Char *, int) {});
    XML_SetDoctypeDeclHandler(
        parser, [](void *, const XML_Char *, const XML_Char *, const XML_Char *, int) {}, [](void *) {});
    XML_SetSkippedEntityHandler(parser, [](void *, const XML_Char *, int) {});
    benchmark::DoNotOptimize(XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE));
    XML_ParserFree(parser);
}

void BM_ParseExpatAlone(benchmark::State &state) {
    const std::string &xml = document(state);
    for (auto _ : state) {
        parseExpatAlone(xml);
    }
    finish(state, [&] { parseExpatAlone(xml); });
}

void BM_SerialiseTessik(benchmark::State &state) {
    const tessik::CXMLServiceRef parsed = tessikParser(state)();
    for (auto _ : state) {
        CFDataRef data = parsed->copyToCFData();
        benchmark::DoNotOptimize(CFDataGetLength(data));
        CFRelease(data);
    }
    label(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state).size()));
}

struct StringWriter : pugi::xml_writer {
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
    std::string text;
};

void BM_SerialisePugixml(benchmark::State &state) {
    const auto parsed = pugixmlParser(state)();
    for (auto _ : state) {
        StringWriter writer;
        parsed->save(writer, "", pugi::format_raw);
        benchmark::DoNotOptimize(writer.text.size());
    }
    label(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state).size()));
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

} // namespace

BENCHMARK(BM_ParseAndDestroyTessik)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTessik)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyTessik)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExpatAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndDestroyPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseTessik)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialisePugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAttributesTessik)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
