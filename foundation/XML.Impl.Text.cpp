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
#include <bit>
#include <climits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>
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

// Where AChar first occurs in AText from AFrom on, or -1.
qsizetype IndexOf(QStringView AText, char16_t AChar, qsizetype AFrom = 0) {
    const char16_t* p = AText.utf16();
    for (qsizetype i = AFrom; i < AText.size(); ++i)
        if (p[i] == AChar) return i;
    return -1;
}

// One pass over the text gives what replacing &quot; &apos; &lt; &gt; and, last, &amp; one
// after the other gives: no replacement can form an entity that a later one would catch.
// AOut has room for the whole text and may be where the text is; answers the end written.
char16_t* UnescapeTo(QStringView AText, char16_t* AOut) {
    static constexpr struct {
        std::u16string_view Entity;
        char16_t Char;
    } Entities[] = {
        {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}};
    const char16_t* in = AText.utf16();
    const qsizetype n = AText.size();
    qsizetype i = IndexOf(AText, u'&');
    if (i < 0) i = n;
    if (AOut != in && i > 0) std::memmove(AOut, in, static_cast<std::size_t>(i) * sizeof(char16_t));
    char16_t* o = AOut + i;
    while (i < n) {
        if (in[i] == u'&') {
            const std::u16string_view rest(in + i, static_cast<std::size_t>(n - i));
            bool replaced = false;
            for (const auto& e : Entities)
                if (rest.starts_with(e.Entity)) {
                    *o++ = e.Char;
                    i += static_cast<qsizetype>(e.Entity.size());
                    replaced = true;
                    break;
                }
            if (replaced) continue;
        }
        *o++ = in[i++];
    }
    return o;
}

QString Unescape(QStringView AText) {
    if (IndexOf(AText, u'&') < 0) return AText.toString();
    QString out(AText.size(), Qt::Uninitialized); // never longer than the text
    auto* begin = reinterpret_cast<char16_t*>(out.data());
    out.truncate(UnescapeTo(AText, begin) - begin);
    return out;
}

// Control characters and spaces off both ends.
QStringView Trim(QStringView AText) {
    qsizetype b = 0;
    qsizetype e = AText.size();
    while (b < e && AText[b].unicode() <= u' ')
        ++b;
    while (e > b && AText[e - 1].unicode() <= u' ')
        --e;
    return AText.sliced(b, e - b);
}

QStringView LeftTrim(QStringView AText) {
    qsizetype b = 0;
    while (b < AText.size() && AText[b].unicode() <= u' ')
        ++b;
    return AText.sliced(b);
}

#ifdef __SSE2__
// The marks of eight characters, two bits a character as movemask gives them.
unsigned BreakMarks(const char16_t* AP) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AP));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi16(c, _mm_set1_epi16(u'\n')), _mm_cmpeq_epi16(c, _mm_set1_epi16(u'\r')))));
}

// The characters that may be a delimiter of a tag: every delimiter is at most '>'.
unsigned LowMarks(const char16_t* AP) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AP));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_subs_epu16(c, _mm_set1_epi16(u'>')), _mm_setzero_si128())));
}

// A double quote or an ampersand.
unsigned QuoteMarks(const char16_t* AP) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AP));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi16(c, _mm_set1_epi16(u'"')), _mm_cmpeq_epi16(c, _mm_set1_epi16(u'&')))));
}

// Moves over blocks of eight characters with no mark to the first marked character; stops
// before the last eight at the latest, from where the caller goes on one at a time.
template <unsigned (*Marks)(const char16_t*)>
const char16_t* SkipUnmarked(const char16_t* AP, const char16_t* AEnd) {
    for (; AEnd - AP >= 8; AP += 8)
        if (const unsigned marks = Marks(AP)) return AP + std::countr_zero(marks) / 2;
    return AP;
}
#endif

// Whether no byte has its top bit set, 64 bytes a step.
bool IsAscii(const unsigned char* ABytes, qsizetype ACount) {
    qsizetype i = 0;
    for (; i + 64 <= ACount; i += 64) {
        std::uint64_t any = 0;
        for (int k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, ABytes + i + k, sizeof word);
            any |= word;
        }
        if (any & 0x8080808080808080ull) return false;
    }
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
    const QString* Intern(QStringView AName) {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a: names are short
        const char16_t* p = AName.utf16();
        for (qsizetype k = 0; k < AName.size(); ++k)
            h = (h ^ p[k]) * 1099511628211ull;
        if (FCount * 2 >= FEntries.size()) Grow();
        const std::size_t mask = FEntries.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        for (int probe = 0; probe < MaxProbes; ++probe, i = (i + 1) & mask) {
            TEntry& e = FEntries[i];
            if (!e.Name) {
                e.Hash = h;
                e.Name = Keep(AName);
                ++FCount;
                return e.Name;
            }
            if (e.Hash == h && e.Name->size() == AName.size() && Same(*e.Name, p)) return e.Name;
        }
        return Keep(AName);
    }

