// The text form of a node: writer, decoder and the line parser.
#include "foundation/XML.Impl.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvel {

namespace {

const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
const QString LineBreak = QStringLiteral("\r\n");

bool NeedsEscape(QStringView AText) {
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u'&' || u == u'"' || u == u'\'' || u == u'<' || u == u'>') return true;
    }
    return false;
}

void AppendEscaped(QString& AOut, QStringView AText) {
    if (!NeedsEscape(AText)) {
        AOut += AText;
        return;
    }
    for (QChar c : AText) {
        switch (c.unicode()) {
        case u'&':
            AOut += QLatin1String("&amp;");
            break;
        case u'"':
            AOut += QLatin1String("&quot;");
            break;
        case u'\'':
            AOut += QLatin1String("&apos;");
            break;
        case u'<':
            AOut += QLatin1String("&lt;");
            break;
        case u'>':
            AOut += QLatin1String("&gt;");
            break;
        default:
            AOut += c;
        }
    }
}

// The characters of a text being read: 8-bit text (read where it is) or UTF-16.
template <class Char> struct TSpan {
    const Char* Begin = nullptr;
    const Char* End = nullptr;

    qsizetype size() const { return End - Begin; }
    bool empty() const { return Begin == End; }
    Char operator[](qsizetype AIndex) const { return Begin[AIndex]; }
    Char back() const { return End[-1]; }
    bool startsWith(char16_t AChar) const { return Begin != End && *Begin == AChar; }
    bool endsWith(char16_t AChar) const { return Begin != End && End[-1] == AChar; }
};

// The text as the rest of the model sees it.
QAnyStringView AnyView(TSpan<char16_t> AText) {
    return QStringView(AText.Begin, AText.size());
}
QAnyStringView AnyView(TSpan<unsigned char> AText) {
    return QLatin1StringView(reinterpret_cast<const char*>(AText.Begin), AText.size());
}
QString ToString(TSpan<char16_t> AText) {
    return QStringView(AText.Begin, AText.size()).toString();
}
QString ToString(TSpan<unsigned char> AText) {
    return QString::fromLatin1(reinterpret_cast<const char*>(AText.Begin), AText.size());
}

// Where AChar first occurs from AP on, or AEnd.
template <class Char> const Char* Find(const Char* AP, const Char* AEnd, char16_t AChar) {
    while (AP != AEnd && *AP != AChar)
        ++AP;
    return AP;
}

// One pass over the text gives what replacing &quot; &apos; &lt; &gt; and, last, &amp; one
// after the other gives: no replacement can form an entity that a later one would catch.
// AOut has room for the whole text and may be where the text is; answers the end written.
template <class Char> Char* UnescapeTo(TSpan<Char> AText, Char* AOut) {
    static constexpr struct {
        std::string_view Entity;
        char Replacement;
    } Entities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    const Char* in = AText.Begin;
    const Char* const end = AText.End;
    const Char* amp = Find(in, end, u'&');
    if (AOut != in && amp != in)
        std::memmove(AOut, in, static_cast<std::size_t>(amp - in) * sizeof(Char));
    Char* o = AOut + (amp - in);
    in = amp;
    while (in != end) {
        if (*in == u'&') {
            bool replaced = false;
            for (const auto& e : Entities) {
                const auto n = static_cast<qsizetype>(e.Entity.size());
                if (end - in < n || !std::equal(e.Entity.begin(), e.Entity.end(), in)) continue;
                *o++ = static_cast<Char>(e.Replacement);
                in += n;
                replaced = true;
                break;
            }
            if (replaced) continue;
        }
        *o++ = *in++;
    }
    return o;
}

QString Unescape(QStringView AText) {
    const TSpan<char16_t> text{AText.utf16(), AText.utf16() + AText.size()};
    if (Find(text.Begin, text.End, u'&') == text.End) return AText.toString();
    QString out(AText.size(), Qt::Uninitialized); // never longer than the text
    auto* begin = reinterpret_cast<char16_t*>(out.data());
    out.truncate(UnescapeTo(text, begin) - begin);
    return out;
}

// Control characters and spaces off both ends.
template <class Char> TSpan<Char> Trim(TSpan<Char> AText) {
    while (AText.Begin != AText.End && *AText.Begin <= u' ')
        ++AText.Begin;
    while (AText.End != AText.Begin && AText.End[-1] <= u' ')
        --AText.End;
    return AText;
}

template <class Char> TSpan<Char> LeftTrim(TSpan<Char> AText) {
    while (AText.Begin != AText.End && *AText.Begin <= u' ')
        ++AText.Begin;
    return AText;
}

#ifdef __SSE2__
// Sixteen bytes of text at a time: eight UTF-16 characters or sixteen 8-bit ones. The marks
// are as movemask gives them, as many bits a character as it has bytes.
template <class Char> constexpr qsizetype BlockChars = 16 / sizeof(Char);

template <class Char> __m128i Load(const Char* AP) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(AP));
}
template <class Char> __m128i Equal(__m128i AText, char AChar) {
    if constexpr (sizeof(Char) == 1)
        return _mm_cmpeq_epi8(AText, _mm_set1_epi8(AChar));
    else
        return _mm_cmpeq_epi16(AText, _mm_set1_epi16(AChar));
}
template <class Char> unsigned Marks(__m128i AMarked) {
    return static_cast<unsigned>(_mm_movemask_epi8(AMarked));
}

