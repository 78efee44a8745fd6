/*
 * Implements the clipboard rules shared by every back end: a counted Open/Close bracket in which
 * only the outermost Open and Close reach the platform, and typed reads and writes built on the
 * Do* operations. Each write goes through Write, which empties the clipboard once per outermost
 * bracket. Each read goes through Read. Both close the bracket again when the operation throws.
 * Streams and persistent objects are first turned into a byte array. Line lists are joined with
 * '\n' and split back after line breaks are normalized.
 */
#include "foundation/FMXClipboard.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace korvel {

TClipboardFormat ClipboardTextFormat = 0;
TClipboardFormat ClipboardBitmapFormat = 0;
TClipboardFormat ClipboardPictureFormat = 0;

// Writes the standard numbers into the variables the back end passes in.
TClipboard::TClipboard(TClipboardFormat& ATextFormat, TClipboardFormat& ABitmapFormat,
                       TClipboardFormat& APictureFormat) {
    // Standard formats keep the numbers the stored data and other programs know them by.
    ATextFormat = 1;
    ABitmapFormat = 2;
    APictureFormat = 6;
}

TClipboard::~TClipboard() = default;

void TClipboard::Open() {
    if (FOpenCount == 0) {
        DoOpenClipboard();
        // Reset only when the outermost bracket opens, so each outermost bracket empties the
        // clipboard at most once.
        FEmptied = false;
    }
    ++FOpenCount;
}

void TClipboard::Close() {
    // An unmatched Close throws instead of taking the count below zero.
    if (FOpenCount <= 0)
        throw EClipboardException(QStringLiteral("Unbalanced Clipboard.Close call"));
    if (--FOpenCount == 0) DoCloseClipboard();
}

void TClipboard::Clear() {
    Open();
    try {
        DoEmptyClipboard();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TClipboard::EmptyOnce() {
    if (FOpenCount > 0 && !FEmptied) {
        // Clear nests inside the open bracket, so it only raises and lowers the count. If it
        // throws, FEmptied stays false.
        Clear();
        FEmptied = true;
    }
}

template <class F> void TClipboard::Write(F&& AWrite) {
    Open();
    try {
        EmptyOnce();
        AWrite();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

template <class F> auto TClipboard::Read(F&& ARead) {
    Open();
    try {
        // The result is kept so that Close runs before it is returned.
        auto result = ARead();
        Close();
        return result;
    } catch (...) {
        Close();
        throw;
    }
}

QString TClipboard::AsText() {
    return Read([&] { return DoGetText(); });
}

void TClipboard::SetAsText(const QString& AText) {
    Write([&] { DoSetText(AText); });
}

void TClipboard::Assign(TClipboardFormat AFormat, const QByteArray& ABytes) {
    Write([&] { DoAssignBytes(AFormat, ABytes); });
}

void TClipboard::Assign(TClipboardFormat AFormat, QIODevice& AStream, qint64 AMaxSize) {
    const qint64 available = std::max<qint64>(0, AStream.bytesAvailable());
    // For example, AMaxSize of the int maximum with 10 bytes available gives 10, and a negative
    // AMaxSize gives 0.
    const qint64 count = std::clamp<qint64>(AMaxSize, 0, available);
    QByteArray bytes;
    if (auto* buffer = qobject_cast<QBuffer*>(&AStream); buffer && buffer->pos() == 0) {
        // A memory stream at its start gives its bytes without a copy.
        bytes = buffer->data().left(count);
        // Moves the buffer's position past the taken bytes, as read() would.
        buffer->seek(count);
    } else {
        bytes = AStream.read(count);
    }
    Assign(AFormat, bytes);
}

void TClipboard::Assign(TClipboardFormat AFormat, IStreamPersist& ASource) {
    QByteArray data;
    QBuffer stream(&data);
    stream.open(QIODevice::ReadWrite);
    ASource.SaveToStream(stream);
    stream.seek(0);
    // The int maximum lets the whole saved stream through, up to that size.
    Assign(AFormat, stream, std::numeric_limits<int>::max());
}

void TClipboard::Assign(TClipboardFormat AFormat, const void* ABuffer, qsizetype ASize) {
    // Emptied once like every other write, so no stale formats stay beside the new data.
    Write([&] { DoAssignBuffer(AFormat, ABuffer, ASize); });
}

void TClipboard::Assign(const QImage& ABitmap) {
    if (ABitmap.isNull()) {
        // A null image empties the clipboard instead of writing.
        Clear();
        return;
    }
    Write([&] { DoSetBitmap(ABitmap); });
}

void TClipboard::Assign(const QStringList& ALines) {
    QString text;
    for (const QString& line : ALines) {
        text += line;
        // Every line gets its own terminator, so {"a","b"} becomes "a\nb\n".
        text += QLatin1Char('\n');
    }
    SetAsText(text);
}

void TClipboard::AssignTo(QImage& ABitmap) {
    Open();
    try {
        DoGetBitmap(ABitmap);
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TClipboard::AssignTo(QStringList& ALines) {
    QString text = AsText();
    // "\r\n" goes first so it becomes one break, not two. "a\r\nb\n" ends as {"a","b"}.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // Empty text gives an empty list rather than one empty line.
    ALines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QByteArray TClipboard::ToBytes(TClipboardFormat AFormat) {
    return Read([&] { return DoGetBytes(AFormat); });
}

qint64 TClipboard::ToStream(TClipboardFormat AFormat, QIODevice& AStream) {
    return Read([&] { return DoGetStream(AFormat, AStream); });
}

bool TClipboard::HasFormat(TClipboardFormat AFormat) {
    TClipboardFormat found = 0;
    return HasFormat(QList<TClipboardFormat>{AFormat}, found);
}

void TClipboard::DoAssignBytes(TClipboardFormat AFormat, const QByteArray& ABytes) {
    DoAssignBuffer(AFormat, ABytes.constData(), ABytes.size());
}

void TClipboard::DoAssignBuffer(TClipboardFormat AFormat, const void* ABuffer, qsizetype ASize) {
    QByteArray bytes;
    // A null buffer or a non-positive size stores an empty byte array.
    if (ASize > 0 && ABuffer) bytes = QByteArray(static_cast<const char*>(ABuffer), ASize);
    DoAssignBytes(AFormat, bytes);
}

qint64 TClipboard::DoGetStream(TClipboardFormat AFormat, QIODevice& AStream) {
    const QByteArray bytes = DoGetBytes(AFormat);
    // Nothing is written to AStream when the format has no bytes.
    if (bytes.isEmpty()) return 0;
    return AStream.write(bytes);
}

void TClipboard::DoChanged() {
    if (FOnChange) FOnChange(this);
}

} // namespace korvel