private:
    static constexpr int MaxProbes = 16;
    // Whether the characters of AName are those at AChars (short: compared here).
    static bool Same(const QString& AName, const char16_t* AChars) {
        const QChar* name = AName.constData();
        for (qsizetype k = 0; k < AName.size(); ++k)
            if (name[k].unicode() != AChars[k]) return false;
        return true;
    }
    const QString* Keep(QStringView AName) { return &FNames.emplace_back(AName.toString()); }
    struct TEntry {
        std::uint64_t Hash = 0;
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

char16_t AsciiLower(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u;
}

// Equal without regard to case; the first character rejects most pairs cheaply.
bool SameNameView(QStringView A, QStringView B) {
    if (A.size() != B.size()) return false;
    if (A.isEmpty()) return true;
    if (A[0].unicode() < 128 && B[0].unicode() < 128 && AsciiLower(A[0]) != AsciiLower(B[0]))
        return false;
    return A.compare(B, Qt::CaseInsensitive) == 0;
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
    void Put(QStringView AText) {
        const qsizetype n = AText.size();
        if (n == 0) return; // an empty view may have no data at all
        Reserve(n);
        std::memcpy(FPos, AText.utf16(), static_cast<std::size_t>(n) * sizeof(char16_t));
        FPos += n;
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
    void PutEscaped(QStringView AText) {
        const char16_t* p = AText.utf16();
        const char16_t* const end = p + AText.size();
        const char16_t* plain = p;
        // Runs without special characters are copied whole.
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c > u'>' || (c != u'&' && c != u'"' && c != u'\'' && c != u'<' && c != u'>'))
                continue;
            Put(QStringView(plain, p - plain));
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
        Put(QStringView(plain, end - plain));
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
    template <class Sink> static void Write(const TXMLNode& ANode, Sink& ASink, int ADepth) {
        if (ADepth > XMLMaxDepth) throw Exception(QStringLiteral("XML nesting too deep"));
        ASink.Put(u'<');
        ASink.Put(ANode.Name());
        for (const auto& attribute : ANode.FAttributes) {
            ASink.Put(u' ');
            ASink.Put(attribute.GetName());
            ASink.Put(u'=');
            ASink.Put(u'"');
            ASink.PutEscaped(attribute.GetValue());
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
class TLineReader {
public:
    explicit TLineReader(QStringView AText) : FText(AText) { Load(); }
    bool AtEnd() const { return FAtEnd; }
    QStringView Line() const { return FLine; }
    // The line without blanks and control characters at either end.
    QStringView Trimmed() const { return FTrimmed; }
    void Next() {
        FPos = FNextPos;
        Load();
    }

private:
    void Load() {
        const qsizetype n = FText.size();
        if (FPos >= n) {
            FAtEnd = true;
            FLine = {};
            FTrimmed = {};
            return;
        }
        const char16_t* p = FText.utf16();
        qsizetype i = FPos;
#ifdef __SSE2__
        i = SkipUnmarked<BreakMarks>(p + i, p + n) - p;
#endif
        while (i < n && p[i] != u'\n' && p[i] != u'\r')
            ++i;
        FLine = FText.sliced(FPos, i - FPos);
        FTrimmed = Trim(FLine);
        if (i < n && p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
        FNextPos = i + 1;
    }

    QStringView FText;
    QStringView FLine;
    QStringView FTrimmed;
    qsizetype FPos = 0;
    qsizetype FNextPos = 0;
    bool FAtEnd = false;
};

class TXMLParser {
public:
    TXMLParser(TLineReader& AReader, TXMLTextStore& AStore)
        : FReader(AReader), FStore(AStore), FNames(AStore.Names) {}

    void ParseRoot(TXMLNode& ANode) {
        if (FReader.AtEnd()) throw Exception(QStringLiteral("The XML text is empty"));
        Parse(ANode, 1);
    }

private:
    // Tabs and line breaks too: no name of a written document holds one. All are below 64, so
    // one bit each of a word says whether a character is one.
    static constexpr std::uint64_t Delimiters = [] {
        std::uint64_t bits = 0;
        for (char c : {'\0', '\t', '\n', '\r', ' ', '"', '/', '<', '=', '>'})
            bits |= std::uint64_t{1} << c;
        return bits;
    }();
    static bool IsDelimiter(char16_t u) { return u < 64 && ((Delimiters >> u) & 1) != 0; }

    // The first delimiter from AP on, or AEnd. Eight characters at a time; one low enough to
    // be a delimiter (a digit, say) is looked at on its own.
    static const char16_t* FindDelimiter(const char16_t* AP, const char16_t* AEnd) {
#ifdef __SSE2__
        for (; AEnd - AP >= 8; AP += 8)
            for (unsigned marks = LowMarks(AP); marks != 0; marks &= marks - 1) {
                const int k = std::countr_zero(marks) / 2;
                marks &= marks - 1; // two bits a character
                if (IsDelimiter(AP[k])) return AP + k;
            }
#endif
        while (AP != AEnd && !IsDelimiter(*AP))
            ++AP;
        return AP;
    }

    // Skips delimiters (a double quote ends the skipping and is consumed); the token runs to
    // the next delimiter, which is consumed. AP moves on to where the next token is looked for.
    static QStringView NextToken(const char16_t*& AP, const char16_t* AEnd) {
        const char16_t* p = AP;
        while (p != AEnd && IsDelimiter(*p)) {
            if (*p++ == u'"') break;
        }
        const char16_t* const start = p;
        p = FindDelimiter(p, AEnd);
        const QStringView token(start, p - start);
        if (p != AEnd) ++p;
        AP = p;
        return token;
    }

    // Whether the (trimmed) line is exactly "</" + AName + ">".
    static bool IsClosingTag(QStringView ALine, const QString& AName) {
        return ALine.size() == AName.size() + 3 && ALine[0] == u'<' && ALine[1] == u'/' &&
               ALine.back() == u'>' && ALine.sliced(2, AName.size()) == AName;
    }

    void Parse(TXMLNode& ANode, int ADepth) {
        if (ADepth > XMLMaxDepth) throw Exception(QStringLiteral("XML nesting too deep"));

        // The tag, joined again when an attribute value spread it over several lines.
        const QStringView raw = FReader.Line();
        const QStringView first = FReader.Trimmed();
        FReader.Next();
        if (!first.startsWith(QLatin1Char('<'))) throw Exception(QStringLiteral("Invalid tags"));
        QStringView tag = first;
        QString joined;
        if (!first.endsWith(QLatin1Char('>'))) {
            // The line ends inside an attribute value: its trailing blanks belong to the value.
            joined = LeftTrim(raw).toString();
            while (!joined.endsWith(QLatin1Char('>')) && !FReader.AtEnd()) {
                joined += LineBreak;
                joined += FReader.Line();
                FReader.Next();
            }
            if (!joined.endsWith(QLatin1Char('>'))) throw Exception(QStringLiteral("Invalid tags"));
            // Kept with the text: the attributes refer to it.
            tag = FStore.Keep(joined);
        }

        const char16_t* pos = tag.utf16();
        const char16_t* const end = pos + tag.size();
        const QStringView name = NextToken(pos, end);
        if (name.isEmpty()) throw Exception(QStringLiteral("Invalid tags"));
        ANode.FSharedName = FNames.Intern(name);
        if (const std::size_t count = ParseAttributes(pos, end))
            ANode.FAttributes.Borrow(FStore.EndRun(count), count);

        // The value: the lines up to the next tag.
        // Every line after the first one starts with a break, so empty first lines stay too.
        FValueLines.clear();
        qsizetype length = 0;
        while (!FReader.AtEnd()) {
            const QStringView line = FReader.Line();
            if (FReader.Trimmed().startsWith(QLatin1Char('<'))) break;
            length += (FValueLines.empty() ? 0 : LineBreak.size()) + line.size();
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
                const QStringView line = FValueLines[k];
                if (!line.isEmpty())
                    std::memcpy(o, line.utf16(), static_cast<std::size_t>(line.size()) * 2);
                o += line.size();
                entities = entities || IndexOf(line, u'&') >= 0;
            }
            if (entities) value.truncate(UnescapeTo(QStringView(begin, length), begin) - begin);
            ANode.FNodeValue = std::move(value);
        }

        if (tag.size() >= 2 && tag[tag.size() - 2] == u'/' && tag.back() == u'>') return;

        // Children up to the closing tag, which must be there: a document that ends early
        // was cut off.
        // One list per depth, reused; a deque keeps the outer frames' references valid.
        while (FChildren.size() < static_cast<std::size_t>(ADepth))
            FChildren.emplace_back();
        auto& children = FChildren[static_cast<std::size_t>(ADepth - 1)];
        children.clear();
        while (!FReader.AtEnd() && !IsClosingTag(FReader.Trimmed(), ANode.Name())) {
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
    std::size_t ParseAttributes(const char16_t* AP, const char16_t* const AEnd) {
        QSet<QString> seen; // folded names, once a tag has many attributes
        // A bit for each length and first letter seen: a name whose bit is not set yet has
        // no namesake before it. A first character beyond ASCII may fold to a letter: all set.
        std::uint64_t marks = 0;
        for (std::size_t count = 0;; ++count) {
            const QStringView name = NextToken(AP, AEnd);
            if (name.isEmpty()) return count;
            // The value runs between the next two double quotes (to the end without them).
            QStringView value;
            bool entities = false;
            const char16_t* open = AP;
            while (open != AEnd && *open != u'"')
                ++open;
            if (open == AEnd) {
                AP = AEnd;
            } else {
                const char16_t* close = open + 1;
#ifdef __SSE2__
                close = SkipUnmarked<QuoteMarks>(close, AEnd);
#endif
                for (; close != AEnd; ++close) {
                    const char16_t c = *close;
                    if (c > u'&') continue; // the two that matter are '"' and '&'
                    if (c == u'"') break;
                    entities = entities || c == u'&';
                }
                value = QStringView(open + 1, close);
                AP = close != AEnd ? close + 1 : AEnd;
            }
            TXMLAttributeSlot& slot = FStore.RunSlot(count);
            const TXMLAttributeSlot* const list = &slot - count;
            bool duplicate = false;
            std::uint64_t mark = ~std::uint64_t{0};
            if (const char16_t first = name.front().unicode(); first < 128)
                mark = std::uint64_t{1}
                       << ((static_cast<std::size_t>(name.size()) * 5 + AsciiLower(QChar(first))) &
                           63);
            const bool namesake = (marks & mark) != 0;
            marks |= mark;
            if (count < 16) {
                for (std::size_t k = 0; namesake && k < count; ++k)
                    if (SameNameView(list[k].Name, name)) {
                        duplicate = true;
                        break;
                    }
            } else {
                if (seen.isEmpty())
                    for (std::size_t k = 0; k < count; ++k)
                        seen.insert(list[k].Name.toString().toCaseFolded());
                const QString folded = name.toString().toCaseFolded();
                duplicate = seen.contains(folded);
                seen.insert(folded);
            }
            if (duplicate)
                throw Exception(QStringLiteral("Name already in use: ") + name.toString());
            if (entities) {
                char16_t* chars = FStore.NewChars(static_cast<std::size_t>(value.size()));
                value = QStringView(chars, UnescapeTo(value, chars));
            }
            slot.Name = name;
            slot.Value = value;
        }
    }

    TLineReader& FReader;
    TXMLTextStore& FStore;                // the text being read, still being added to
    std::vector<QStringView> FValueLines; // the value being read
    std::deque<std::vector<IntfPtr<TXMLNode>>> FChildren; // per depth
    TNameTable FNames;
};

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
    TXMLText store(new TXMLTextStore);
    store->Text = AText.toString();
    LoadFromStore(store, true);
}

void TXMLNode::LoadFromStrings(const QStringList& ALines) {
    TXMLText store(new TXMLTextStore);
    store->Text = ALines.join(LineBreak);
    LoadFromStore(store, false);
}

void TXMLNode::LoadFromStore(const TXMLText& AStore, bool ADeclaration) {
    // The read nodes live in the store, and their attributes refer to its text: it is kept
    // as long as any of them.
    TLineReader reader(AStore->View());
    if (ADeclaration && !reader.AtEnd() &&
        reader.Line().startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive))
        reader.Next();
    IntfPtr<TXMLNode> parsed;
    {
        TXMLNodeArena arena(*AStore);
        parsed = TIaAObject::Create<TXMLNode>();
        TXMLParser(reader, *AStore).ParseRoot(*parsed);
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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(ABytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(ABytes);
}

void TXMLNode::LoadFromBytes(const QByteArray& ABytes) {
    if (ABytes.size() > XMLMaxTextBytes)
        throw Exception(QStringLiteral("The XML text is too large"));
    TXMLText store(new TXMLTextStore);
    QByteArray bytes = ABytes; // shares the caller's bytes, or copies raw data
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && bytes.data_ptr().isMutable() &&
        bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE &&
        (reinterpret_cast<quintptr>(b + 2) % alignof(char16_t)) == 0) {
        // The stored form is this machine's own: the text is read in place, and the bytes
        // are kept (shared, never copied) with the nodes.
        store->Bytes = std::move(bytes);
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