// Line breaks.
template <class Char> unsigned BreakMarks(const Char* AP) {
    const __m128i c = Load(AP);
    return Marks<Char>(_mm_or_si128(Equal<Char>(c, '\n'), Equal<Char>(c, '\r')));
}

// The characters that may be a delimiter of a tag: every delimiter is at most '>'.
template <class Char> unsigned LowMarks(const Char* AP) {
    const __m128i c = Load(AP);
    if constexpr (sizeof(Char) == 1)
        return Marks<Char>(
            _mm_cmpeq_epi8(_mm_subs_epu8(c, _mm_set1_epi8('>')), _mm_setzero_si128()));
    else
        return Marks<Char>(
            _mm_cmpeq_epi16(_mm_subs_epu16(c, _mm_set1_epi16(u'>')), _mm_setzero_si128()));
}

// A double quote or an ampersand.
template <class Char> unsigned QuoteMarks(const Char* AP) {
    const __m128i c = Load(AP);
    return Marks<Char>(_mm_or_si128(Equal<Char>(c, '"'), Equal<Char>(c, '&')));
}

// Moves over blocks with no mark to the first marked character; stops before the last block
// at the latest, from where the caller goes on one character at a time.
template <class Char, unsigned (*MarksOf)(const Char*)>
const Char* SkipUnmarked(const Char* AP, const Char* AEnd) {
    for (; AEnd - AP >= BlockChars<Char>; AP += BlockChars<Char>)
        if (const unsigned marks = MarksOf(AP))
            return AP + std::countr_zero(marks) / static_cast<int>(sizeof(Char));
    return AP;
}
#endif

// Text without a mark that is not all ASCII: UTF-8 when the bytes are valid UTF-8, else
// Latin-1.
QString Utf8OrLatin1(const QByteArray& ABytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(ABytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(ABytes);
}

// Whether the bytes start with a mark of UTF-16 (either way) or UTF-8.
bool HasByteOrderMark(const unsigned char* ABytes, qsizetype ACount) {
    return (ACount >= 2 && ((ABytes[0] == 0xFF && ABytes[1] == 0xFE) ||
                            (ABytes[0] == 0xFE && ABytes[1] == 0xFF))) ||
           (ACount >= 3 && ABytes[0] == 0xEF && ABytes[1] == 0xBB && ABytes[2] == 0xBF);
}

// Whether no byte has its top bit set, 64 bytes a step.
bool IsAscii(const unsigned char* ABytes, qsizetype ACount) {
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 64 <= ACount; i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(ABytes + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#else
    for (; i + 64 <= ACount; i += 64) {
        std::uint64_t any = 0;
        for (int k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, ABytes + i + k, sizeof word);
            any |= word;
        }
        if (any & 0x8080808080808080ull) return false;
    }
#endif
    for (; i < ACount; ++i)
        if (ABytes[i] & 0x80) return false;
    return true;
}

// The node names of one read: each name becomes a string of the store once and the nodes of
// that name refer to it. Open addressing over a power-of-two table; a name that finds no place
// within a few probes (a text made to collide) gets a string of its own instead.
class TNameTable {
public:
    explicit TNameTable(std::deque<QString>& ANames) : FNames(ANames) {}
    // A name of at most eight bytes of text is told by its bytes (its key) alone; a longer one
    // by its hash and then its characters. All names of one read are of one width. The text
    // may be read up to AReadable.
    template <class Char> const QString* Intern(TSpan<Char> AName, const Char* AReadable) {
        const Char* p = AName.Begin;
        const qsizetype n = AName.size();
        std::uint64_t h;
        std::uint64_t key = 0;
        const auto bytes = static_cast<unsigned>(n) * sizeof(Char);
        const bool isShort = bytes <= 8;
        if (isShort) {
            if (std::endian::native == std::endian::little &&
                (AReadable - p) * static_cast<qsizetype>(sizeof(Char)) >= 8) {
                std::memcpy(&key, p, sizeof key); // eight bytes at once, the name's kept
                if (bytes < 8) key &= (std::uint64_t{1} << (bytes * 8)) - 1;
            } else {
                for (qsizetype k = 0; k < n; ++k)
                    key |= std::uint64_t{p[k]} << (k * 8 * static_cast<qsizetype>(sizeof(Char)));
            }
            h = (key ^ static_cast<std::uint64_t>(n)) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        } else {
            h = 14695981039346656037ull; // FNV-1a
            for (qsizetype k = 0; k < n; ++k)
                h = (h ^ p[k]) * 1099511628211ull;
        }
        if (FCount * 2 >= FEntries.size()) Grow();
        const std::size_t mask = FEntries.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        for (int probe = 0; probe < MaxProbes; ++probe, i = (i + 1) & mask) {
            TEntry& e = FEntries[i];
            if (!e.Name) {
                e.Hash = h;
                e.Key = key;
                e.Size = n;
                e.Name = Keep(AName);
                ++FCount;
                return e.Name;
            }
            if (e.Hash != h || e.Size != n) continue;
            if (isShort ? e.Key == key : Same(*e.Name, p)) return e.Name;
        }
        return Keep(AName);
    }

private:
    static constexpr int MaxProbes = 16;
    // Whether the characters of AName are those at AChars (short: compared here).
    template <class Char> static bool Same(const QString& AName, const Char* AChars) {
        const QChar* name = AName.constData();
        for (qsizetype k = 0; k < AName.size(); ++k)
            if (name[k].unicode() != AChars[k]) return false;
        return true;
    }
    template <class Char> const QString* Keep(TSpan<Char> AName) {
        return &FNames.emplace_back(ToString(AName));
    }
    struct TEntry {
        std::uint64_t Hash = 0;
        std::uint64_t Key = 0; // of a short name
        qsizetype Size = 0;    // of the name, in characters
        const QString* Name = nullptr;
    };
    void Grow() {
        std::vector<TEntry> old = std::exchange(
            FEntries, std::vector<TEntry>(std::max<std::size_t>(64, FEntries.size() * 2)));
        FCount = 0;
        const std::size_t mask = FEntries.size() - 1;
        for (TEntry& e : old) {
            if (!e.Name) continue;
            for (std::size_t i = static_cast<std::size_t>(e.Hash) & mask;; i = (i + 1) & mask)
                if (!FEntries[i].Name) {
                    FEntries[i] = e;
                    ++FCount;
                    break;
                }
        }
    }
    std::deque<QString>& FNames;
    std::vector<TEntry> FEntries;
    std::size_t FCount = 0;
};

char16_t AsciiLower(char16_t u) {
    return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u;
}

// Equal without regard to case; the first character rejects most pairs cheaply.
bool SameNameView(QAnyStringView A, QAnyStringView B) {
    if (A.size() != B.size()) return false;
    if (A.isEmpty()) return true;
    const char16_t a = A.front().unicode();
    const char16_t b = B.front().unicode();
    if (a < 128 && b < 128 && AsciiLower(a) != AsciiLower(b)) return false;
    return QAnyStringView::compare(A, B, Qt::CaseInsensitive) == 0;
}

} // namespace

