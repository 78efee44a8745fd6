/*
 * Keeps an INI text in memory as a list of sections, each holding its lines as read. Section 0 has
 * no header and holds the lines before the first header. SetText parses bytes into that list and
 * Text joins it back, line by line. ReadString and WriteString find sections and keys by
 * case-insensitive name, and WriteString rewrites or inserts only the line it touches. The
 * constructor reads the file through SetText, and UpdateFile writes Text() through QSaveFile.
 */
#include "apps/korvelrgb/System.IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace korvel {

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// UTF-8 (a leading byte-order mark dropped); Latin-1 when the bytes are not UTF-8.
QString Decode(const QByteArray& bytes, bool& AWasUtf8) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    // A stateless decoder reports an error for any invalid sequence in this one call. Latin-1 maps
    // every byte, so the fallback cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    AWasUtf8 = !utf8.hasError();
    if (!AWasUtf8) text = QString::fromLatin1(b);
    // Marks repeated by editors that added one to a file that had one already.
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

TMemIniFile::TMemIniFile(QString AFileName) : FFileName(std::move(AFileName)) {
    const QFileInfo info(FFileName);
    if (!info.exists()) return;
    QFile f(FFileName);
    // A folder, a pipe or a device in its place is not read (a pipe could block forever).
    if (!info.isFile()) {
        FReadError = QStringLiteral("\"%1\" is not a file.").arg(FFileName);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        FReadError = QStringLiteral("Cannot read \"%1\": %2").arg(FFileName, f.errorString());
        return;
    }
    // One byte past the limit is requested to tell a file of exactly MaxFileSize bytes (1,048,576)
    // from a larger one. For example, a file of 1,048,577 bytes is truncated to its first
    // 1,048,576.
    const QByteArray bytes = f.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize) {
        FReadError = QStringLiteral("\"%1\" is larger than %2 bytes; only its beginning was read.")
                         .arg(FFileName)
                         .arg(MaxFileSize);
        SetText(bytes.left(MaxFileSize));
        return;
    }
    // After a partial read error, the bytes that were read are still parsed.
    if (f.error() != QFileDevice::NoError)
        FReadError = QStringLiteral("Cannot read \"%1\" whole: %2").arg(FFileName, f.errorString());
    SetText(bytes);
    bool utf8 = true;
    // The bytes are decoded a second time only to learn whether they were UTF-8; that text is
    // thrown away. A read error already recorded takes priority over the Latin-1 notice.
    Decode(bytes, utf8);
    if (!utf8 && FReadError.isEmpty())
        FReadError =
            QStringLiteral("\"%1\" is not UTF-8 text; it was read as Latin-1.").arg(FFileName);
}

void TMemIniFile::SetText(const QByteArray& AText) {
    FSections.clear();
    // The headerless section 0 is always present. Its empty Header makes Text write no header line
    // for it.
    FSections.push_back({});
    bool utf8 = true;
    QString text = Decode(AText, utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Handles CRLF first and then lone CR, so "a\r\nb\rc" gives three lines.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The line break after the last line makes no line of its own.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    for (const QString& raw : std::as_const(lines)) {
        const QString t = raw.trimmed();
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        // The header keeps its raw line, so "[Main] ; note" is written back as it was while the
        // section is named "Main".
        if (t.startsWith(QLatin1Char('[')) && close > 0) {
            FSections.push_back({t.mid(1, close - 1).trimmed(), raw, {}});
            continue;
        }
        TLine line{raw, {}, {}};
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        // eq > 0 means a line starting with "=" holds no key. Lines starting with ";" or "#" are
        // comments even when they contain "=".
        if (eq > 0 && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) {
            line.Key = raw.left(eq).trimmed();
            line.Value = raw.mid(eq + 1).trimmed();
        }
        FSections.back().Lines.push_back(std::move(line));
    }
}

QByteArray TMemIniFile::Text() const {
    QString out;
    for (const TSection& s : FSections) {
        if (!s.Header.isEmpty()) out += s.Header + QLatin1Char('\n');
        for (const TLine& l : s.Lines)
            out += l.Raw + QLatin1Char('\n');
    }
    return out.toUtf8();
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& Name) {
    // The search starts at 1, so keys before the first header are never found by name. With
    // duplicate sections, the first one wins.
    for (std::size_t i = 1; i < FSections.size(); ++i)
        if (SameName(FSections[i].Name, Name)) return &FSections[i];
    return nullptr;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& Name) const {
    // Shares the search with the non-const overload; nothing is changed.
    return const_cast<TMemIniFile*>(this)->FindSection(Name);
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident,
                                const QString& ADefault) const {
    if (const TSection* s = FindSection(Section))
        for (const TLine& l : s->Lines)
            if (!l.Key.isEmpty() && SameName(l.Key, Ident)) return l.Value;
    return ADefault;
}

bool TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    for (const QString& part : {Section, Ident, Value})
        if (part.contains(QLatin1Char('\n')) || part.contains(QLatin1Char('\r'))) return false;
    // An "=" inside Ident would move the key's end when the file is read back.
    if (Ident.trimmed().isEmpty() || Ident.contains(QLatin1Char('='))) return false;
    // The constructor leaves FSections empty for a missing file. The headerless section 0 is added
    // here so new sections never take index 0.
    if (FSections.empty()) FSections.push_back({});
    TSection* s = FindSection(Section);
    if (!s) {
        FSections.push_back(
            {Section.trimmed(), QLatin1Char('[') + Section.trimmed() + QLatin1Char(']'), {}});
        // The pointer is taken after push_back, since that call may move the vector's elements.
        s = &FSections.back();
    }
    const QString value = Value.trimmed();
    for (TLine& l : s->Lines)
        if (!l.Key.isEmpty() && SameName(l.Key, Ident)) {
            l.Value = value;
            // The line is rebuilt as Key=value, so its old spacing is lost but the key keeps its
            // spelling from the file.
            l.Raw = l.Key + QLatin1Char('=') + value;
            return true;
        }
    // After the section's last key, so blank lines and comments that close it stay last.
    auto at = s->Lines.end();
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
        if (!it->Key.isEmpty()) at = it + 1;
    // This handles a section with lines but no key. The new key then goes after any comments but
    // before trailing blank lines. For example, with ["; c", "", ""] it is inserted at index 1.
    if (at == s->Lines.end() && !s->Lines.empty()) {
        at = s->Lines.end();
        while (at != s->Lines.begin() && (at - 1)->Raw.trimmed().isEmpty())
            --at;
    }
    const QString key = Ident.trimmed();
    s->Lines.insert(at, TLine{key + QLatin1Char('=') + value, key, value});
    return true;
}

bool TMemIniFile::UpdateFile(QString* AError) const {
    QSaveFile f(FFileName);
    QString error;
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
    } else {
        const QByteArray text = Text();
        if (f.write(text) != text.size()) {
            error = f.errorString();
            // Cancelling makes the later destruction leave the old file in place instead of
            // committing a partial write.
            f.cancelWriting();
        } else if (!f.commit()) {
            error = f.errorString();
        }
    }
    if (error.isEmpty()) return true;
    if (AError) *AError = QStringLiteral("Cannot write \"%1\": %2").arg(FFileName, error);
    return false;
}

} // namespace korvel
