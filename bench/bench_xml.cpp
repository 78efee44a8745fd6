// Reading and writing a stored document of about 1 MB (UTF-16 with byte-order mark, as the
// programs save it), side by side with pugixml on the same bytes. The SideBySide benchmarks
// time both in the same iteration and report the ratio own / pugixml.
#include "foundation/XML.Impl.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <sstream>

using namespace korvel;

namespace {

// A show file: scenes with typed attributes and channel children, some values and escapes.
QByteArray MakeDocument(qsizetype ATargetBytes) {
    // The tree is built once and only its saved bytes are kept, so none of this building is timed
    // by the benchmarks below.
    auto root = TIaAObject::Create<TXMLNode>();
    root->SetNodeName(QStringLiteral("Show"));
    root->AddAttribute(QStringLiteral("Version"))->SetAsStr(QStringLiteral("2.0.0.1"));
    int scene = 0;
    // The whole tree is saved again before each batch of 50 scenes, so the result ends at the
    // first batch that passes ATargetBytes. With 1 << 20 it is at least 1,048,576 bytes and less
    // than one batch over.
    while (root->SaveToBytes().size() < ATargetBytes) {
        for (int batch = 0; batch < 50; ++batch, ++scene) {
            // Siblings of one name: named while detached, then attached.
            IntfPtr<IXMLNode> s = CreateXMLNode(nullptr);
            s->SetNodeName(QStringLiteral("Scene"));
            root->AddChild(s.get());
            s->AddAttribute(QStringLiteral("Index"))->SetAsInt(scene);
            s->AddAttribute(QStringLiteral("Name"))
                ->SetAsStr(QStringLiteral("Scene %1 <A & B>").arg(scene));
            s->AddAttribute(QStringLiteral("Fade"))->SetAsFloat(scene * 0.25);
            s->AddAttribute(QStringLiteral("Stand"))->SetAsFloat(1.5);
            s->AddAttribute(QStringLiteral("Live"))->SetAsBool(scene % 2 == 0);
            for (int ch = 0; ch < 8; ++ch) {
                IntfPtr<IXMLNode> c = CreateXMLNode(nullptr);
                c->SetNodeName(QStringLiteral("Channel"));
                s->AddChild(c.get());
                c->AddAttribute(QStringLiteral("Ch"))->SetAsInt(ch);
                c->AddAttribute(QStringLiteral("Value"))->SetAsInt((scene * 7 + ch) % 256);
            }
            // Notes gets the scene at creation instead of being attached with AddChild, and it
            // carries a value with a line break instead of attributes, so the saved text also
            // holds element content.
            IntfPtr<IXMLNode> notes = CreateXMLNode(s.get());
            notes->SetNodeName(QStringLiteral("Notes"));
            notes->SetNodeValue(QStringLiteral("Operator's note\nsecond line"));
        }
    }
    return root->SaveToBytes();
}

const QByteArray& Document() {
    // The static is built on the first call and shared by every benchmark in this file. Each
    // benchmark calls it before its loop, so the build never falls inside a timed iteration.
    static const QByteArray bytes = MakeDocument(1 << 20);
    return bytes;
}

// A document of the same dialect as a person would type it: 8-bit text without a byte-order
// mark, one tag a line, CR LF, indented, a device's blocks with their channels and bands.
QByteArray MakeHandWrittenDocument(qsizetype ATargetBytes) {
    // The header is written as 8-bit text with CR LF, matching the line endings used below.
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<Device Version=\"2.0.0.1\" "
                      "Model=\"Processor\">\r\n";
    // The size is checked before each block, so the text passes ATargetBytes by less than one
    // block plus the closing tag. Every tag name carries its index (Block3, gain5, Band12), so
    // names do not repeat across blocks.
    for (int block = 0; text.size() < ATargetBytes; ++block) {
        text += QByteArray("  <Block").append(QByteArray::number(block)) +
                " Mode=\"Live\" NWays=\"" + QByteArray::number(block % 6 + 1) + "\" Name=\"Out " +
                QByteArray::number(block) + " &amp; Sub\">\r\n";
        for (int ch = 0; ch < 8; ++ch)
            text += "    <gain" + QByteArray::number(ch) + " Value=\"" +
                    QByteArray::number(-0.5 * ch, 'f', 2) + "\" Mute=\"" +
                    (ch % 3 == 0 ? "True" : "False") + "\" Polarity=\"0\"/>\r\n";
        for (int band = 0; band < 13; ++band)
            text += "    <Band" + QByteArray::number(band) + " Type=\"" +
                    QByteArray::number(band % 20) + "\" Freq=\"" +
                    QByteArray::number(31.25 * (band + 1), 'f', 2) + "\" Gain=\"" +
                    QByteArray::number(band - 6) + "\" Q=\"0.707\" Bypass=\"False\"/>\r\n";
        text += "    <Notes>\r\nSet by the operator\r\n    </Notes>\r\n";
        text += "  </Block" + QByteArray::number(block) + ">\r\n";
    }
    text += "</Device>\r\n";
    return text;
}

// The same text stored as the programs store documents (UTF-16 with byte-order mark), and as
// 8-bit text without a mark, which pugixml reads in place in its own encoding.
const QByteArray& HandWrittenDocument() {
    static const QByteArray bytes = [] {
        const QString text = QString::fromLatin1(MakeHandWrittenDocument(1 << 20));
        // FF FE is the little-endian UTF-16 byte-order mark.
        QByteArray stored("\xFF\xFE", 2);
        // Each QChar is written low byte first. fromLatin1 keeps every character below 256, so the
        // high byte is always zero: '<' (0x3C) becomes 3C 00, and the result is 2 + 2 × the 8-bit
        // size.
        for (QChar c : text) {
            stored += static_cast<char>(c.unicode() & 0xFF);
            stored += static_cast<char>(c.unicode() >> 8);
        }
        return stored;
    }();
    return bytes;
}

const QByteArray& HandWritten8BitDocument() {
    static const QByteArray bytes = MakeHandWrittenDocument(1 << 20);
    return bytes;
}

// pugixml hands its output to write in pieces, and appending them to one string keeps the write
// benchmarks free of file access.
struct TStringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* data, size_t size) override {
        Out.append(static_cast<const char*>(data), size);
    }
};