QString XMLEscape(const QString& AText) {
    QString out;
    AppendEscaped(out, AText);
    return out;
}

QString XMLUnescape(const QString& AText) {
    return Unescape(AText);
}

// ---------------------------------------------------------------------------------------------
// Writer

// Where written text goes. The buffer sink writes the whole text (CR LF after every line)
// through a raw pointer into one UTF-16 buffer that grows by doubling; the lines sink keeps one
// entry per line.
template <class Store> class TBufferSink {
public:
    // AStore receives the text after its first AOffset bytes (the byte-order mark of a byte
    // array); Finish() cuts it to the written length.
    TBufferSink(Store& AStore, qsizetype AOffset, qsizetype ACapacity)
        : FStore(AStore), FOffset(AOffset) {
        Grow(ACapacity);
    }
    void Put(QStringView AText) { PutText(AText.utf16(), AText.size()); }
    template <class Char> void PutText(const Char* AText, qsizetype ACount) {
        if (ACount == 0) return; // an empty view may have no data at all
        Reserve(ACount);
        if constexpr (sizeof(Char) == sizeof(char16_t))
            std::memcpy(FPos, AText, static_cast<std::size_t>(ACount) * sizeof(char16_t));
        else
            std::copy(AText, AText + ACount, FPos);
        FPos += ACount;
    }
    template <std::size_t N> void Put(const char (&ALatin1)[N]) {
        Reserve(N - 1);
        for (std::size_t i = 0; i + 1 < N; ++i)
            *FPos++ = static_cast<char16_t>(ALatin1[i]);
    }
    void Put(char16_t AChar) {
        Reserve(1);
        *FPos++ = AChar;
    }
    void PutEscaped(QStringView AText) { PutEscapedText(AText.utf16(), AText.size()); }
    template <class Char> void PutEscapedText(const Char* AText, qsizetype ACount) {
        const Char* p = AText;
        const Char* const end = p + ACount;
        const Char* plain = p;
        // Runs without special characters are copied whole. All five are below 64: one bit
        // each of a word.
        constexpr std::uint64_t special = (std::uint64_t{1} << '&') | (std::uint64_t{1} << '"') |
                                          (std::uint64_t{1} << '\'') | (std::uint64_t{1} << '<') |
                                          (std::uint64_t{1} << '>');
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c >= 64 || ((special >> c) & 1) == 0) continue;
            PutText(plain, p - plain);
            switch (c) {
            case u'&':
                Put("&amp;");
                break;
            case u'"':
                Put("&quot;");
                break;
            case u'\'':
                Put("&apos;");
                break;
            case u'<':
                Put("&lt;");
                break;
            default:
                Put("&gt;");
            }
            plain = p + 1;
        }
        PutText(plain, end - plain);
    }
    void EndLine() {
        Reserve(2);
        *FPos++ = u'\r';
        *FPos++ = u'\n';
    }
    void Finish() { FStore.resize(Units(FPos - FBegin)); }

private:
    // Size of the store in its own units (QChar or byte) for AChars characters of text.
    qsizetype Units(qsizetype AChars) const {
        constexpr auto unit = static_cast<qsizetype>(sizeof(typename Store::value_type));
        return (FOffset + AChars * static_cast<qsizetype>(sizeof(char16_t))) / unit;
    }
    void Reserve(qsizetype AChars) {
        if (FEnd - FPos < AChars) Grow(AChars);
    }
    void Grow(qsizetype AChars) {
        const qsizetype used = FBegin ? FPos - FBegin : 0;
        const qsizetype capacity = std::max<qsizetype>((FEnd - FBegin) * 2, used + AChars);
        FStore.resize(Units(capacity));
        FBegin = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(FStore.data()) + FOffset);
        FPos = FBegin + used;
        FEnd = FBegin + capacity;
    }

    Store& FStore;
    qsizetype FOffset;
    char16_t* FBegin = nullptr;
    char16_t* FPos = nullptr;
    char16_t* FEnd = nullptr;
};

