/*
 * Implements the program's clipboard on top of Qt's system clipboard. The text, bitmap and picture
 * formats map to fixed MIME types, and names registered at run time get numbers from a
 * process-wide table plus a generated MIME type. Between open and close, writes go into a pending
 * QMimeData that starts as a copy of the current contents; reads see that pending data, and close
 * hands it to the system clipboard. One global instance is made on demand and deleted by
 * FinalizeClipboard. After that, Clipboard returns null until InitializeClipboard runs again.
 */
#include "foundation/FMXClipboard.Qt.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QUrl>

namespace korvel {

namespace {

// Registered formats are numbered upwards from this value, one per new name, up to
// LastRegisteredFormat.
constexpr TClipboardFormat FirstRegisteredFormat = 0xC000;
constexpr TClipboardFormat LastRegisteredFormat = 0xFFFF;

const QString TextMime = QStringLiteral("text/plain");
const QString PictureMime = QStringLiteral("image/tiff");
const QString BitmapMime = QStringLiteral("application/x-qt-image");

// Registered names, for the life of the process: the same name keeps its number.
struct TFormatTable {
    // Keys are lower-cased, so names that differ only in case share one number.
    QHash<QString, TClipboardFormat> ByName; // lower-case name -> number
    QHash<TClipboardFormat, QString> Mime;   // number -> MIME type
};

TFormatTable& Formats() {
    static TFormatTable table;
    return table;
}

QClipboard* PlatformClipboard() {
    // Without a QGuiApplication (for example a console program) this gives null, so no call
    // reaches QGuiApplication::clipboard().
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

QClipboard& RequirePlatformClipboard() {
    QClipboard* clipboard = PlatformClipboard();
    if (!clipboard) throw EClipboardException(QStringLiteral("The clipboard is not available"));
    return *clipboard;
}

void CopyFormats(const QMimeData& ASource, QMimeData& ADest) {
    // Each format's raw bytes are copied, then the image is set separately through setImageData.
    for (const QString& format : ASource.formats())
        ADest.setData(format, ASource.data(format));
    if (ASource.hasImage()) ADest.setImageData(ASource.imageData());
}

TClipboard* gClipboard = nullptr;
// Set by FinalizeClipboard so that Clipboard() does not make a new instance during shutdown.
bool gFinalized = false;

} // namespace

TQtClipboard::TQtClipboard()
    : TClipboard(ClipboardTextFormat, ClipboardBitmapFormat, ClipboardPictureFormat) {}

TQtClipboard::~TQtClipboard() = default;

QString TQtClipboard::MimeType(TClipboardFormat AFormat) {
    if (AFormat == ClipboardTextFormat) return TextMime;
    if (AFormat == ClipboardBitmapFormat) return BitmapMime;
    if (AFormat == ClipboardPictureFormat) return PictureMime;
    // An unknown number gives an empty string, which the callers treat as not registered.
    return Formats().Mime.value(AFormat);
}

TClipboardFormat TQtClipboard::RegisterFormat(const QString& AName) {
    if (AName.isEmpty())
        throw EClipboardException(QStringLiteral("Clipboard format name is empty"));
    TFormatTable& table = Formats();
    const QString key = AName.toLower();
    if (auto it = table.ByName.constFind(key); it != table.ByName.constEnd()) return it.value();
    // The next number is the first one plus the count of names: with two names registered, the
    // third gets FirstRegisteredFormat + 2. Entries are never removed, so no number is reused.
    const auto next = FirstRegisteredFormat + static_cast<TClipboardFormat>(table.ByName.size());
    if (next > LastRegisteredFormat)
        throw EClipboardException(QStringLiteral("Too many clipboard formats"));
    table.ByName.insert(key, next);
    // The lower-case name is percent-encoded into the MIME type, so "My Format" becomes
    // application/x-korvel-my%20format.
    table.Mime.insert(next, QStringLiteral("application/x-korvel-") +
                                QString::fromLatin1(QUrl::toPercentEncoding(key)));
    return next;
}

const QMimeData* TQtClipboard::Current() const {
    // While edits are pending, reads see them rather than the system clipboard.
    if (FDirty) return FPending.get();
    QClipboard* clipboard = PlatformClipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

QMimeData& TQtClipboard::Pending() {
    // The first write after opening copies the current contents, so formats that are not touched
    // survive the close; later writes reuse the same pending object.
    if (!FDirty) {
        auto pending = std::make_unique<QMimeData>();
        if (const QMimeData* current = Current()) CopyFormats(*current, *pending);
        FPending = std::move(pending);
        FDirty = true;
    }
    return *FPending;
}

void TQtClipboard::DoOpenClipboard() {
    // Throws when no clipboard exists, and drops any leftover pending data from an earlier open.
    RequirePlatformClipboard();
    FPending.reset();
    FDirty = false;
}

void TQtClipboard::DoCloseClipboard() {
    if (!FDirty) return;
    FDirty = false;
    // The flag is cleared and the data taken before the clipboard check, so the edits are dropped
    // even when no clipboard is left.
    std::unique_ptr<QMimeData> pending = std::move(FPending);
    QClipboard* clipboard = PlatformClipboard();
    if (!clipboard) return;
    // Empty pending data clears the clipboard; otherwise ownership passes to QClipboard through
    // release().
    if (pending->formats().isEmpty() && !pending->hasImage())
        clipboard->clear();
    else
        clipboard->setMimeData(pending.release());
}

void TQtClipboard::DoEmptyClipboard() {
    // Emptying starts a blank pending object without copying, so the close writes only what is
    // added afterwards, or clears.
    FPending = std::make_unique<QMimeData>();
    FDirty = true;
}

void TQtClipboard::DoInitialize() {
    // FContext is the connection's context, so Qt drops the connection when FContext is destroyed.
    if (QClipboard* clipboard = PlatformClipboard())
        QObject::connect(clipboard, &QClipboard::dataChanged, &FContext,
                         [this] { GuardedCall("TClipboard.Changed", [&] { DoChanged(); }); });
}

bool TQtClipboard::DoHasFormat(TClipboardFormat AFormat) {
    const QMimeData* data = Current();
    if (!data) return false;
    // Text and bitmap use Qt's own checks; the picture and registered formats look up their MIME
    // type.
    if (AFormat == ClipboardTextFormat) return data->hasText();
    if (AFormat == ClipboardBitmapFormat) return data->hasImage();
    const QString mime = MimeType(AFormat);
    return !mime.isEmpty() && data->hasFormat(mime);
}

bool TQtClipboard::HasFormat(const QList<TClipboardFormat>& AFormats, TClipboardFormat& AFormat) {
    // AFormat is 0 when none matches; otherwise the first format in list order that is present
    // wins.
    AFormat = 0;
    for (TClipboardFormat format : AFormats)
        if (DoHasFormat(format)) {
            AFormat = format;
            return true;
        }
    return false;
}

void TQtClipboard::DoAssignBytes(TClipboardFormat AFormat, const QByteArray& ABytes) {
    if (AFormat == ClipboardTextFormat) {
        // The plain-text format carries Latin-1 text up to its terminating zero.
        const qsizetype end = ABytes.indexOf('\0');
        DoSetText(QString::fromLatin1(end < 0 ? ABytes : ABytes.left(end)));
        return;
    }
    if (AFormat == ClipboardBitmapFormat) {
        // The bytes are decoded by Qt's image readers. Undecodable data gives a null image, which
        // DoSetBitmap stores as a 1×1 transparent pixel.
        DoSetBitmap(QImage::fromData(ABytes));
        return;
    }
    const QString mime = MimeType(AFormat);
    // A number without a MIME type cannot be stored and raises an exception instead.
    if (mime.isEmpty())
        throw EClipboardException(
            QStringLiteral("Clipboard format %1 is not registered").arg(AFormat));
    Pending().setData(mime, ABytes);
}

QByteArray TQtClipboard::DoGetBytes(TClipboardFormat AFormat) {
    const QMimeData* data = Current();
    if (!data) return {};
    if (AFormat == ClipboardTextFormat) {
        if (!data->hasText()) return {};
        QByteArray bytes = data->text().toLatin1();
        // The terminating zero mirrors DoAssignBytes, which stops at the first zero.
        bytes.append('\0');
        return bytes;
    }
    if (AFormat == ClipboardBitmapFormat) {
        QImage image;
        DoGetBitmap(image);
        if (image.isNull()) return {};
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The bitmap format is returned as BMP-encoded bytes, taken through DoGetBitmap so a
        // dropped picture file counts too.
        image.save(&buffer, "BMP");
        return bytes;
    }
    const QString mime = MimeType(AFormat);
    return mime.isEmpty() ? QByteArray() : data->data(mime);
}

void TQtClipboard::DoGetBitmap(QImage& ABitmap) {
    // Cleared first, so the caller gets a null image whenever nothing usable is found.
    ABitmap = QImage();
    const QMimeData* data = Current();
    if (!data) return;
    // A dropped-file list: the first file, when it is a picture.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // Only the first URL is tried, and only as a local file; if it does not load as an image,
        // the image data is used instead.
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            QImage image(urls.first().toLocalFile());
            if (!image.isNull()) {
                ABitmap = image;
                return;
            }
        }
    }
    if (data->hasImage()) ABitmap = qvariant_cast<QImage>(data->imageData());
}

void TQtClipboard::DoSetBitmap(const QImage& ABitmap) {
    QImage image = ABitmap.convertToFormat(QImage::Format_ARGB32);
    // An empty image becomes a 1×1 transparent pixel, so the bitmap format is still set.
    if (image.width() < 1 || image.height() < 1) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    Pending().setImageData(image);
}

QString TQtClipboard::DoGetText() {
    const QMimeData* data = Current();
    // Gives an empty string when there is no clipboard or no text.
    return data && data->hasText() ? data->text() : QString();
}

void TQtClipboard::DoSetText(const QString& AText) {
    Pending().setText(AText);
}

// -------------------------------------------------------------------------------------------
// The program's one clipboard

TClipboard* Clipboard() {
    // Created lazily on first use, but not after FinalizeClipboard.
    if (!gClipboard && !gFinalized) InitializeClipboard();
    return gClipboard;
}

void InitializeClipboard() {
    // Clearing the flag allows creation again; an existing instance is kept.
    gFinalized = false;
    if (gClipboard) return;
    auto clipboard = std::make_unique<TQtClipboard>();
    // Initialized before it is published, so if DoInitialize throws, the unique_ptr deletes the
    // instance and gClipboard stays null.
    static_cast<TClipboard*>(clipboard.get())->DoInitialize();
    gClipboard = clipboard.release();
}

void FinalizeClipboard() {
    // Deleting null does nothing, so repeated finalization is harmless.
    delete gClipboard;
    gClipboard = nullptr;
    gFinalized = true;
}

} // namespace korvel