// A new tree per call means each iteration also pays for creating and freeing the whole tree.
// Reading ChildCount keeps the parse from being optimised away.
void ParseOwn(const QByteArray& ABytes) {
    auto node = TIaAObject::Create<TXMLNode>();
    node->LoadFromBytes(ABytes);
    benchmark::DoNotOptimize(node->ChildCount());
}

// load_buffer works on its own copy of the bytes and detects the encoding from them. A failed
// parse throws rather than being timed as a fast one.
void ParsePugi(const QByteArray& ABytes, pugi::xml_document& ADoc) {
    const pugi::xml_parse_result result = ADoc.load_buffer(ABytes.constData(), ABytes.size());
    if (!result) throw std::runtime_error(result.description());
    benchmark::DoNotOptimize(ADoc.first_child());
}

void BM_ParseOwn(benchmark::State& state) {
    const QByteArray& bytes = Document();
    for (auto _ : state)
        ParseOwn(bytes);
    // Throughput is counted in bytes of input read.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseOwn)->Unit(benchmark::kMillisecond);

void BM_ParsePugixml(benchmark::State& state) {
    const QByteArray& bytes = Document();
    for (auto _ : state) {
        // The document lives inside the loop so that its destruction is timed, as ParseOwn's tree
        // is.
        pugi::xml_document doc;
        ParsePugi(bytes, doc);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);

void BM_WriteOwn(benchmark::State& state) {
    // The tree is loaded once, so only SaveToBytes falls inside the loop.
    auto node = TIaAObject::Create<TXMLNode>();
    node->LoadFromBytes(Document());
    for (auto _ : state) {
        QByteArray out = node->SaveToBytes();
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes are counted as the size of the source document, not the size of the output written.
    state.SetBytesProcessed(state.iterations() * Document().size());
}
BENCHMARK(BM_WriteOwn)->Unit(benchmark::kMillisecond);

void BM_WritePugixml(benchmark::State& state) {
    pugi::xml_document doc;
    ParsePugi(Document(), doc);
    for (auto _ : state) {
        TStringWriter writer;
        // Raw format with a mark and UTF-16 LE matches how the programs store documents, so both
        // writers produce the same kind of output.
        doc.save(writer, "", pugi::format_raw | pugi::format_write_bom, pugi::encoding_utf16_le);
        benchmark::DoNotOptimize(writer.Out.data());
    }
    state.SetBytesProcessed(state.iterations() * Document().size());
}
BENCHMARK(BM_WritePugixml)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Both parsers run in the same iteration and are timed with steady_clock, so load changes during
// the run affect both. ratio divides the two totals: 30 ms own against 10 ms pugixml gives 3.0.
void ParseSideBySide(benchmark::State& state, const QByteArray& bytes) {
    double own = 0, pugi = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ParseOwn(bytes);
        const auto t1 = Clock::now();
        {
            // The scope ends before t2, so the pugixml time includes freeing its document.
            pugi::xml_document doc;
            ParsePugi(bytes, doc);
        }
        const auto t2 = Clock::now();
        own += std::chrono::duration<double, std::milli>(t1 - t0).count();
        pugi += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // The totals are divided by the iteration count to give per-parse averages.
    const auto n = static_cast<double>(state.iterations());
    state.counters["own_ms"] = own / n;
    state.counters["pugixml_ms"] = pugi / n;
    state.counters["ratio"] = own / pugi;
    state.counters["doc_bytes"] = static_cast<double>(bytes.size());
}

void BM_ParseSideBySide(benchmark::State& state) {
    ParseSideBySide(state, Document());
}
BENCHMARK(BM_ParseSideBySide)->Unit(benchmark::kMillisecond);

void BM_ParseHandWrittenSideBySide(benchmark::State& state) {
    // This is the same text as the 8-bit benchmark, so comparing the two shows the cost of reading
    // UTF-16.
    ParseSideBySide(state, HandWrittenDocument());
}
BENCHMARK(BM_ParseHandWrittenSideBySide)->Unit(benchmark::kMillisecond);

void BM_ParseHandWritten8BitSideBySide(benchmark::State& state) {
    ParseSideBySide(state, HandWritten8BitDocument());
}
BENCHMARK(BM_ParseHandWritten8BitSideBySide)->Unit(benchmark::kMillisecond);

void BM_WriteSideBySide(benchmark::State& state) {
    // Both trees are built from the same bytes before timing starts.
    auto node = TIaAObject::Create<TXMLNode>();
    node->LoadFromBytes(Document());
    pugi::xml_document doc;
    ParsePugi(Document(), doc);
    double own = 0, pugi = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            QByteArray out = node->SaveToBytes();
            benchmark::DoNotOptimize(out.data());
        }
        const auto t1 = Clock::now();
        {
            TStringWriter writer;
            doc.save(writer, "", pugi::format_raw | pugi::format_write_bom,
                     pugi::encoding_utf16_le);
            benchmark::DoNotOptimize(writer.Out.data());
        }
        const auto t2 = Clock::now();
        own += std::chrono::duration<double, std::milli>(t1 - t0).count();
        pugi += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["own_ms"] = own / n;
    state.counters["pugixml_ms"] = pugi / n;
    state.counters["ratio"] = own / pugi;
}
BENCHMARK(BM_WriteSideBySide)->Unit(benchmark::kMillisecond);

} // namespace