class TLinesSink {
public:
    explicit TLinesSink(QStringList& ALines) : FLines(ALines) {}
    void Put(QStringView AText) { FLine += AText; }
    void Put(char16_t AChar) { FLine += QChar(AChar); }
    void PutEscaped(QStringView AText) { AppendEscaped(FLine, AText); }
    template <class Char> void PutText(const Char* AText, qsizetype ACount) {
        if constexpr (sizeof(Char) == sizeof(char16_t))
            Put(QStringView(AText, ACount));
        else
            FLine += QLatin1StringView(reinterpret_cast<const char*>(AText), ACount);
    }
    template <class Char> void PutEscapedText(const Char* AText, qsizetype ACount) {
        if constexpr (sizeof(Char) == sizeof(char16_t))
            PutEscaped(QStringView(AText, ACount));
        else
            PutEscaped(QLatin1StringView(reinterpret_cast<const char*>(AText), ACount).toString());
    }
    void EndLine() {
        FLines.append(FLine);
        FLine.clear();
    }

private:
    QStringList& FLines;
    QString FLine;
};

class TXMLWriter {
public:
    // An attribute's name or value: UTF-16, or 8-bit as read from 8-bit text.
    template <class Sink> static void PutView(Sink& ASink, QAnyStringView AText, bool AEscaped) {
        const void* data = nullptr;
        int width = 0; // bytes a character; 0 for UTF-8, which the reader makes none of
        AText.visit([&](auto AView) {
            using View = decltype(AView);
            data = AView.data();
            width = std::is_same_v<View, QStringView>         ? 2
                    : std::is_same_v<View, QLatin1StringView> ? 1
                                                              : 0;
        });
        const qsizetype n = AText.size();
        if (width == 2) {
            const auto* text = static_cast<const char16_t*>(data);
            if (AEscaped)
                ASink.PutEscapedText(text, n);
            else
                ASink.PutText(text, n);
        } else if (width == 1) {
            const auto* text = static_cast<const unsigned char*>(data);
            if (AEscaped)
                ASink.PutEscapedText(text, n);
            else
                ASink.PutText(text, n);
        } else {
            const QString text = AText.toString();
            if (AEscaped)
                ASink.PutEscaped(text);
            else
                ASink.Put(text);
        }
    }

