// The clipboard of the program: nested open/close brackets, named private formats beside
// plain text and pictures, and typed reads and writes.
//
// Every write runs inside its own Open/Close bracket and empties the clipboard once per
// outermost bracket before it writes. So several writes inside one outer bracket leave their
// formats side by side, while a write outside any bracket replaces the whole content.
//
// TClipboard holds the rules; a back end (FMXClipboard.Qt) provides the platform operations.
// One instance serves the whole program, reached through Clipboard().
#pragma once

#include "foundation/SafeCall.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

namespace korvel {

// A clipboard format number: one of the standard formats below or the number given to a
// registered name.
using TClipboardFormat = std::uint32_t;

// The standard formats (plain text, bitmap, a further picture format), set by the back end.
extern TClipboardFormat ClipboardTextFormat;
extern TClipboardFormat ClipboardBitmapFormat;
extern TClipboardFormat ClipboardPictureFormat;

class EClipboardException : public Exception {
public:
    using Exception::Exception;
};

// An object that writes itself to and reads itself from a stream.
class IStreamPersist {
public:
    virtual void SaveToStream(QIODevice& AStream) = 0;
    virtual void LoadFromStream(QIODevice& AStream) = 0;

protected:
    ~IStreamPersist() = default;
};

class TClipboard {
public:
    using TNotifyEvent = std::function<void(TClipboard* Sender)>;

    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;
    virtual ~TClipboard();

    void Open();
    void Close();
    bool IsOpen() const { return FOpenCount > 0; }
    // Empties the platform clipboard inside its own bracket.
    void Clear();

    QString AsText();
    void SetAsText(const QString& AText);
    QString ToString() { return AsText(); }

    void Assign(TClipboardFormat AFormat, const QByteArray& ABytes);
    // Takes min(AMaxSize, bytes from the stream's position to its end).
    void Assign(TClipboardFormat AFormat, QIODevice& AStream, qint64 AMaxSize);
    void Assign(TClipboardFormat AFormat, IStreamPersist& ASource);
    void Assign(TClipboardFormat AFormat, const void* ABuffer, qsizetype ASize);
    void Assign(const QImage& ABitmap);
    void Assign(const QStringList& ALines);
    void AssignTo(QImage& ABitmap);
    void AssignTo(QStringList& ALines);

    QByteArray ToBytes(TClipboardFormat AFormat);
    qint64 ToStream(TClipboardFormat AFormat, QIODevice& AStream);

    bool HasFormat(TClipboardFormat AFormat);
    // The first format of the list that the clipboard holds; false and 0 when none.
    virtual bool HasFormat(const QList<TClipboardFormat>& AFormats, TClipboardFormat& AFormat) = 0;
    // The number of a named format: the same number for the same name (names compare
    // without regard to case, as the platform does).
    virtual TClipboardFormat RegisterFormat(const QString& AName) = 0;

    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AValue) { FOnChange = std::move(AValue); }

protected:
    // The back end sets the three standard format numbers.
    TClipboard(TClipboardFormat& ATextFormat, TClipboardFormat& ABitmapFormat,
               TClipboardFormat& APictureFormat);

    // Platform operations. A back end implements at least one of the two assign operations;
    // each of the base ones hands over to the other.
    virtual void DoAssignBytes(TClipboardFormat AFormat, const QByteArray& ABytes);
    virtual void DoAssignBuffer(TClipboardFormat AFormat, const void* ABuffer, qsizetype ASize);
    virtual QByteArray DoGetBytes(TClipboardFormat AFormat) = 0;
    virtual qint64 DoGetStream(TClipboardFormat AFormat, QIODevice& AStream);
    virtual void DoGetBitmap(QImage& ABitmap) = 0;
    virtual void DoSetBitmap(const QImage& ABitmap) = 0;
    virtual QString DoGetText() = 0;
    virtual void DoSetText(const QString& AText) = 0;
    virtual void DoOpenClipboard() = 0;
    virtual void DoCloseClipboard() = 0;
    virtual void DoEmptyClipboard() = 0;
    virtual void DoInitialize() {}
    // The content changed (also through other programs): fires OnChange.
    virtual void DoChanged();
    virtual bool DoHasFormat(TClipboardFormat AFormat) = 0;

    friend void InitializeClipboard();

private:
    // Empties the clipboard once per outermost bracket.
    void EmptyOnce();
    // Runs AWrite inside a bracket after emptying once; closes also when it raises.
    template <class F> void Write(F&& AWrite);
    template <class F> auto Read(F&& ARead);

    TNotifyEvent FOnChange;
    int FOpenCount = 0;
    bool FEmptied = false;
};

// The clipboard of the program; created on first use or by InitializeClipboard.
// nullptr after FinalizeClipboard.
TClipboard* Clipboard();
void InitializeClipboard();
void FinalizeClipboard();

} // namespace korvel
