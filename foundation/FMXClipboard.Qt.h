// The clipboard on Qt: the application's QClipboard with one MIME type per format.
//
// Plain text is "text/plain", the bitmap format the application's image data and the
// further picture format "image/tiff"; a registered name N becomes the private type
// "application/x-korvel-" followed by N in lower case, percent-encoded, so two programs of
// the family that register the same name meet on the same type.
//
// The platform clipboard takes one whole set of formats at a time, so the formats written
// inside one bracket are gathered and handed over when the outermost bracket closes; reads
// inside that bracket already see them.
#pragma once

#include "foundation/FMXClipboard.h"

#include <QObject>

#include <memory>

class QMimeData;

namespace korvel {

class TQtClipboard : public TClipboard {
public:
    TQtClipboard();
    ~TQtClipboard() override;

    using TClipboard::HasFormat;
    bool HasFormat(const QList<TClipboardFormat>& AFormats, TClipboardFormat& AFormat) override;
    TClipboardFormat RegisterFormat(const QString& AName) override;

    // The MIME type that carries a format; empty for a number that is neither standard nor
    // registered.
    static QString MimeType(TClipboardFormat AFormat);

protected:
    void DoAssignBytes(TClipboardFormat AFormat, const QByteArray& ABytes) override;
    QByteArray DoGetBytes(TClipboardFormat AFormat) override;
    void DoGetBitmap(QImage& ABitmap) override;
    void DoSetBitmap(const QImage& ABitmap) override;
    QString DoGetText() override;
    void DoSetText(const QString& AText) override;
    void DoOpenClipboard() override;
    void DoCloseClipboard() override;
    void DoEmptyClipboard() override;
    void DoInitialize() override;
    bool DoHasFormat(TClipboardFormat AFormat) override;

private:
    // What reads see: the formats written in the open bracket, else the platform's.
    const QMimeData* Current() const;
    // The set being written; starts from the platform's formats when nothing was emptied.
    QMimeData& Pending();

    std::unique_ptr<QMimeData> FPending;
    bool FDirty = false;
    QObject FContext; // lifetime of the change-notice connection
};

} // namespace korvel