    template <class Sink> static void Write(const TXMLNode& ANode, Sink& ASink, int ADepth) {
        if (ADepth > XMLMaxDepth) throw Exception(QStringLiteral("XML nesting too deep"));
        ASink.Put(u'<');
        ASink.Put(ANode.Name());
        for (const auto& attribute : ANode.FAttributes) {
            ASink.Put(u' ');
            PutView(ASink, attribute.GetName(), false);
            ASink.Put(u'=');
            ASink.Put(u'"');
            PutView(ASink, attribute.GetValue(), true);
            ASink.Put(u'"');
        }
        const bool open = !ANode.FNodeValue.isEmpty() || !ANode.FChildNodes.empty();
        if (!open) ASink.Put(u'/');
        ASink.Put(u'>');
        ASink.EndLine();
        if (!ANode.FNodeValue.isEmpty()) {
            // A value with line breaks is written as several lines. Every break starts a
            // line, one at the very end too, so the value reads back whole.
            const QStringView value(ANode.FNodeValue);
            qsizetype start = 0;
            for (qsizetype i = 0; i <= value.size(); ++i) {
                const bool end = i == value.size();
                if (!end && value[i] != QLatin1Char('\n') && value[i] != QLatin1Char('\r'))
                    continue;
                ASink.PutEscaped(value.sliced(start, i - start));
                ASink.EndLine();
                if (!end && value[i] == QLatin1Char('\r') && i + 1 < value.size() &&
                    value[i + 1] == QLatin1Char('\n'))
                    ++i;
                start = i + 1;
            }
        }
        for (const auto& child : ANode.FChildNodes)
            Write(*child, ASink, ADepth + 1);
        if (open) {
            ASink.Put(u'<');
            ASink.Put(u'/');
            ASink.Put(ANode.Name());
            ASink.Put(u'>');
            ASink.EndLine();
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Parser

// The lines of a text, one at a time: they end at CR LF, LF or CR, and a break at the very
// end opens no further line.
template <class Char> class TLineReader {
public:
    explicit TLineReader(TSpan<Char> AText) : FText(AText), FPos(AText.Begin) { Load(); }
    bool AtEnd() const { return FAtEnd; }
    const Char* TextEnd() const { return FText.End; }
    TSpan<Char> Line() const { return FLine; }
    // The line without blanks and control characters at either end.
    TSpan<Char> Trimmed() const { return FTrimmed; }
    void Next() {
        FPos = FNextPos;
        Load();
    }

private:
    void Load() {
        const Char* const end = FText.End;
        if (FPos == end) {
            FAtEnd = true;
            FLine = {};
            FTrimmed = {};
            return;
        }
        const Char* p = FPos;
#ifdef __SSE2__
        p = SkipUnmarked<Char, BreakMarks<Char>>(p, end);
#endif
        while (p != end && *p != u'\n' && *p != u'\r')
            ++p;
        FLine = {FPos, p};
        FTrimmed = Trim(FLine);
        if (p != end && *p == u'\r' && p + 1 != end && p[1] == u'\n') ++p;
        FNextPos = p != end ? p + 1 : end;
    }

    TSpan<Char> FText;
    TSpan<Char> FLine;
    TSpan<Char> FTrimmed;
    const Char* FPos;
    const Char* FNextPos = nullptr;
    bool FAtEnd = false;
};

// Reads 8-bit text (unsigned char) where it is, or UTF-16 (char16_t).
template <class Char> class TXMLParser {
public:
    TXMLParser(TLineReader<Char>& AReader, TXMLDocumentStore& AStore)
        : FReader(AReader), FStore(AStore), FNames(AStore.Names) {}

    void ParseRoot(TXMLNode& ANode) {
        if (FReader.AtEnd()) throw Exception(QStringLiteral("The XML text is empty"));
        Parse(ANode, 1);
    }

private:
    // Tabs and line breaks too: no name of a written document holds one.
    static constexpr std::array<bool, 256> Delimiters = [] {
        std::array<bool, 256> table{};
        for (char c : {'\0', '\t', '\n', '\r', ' ', '"', '/', '<', '=', '>'})
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    static bool IsDelimiter(Char AChar) {
        if constexpr (sizeof(Char) == 1)
            return Delimiters[AChar];
        else
            return AChar < Delimiters.size() && Delimiters[AChar];
    }
    // Names are mostly short: they are looked for one character at a time first.
    static constexpr qsizetype ShortText = 12;

    // The first delimiter from AP on, or AEnd. After the first few characters a block at a
    // time, read up to FReadable (the text after AEnd is read but not looked at); a character
    // low enough to be a delimiter (a digit, say) is looked at on its own.
    const Char* FindDelimiter(const Char* AP, const Char* AEnd) const {
        for (qsizetype k = 0; k < ShortText && AP != AEnd; ++k, ++AP)
            if (IsDelimiter(*AP)) return AP;
#ifdef __SSE2__
        constexpr unsigned width = sizeof(Char);
        for (; FReadable - AP >= BlockChars<Char>; AP += BlockChars<Char>) {
            for (unsigned marks = LowMarks(AP); marks != 0;) {
                const unsigned bit = static_cast<unsigned>(std::countr_zero(marks));
                const Char* const at = AP + bit / width;
                if (at >= AEnd) return AEnd;
                if (IsDelimiter(*at)) return at;
                marks &= ~(((1u << width) - 1) << bit); // the character's bits
            }
            if (AEnd - AP <= BlockChars<Char>) return AEnd;
        }
#endif
        while (AP != AEnd && !IsDelimiter(*AP))
            ++AP;
        return AP;
    }

    // The double quote that closes a value from AP on, or AEnd; notes an ampersand on the way.
    // A block at a time, read up to FReadable as above.
    const Char* FindClosingQuote(const Char* AP, const Char* AEnd, bool& AEntities) const {
#ifdef __SSE2__
        while (FReadable - AP >= BlockChars<Char>) {
            const unsigned marks = QuoteMarks(AP);
            if (marks == 0) {
                if (AEnd - AP <= BlockChars<Char>) return AEnd;
                AP += BlockChars<Char>;
                continue;
            }
            const Char* const at = AP + std::countr_zero(marks) / static_cast<int>(sizeof(Char));
            if (at >= AEnd) return AEnd;
            if (*at == u'"') return at;
            AEntities = true; // the other mark
            AP = at + 1;
        }
#endif
        for (; AP != AEnd; ++AP) {
            const Char c = *AP;
            if (c > u'&') continue; // the two that matter are '"' and '&'
            if (c == u'"') break;
            AEntities = AEntities || c == u'&';
        }
        return AP;
    }

    // Skips delimiters (a double quote ends the skipping and is consumed); the token runs to
    // the next delimiter, which is consumed. Next is where the next token is looked for.
    struct TToken {
        TSpan<Char> Text;
        const Char* Next;
    };
    TToken NextToken(const Char* AP, const Char* AEnd) const {
        while (AP != AEnd && IsDelimiter(*AP)) {
            if (*AP++ == u'"') break;
        }
        const Char* const start = AP;
        AP = FindDelimiter(AP, AEnd);
        return {{start, AP}, AP != AEnd ? AP + 1 : AEnd};
    }

    // Whether the (trimmed) line is exactly "</" + AName + ">".
    static bool IsClosingTag(TSpan<Char> ALine, TSpan<Char> AName) {
        return ALine.size() == AName.size() + 3 && ALine[0] == u'<' && ALine[1] == u'/' &&
               ALine.back() == u'>' && std::equal(AName.Begin, AName.End, ALine.Begin + 2);
    }

    // A kept copy of a text the reader made.
    TSpan<Char> Keep(TSpan<Char> AText) {
        Char* chars = NewChars(static_cast<std::size_t>(AText.size()));
        if (!AText.empty())
            std::memcpy(chars, AText.Begin, static_cast<std::size_t>(AText.size()) * sizeof(Char));
        return {chars, chars + AText.size()};
    }
    Char* NewChars(std::size_t ACount) {
        if constexpr (sizeof(Char) == 2)
            return FStore.NewChars(ACount);
        else
            return reinterpret_cast<Char*>(FStore.NewChars((ACount + 1) / 2));
    }

    [[noreturn, gnu::noinline]] static void InvalidTags() {
        throw Exception(QStringLiteral("Invalid tags"));
    }

    // A tag whose line ends inside an attribute value, joined with the lines after it and kept
    // with the text (the attributes refer to it). Its trailing blanks belong to the value.
    [[gnu::noinline]] TSpan<Char> JoinedTag(TSpan<Char> ARaw) {
        std::vector<Char>& joined = FJoined;
        joined.assign(LeftTrim(ARaw).Begin, ARaw.End);
        while ((joined.empty() || joined.back() != u'>') && !FReader.AtEnd()) {
            joined.push_back(u'\r');
            joined.push_back(u'\n');
            joined.insert(joined.end(), FReader.Line().Begin, FReader.Line().End);
            FReader.Next();
        }
        if (joined.empty() || joined.back() != u'>') InvalidTags();
        return Keep({joined.data(), joined.data() + joined.size()});
    }

    // The value of ANode: the lines from here up to the next tag. Every line after the first
    // one starts with a break, so empty first lines stay too.
    [[gnu::noinline]] void ReadValue(TXMLNode& ANode) {
        FValueLines.clear();
        qsizetype length = 0;
        while (!FReader.AtEnd()) {
            const TSpan<Char> line = FReader.Line();
            if (FReader.Trimmed().startsWith(u'<')) break;
            length += (FValueLines.empty() ? 0 : 2) + line.size();
            FValueLines.push_back(line);
            FReader.Next();
        }
        if (length > 0) {
            // Joined in one string of the final length, entities replaced in place.
            QString value(length, Qt::Uninitialized);
            auto* begin = reinterpret_cast<char16_t*>(value.data());
            char16_t* o = begin;
            bool entities = false;
            for (std::size_t k = 0; k < FValueLines.size(); ++k) {
                if (k > 0) {
                    *o++ = u'\r';
                    *o++ = u'\n';
                }
                const TSpan<Char> line = FValueLines[k];
                o = std::copy(line.Begin, line.End, o);
                entities = entities || Find(line.Begin, line.End, u'&') != line.End;
            }
            if (entities) value.truncate(UnescapeTo<char16_t>({begin, o}, begin) - begin);
            ANode.FNodeValue = std::move(value);
        }
    }

    void Parse(TXMLNode& ANode, int ADepth) {
        if (ADepth > XMLMaxDepth) throw Exception(QStringLiteral("XML nesting too deep"));

        // The tag, joined again when an attribute value spread it over several lines.
        const TSpan<Char> raw = FReader.Line();
        const TSpan<Char> first = FReader.Trimmed();
        FReader.Next();
        if (!first.startsWith(u'<')) InvalidTags();
        const TSpan<Char> tag = first.endsWith(u'>') ? first : JoinedTag(raw);
        // Blocks of a tag in the text may be read on into the text after it.
        FReadable = tag.Begin == first.Begin ? FReader.TextEnd() : tag.End;

        const Char* const pos = tag.Begin;
        const Char* const end = tag.End;
        const auto [name, attributes] = NextToken(pos, end);
        if (name.empty()) InvalidTags();
        ANode.FSharedName = FNames.Intern(name, FReadable);
        if (const std::size_t count = ParseAttributes(attributes, end))
            ANode.FAttributes.Borrow(FStore.EndRun(count), count);

        // The value: the lines up to the next tag.
        if (!FReader.AtEnd() && !FReader.Trimmed().startsWith(u'<')) ReadValue(ANode);

        if (tag.size() >= 2 && tag[tag.size() - 2] == u'/' && tag.back() == u'>') return;

        // Children up to the closing tag, which must be there: a document that ends early
        // was cut off.
        // One list per depth, reused; a deque keeps the outer frames' references valid.
        while (FChildren.size() < static_cast<std::size_t>(ADepth))
            FChildren.emplace_back();
        auto& children = FChildren[static_cast<std::size_t>(ADepth - 1)];
        children.clear();
        while (!FReader.AtEnd() && !IsClosingTag(FReader.Trimmed(), name)) {
            IntfPtr<TXMLNode> child = TIaAObject::Create<TXMLNode>();
            Parse(*child, ADepth + 1);
            children.push_back(std::move(child));
        }
        ANode.FChildNodes.reserve(children.size());
        for (auto& child : children) {
            child->FParent = &ANode;
            ANode.FChildNodes.push_back(std::move(child));
        }
        children.clear();
        if (FReader.AtEnd())
            throw Exception(QStringLiteral("Missing closing tag </%1>: the XML text ends early")
                                .arg(ANode.Name()));
        FReader.Next();
    }

    // The attributes after the name, as a run of slots in the store; answers their number.
    std::size_t ParseAttributes(const Char* AP, const Char* const AEnd) {
        FSeenCount = 0;
        // A bit for each length and first letter seen: a name whose bit is not set yet has
        // no namesake before it. A first character beyond ASCII may fold to a letter: all set.
        std::uint64_t marks = 0;
        for (std::size_t count = 0;; ++count) {
            const auto [name, next] = NextToken(AP, AEnd);
            AP = next;
            if (name.empty()) return count;
            // The value runs between the next two double quotes (to the end without them).
            TSpan<Char> value;
            bool entities = false;
            const Char* open = Find(AP, AEnd, u'"');
            if (open == AEnd) {
                AP = AEnd;
            } else {
                const Char* const close = FindClosingQuote(open + 1, AEnd, entities);
                value = {open + 1, close};
                AP = close != AEnd ? close + 1 : AEnd;
            }
            std::uint64_t mark = ~std::uint64_t{0};
            if (const char16_t first = name[0]; first < 128)
                mark = std::uint64_t{1}
                       << ((static_cast<std::size_t>(name.size()) * 5 + AsciiLower(first)) & 63);
            const bool namesake = (marks & mark) != 0;
            marks |= mark;
            if (namesake || count >= ManyAttributes) CheckNotRepeated(name, count);
            if (entities) value = Unescaped(value);
            FStore.AddRunSlot(count, AnyView(name), AnyView(value));
        }
    }

    // Refuses AName when one of the ACount attributes before it in the tag has the same name,
    // without regard to case. A tag with many attributes has their folded names in a set.
    static constexpr std::size_t ManyAttributes = 16;
    [[gnu::noinline]] void CheckNotRepeated(TSpan<Char> AName, std::size_t ACount) {
        const TXMLAttributeSlot* const list = FStore.Run();
        bool repeated = false;
        if (ACount < ManyAttributes) {
            for (std::size_t k = 0; k < ACount && !repeated; ++k)
                repeated = SameNameView(list[k].Name, AnyView(AName));
        } else {
            if (FSeenCount == 0) {
                FSeen.clear();
                for (std::size_t k = 0; k < ACount; ++k)
                    FSeen.insert(list[k].Name.toString().toCaseFolded());
                FSeenCount = ACount;
            }
            const QString folded = ToString(AName).toCaseFolded();
            repeated = FSeen.contains(folded);
            FSeen.insert(folded);
            ++FSeenCount;
        }
        if (repeated) throw Exception(QStringLiteral("Name already in use: ") + ToString(AName));
    }

    // A value with its entities replaced, kept in the store.
    [[gnu::noinline]] TSpan<Char> Unescaped(TSpan<Char> AValue) {
        Char* chars = NewChars(static_cast<std::size_t>(AValue.size()));
        return {chars, UnescapeTo(AValue, chars)};
    }

    TLineReader<Char>& FReader;
    const Char* FReadable = nullptr;      // how far the text of the tag being read may be read
    TXMLDocumentStore& FStore;            // the text being read, still being added to
    std::vector<TSpan<Char>> FValueLines; // the value being read
    std::vector<Char> FJoined;            // a tag over several lines, being joined
    QSet<QString> FSeen;                  // the attribute names of a tag with many
    std::size_t FSeenCount = 0;           // how many of them are in FSeen
    std::deque<std::vector<IntfPtr<TXMLNode>>> FChildren; // per depth
    TNameTable FNames;
};

namespace {

// The root of AText, whose nodes are made in AStore; skips a leading declaration when asked.
template <class Char>
IntfPtr<TXMLNode> ParseText(TSpan<Char> AText, TXMLDocumentStore& AStore, bool ADeclaration) {
    TLineReader<Char> reader(AText);
    if (ADeclaration && !reader.AtEnd()) {
        static constexpr std::string_view Declaration = "<?xml"; // without regard to case
        const TSpan<Char> line = reader.Line();
        if (line.size() >= static_cast<qsizetype>(Declaration.size()) &&
            std::equal(Declaration.begin(), Declaration.end(), line.Begin,
                       [](char AWanted, Char AChar) { return AsciiLower(AChar) == AWanted; }))
            reader.Next();
    }
    IntfPtr<TXMLNode> parsed;
    const TXMLMakeNodesInStore inStore(AStore);
    parsed = TIaAObject::Create<TXMLNode>();
    TXMLParser<Char>(reader, AStore).ParseRoot(*parsed);
    return parsed;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TXMLNode: text form, streams, files and the clipboard

QString TXMLNode::SaveToText() {
    QString text;
    TBufferSink<QString> sink(text, 0, 4096);
    sink.Put(Declaration);
    sink.EndLine();
    TXMLWriter::Write(*this, sink, 1);
    sink.Finish();
    return text;
}

void TXMLNode::SaveToStrings(QStringList& ALines) {
    TLinesSink sink(ALines);
    TXMLWriter::Write(*this, sink, 1);
}

void TXMLNode::LoadFromText(QStringView AText) {
    TXMLDocumentStoreRef store(new TXMLDocumentStore);
    store->Text = AText.toString();
    LoadFromStore(store, true);
}

void TXMLNode::LoadFromStrings(const QStringList& ALines) {
    TXMLDocumentStoreRef store(new TXMLDocumentStore);
    store->Text = ALines.join(LineBreak);
    LoadFromStore(store, false);
}

void TXMLNode::LoadFromStore(const TXMLDocumentStoreRef& AStore, bool ADeclaration) {
    // The read nodes live in the store, and their attributes refer to its text: it is kept
    // as long as any of them.
    IntfPtr<TXMLNode> parsed;
    if (!AStore->Latin1.isNull()) {
        const auto* text = reinterpret_cast<const unsigned char*>(AStore->Latin1.constData());
        parsed =
            ParseText<unsigned char>({text, text + AStore->Latin1.size()}, *AStore, ADeclaration);
    } else {
        const QStringView text = AStore->View();
        parsed =
            ParseText<char16_t>({text.utf16(), text.utf16() + text.size()}, *AStore, ADeclaration);
    }
    // Nothing of this node changes before the whole text has been read.
    for (const auto& attribute : parsed->FAttributes)
        if (Attribute(attribute.GetName().toString()))
            throw Exception(QStringLiteral("Name already in use: ") +
                            attribute.GetName().toString());
    TakeOver(*parsed);
}

QByteArray TXMLNode::SaveToBytes() {
    // Written in this machine's order straight after the mark, then turned little-endian.
    QByteArray bytes;
    TBufferSink<QByteArray> sink(bytes, 2, 4096);
    sink.Put(Declaration);
    sink.EndLine();
    TXMLWriter::Write(*this, sink, 1);
    sink.Finish();
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        char* text = bytes.data() + 2;
        const qsizetype chars = (bytes.size() - 2) / 2;
        qToLittleEndian<char16_t>(text, chars, text);
    }
    return bytes;
}

QString TXMLNode::DecodeText(const QByteArray& ABytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(ABytes.constData());
    const qsizetype n = ABytes.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const qsizetype chars = (n - 2) / 2; // an odd last byte belongs to no character
        QString text(chars, Qt::Uninitialized);
        auto* out = reinterpret_cast<char16_t*>(text.data());
        if (b[0] == 0xFF && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            std::memcpy(out, b + 2, static_cast<std::size_t>(chars) * sizeof(char16_t));
        else if (b[0] == 0xFF)
            qFromLittleEndian<char16_t>(b + 2, chars, out);
        else
            qFromBigEndian<char16_t>(b + 2, chars, out);
        return text;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return QString::fromUtf8(ABytes.constData() + 3, n - 3);
    // No mark: UTF-8 when the bytes are valid UTF-8, else Latin-1.
    if (IsAscii(b, n)) return QString::fromLatin1(ABytes);
    return Utf8OrLatin1(ABytes);
}

void TXMLNode::LoadFromBytes(const QByteArray& ABytes) {
    if (ABytes.size() > XMLMaxTextBytes)
        throw Exception(QStringLiteral("The XML text is too large"));
    TXMLDocumentStoreRef store(new TXMLDocumentStore);
    QByteArray bytes = ABytes; // shares the caller's bytes, or copies raw data
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && bytes.data_ptr().isMutable() &&
        bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE &&
        (reinterpret_cast<quintptr>(b + 2) % alignof(char16_t)) == 0) {
        // The stored form is this machine's own: the text is read in place, and the bytes
        // are kept (shared, never copied) with the nodes.
        store->Bytes = std::move(bytes);
    } else if (!HasByteOrderMark(b, bytes.size())) {
        if (IsAscii(b, bytes.size())) {
            // ASCII reads the same as 8-bit text or as UTF-8: read where it is, too.
            if (!bytes.data_ptr().isMutable()) bytes = QByteArray(bytes.constData(), bytes.size());
            store->Latin1 = std::move(bytes);
        } else {
            store->Text = Utf8OrLatin1(ABytes);
        }
    } else {
        store->Text = DecodeText(ABytes);
    }
    LoadFromStore(store, true);
}

void TXMLNode::SaveToStream(QIODevice& AStream) {
    const QByteArray bytes = SaveToBytes();
    if (AStream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write the XML text: %1").arg(AStream.errorString()));
}

void TXMLNode::LoadFromStream(QIODevice& AStream) {
    QByteArray bytes;
    if (!AStream.isSequential()) {
        if (AStream.size() - AStream.pos() > XMLMaxTextBytes)
            throw Exception(QStringLiteral("The XML text is too large"));
        bytes = AStream.readAll();
    } else {
        for (;;) {
            const QByteArray chunk = AStream.read(64 * 1024);
            if (chunk.isEmpty()) break;
            if (bytes.size() + chunk.size() > XMLMaxTextBytes)
                throw Exception(QStringLiteral("The XML text is too large"));
            bytes += chunk;
        }
    }
    LoadFromBytes(bytes);
}

void TXMLNode::SaveToFile(const QString& AFileName) {
    SaveStreamToFile(SaveToBytes(), AFileName);
}

void TXMLNode::LoadFromFile(const QString& AFileName) {
    QByteArray bytes;
    LoadStreamFromFile(bytes, AFileName);
    LoadFromBytes(bytes);
}

void TXMLNode::SaveStreamToFile(const QByteArray& AStream, const QString& AFileName) {
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(
            QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, file.errorString()));
    if (file.write(AStream) != AStream.size() || !file.commit())
        throw Exception(
            QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, file.errorString()));
}

void TXMLNode::LoadStreamFromFile(QByteArray& AStream, const QString& AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\": %2").arg(AFileName, file.errorString()));
    if (file.size() > XMLMaxTextBytes)
        throw Exception(QStringLiteral("File \"%1\" is too large").arg(AFileName));
    AStream = file.readAll();
}

void TXMLNode::SaveToClipboard(TClipboardFormat AClipboardFormat) {
    TClipboard* clipboard = Clipboard();
    if (!clipboard) throw EClipboardException(QStringLiteral("The clipboard is not available"));
    QByteArray bytes = SaveToBytes();
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    clipboard->Open();
    try {
        clipboard->Assign(AClipboardFormat, stream, INT_MAX);
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}

void TXMLNode::LoadFromClipboard(TClipboardFormat AClipboardFormat) {
    TClipboard* clipboard = Clipboard();
    if (!clipboard || !clipboard->HasFormat(AClipboardFormat)) return;
    LoadFromBytes(clipboard->ToBytes(AClipboardFormat));
}

} // namespace korvel
