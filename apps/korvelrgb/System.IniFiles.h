// The options file of the six-channel consoles: an INI text held in memory, read and written
// as a whole.
//
// The text is plain "[Section]" headers and "Key=Value" lines, with no quoting or escapes.
// Section and key names are matched without regard to case and without surrounding blanks;
// values lose their surrounding blanks. Every line that is not a key of a known section
// (comments, blank lines, garbage from a hand edit) is kept as it is and written back.
//
// Reading is lenient: a missing file is an empty one; a file that cannot be read, is too large
// or is not valid UTF-8 gives what can be taken from it (the first MaxFileSize bytes, Latin-1
// when it is not UTF-8) and says so in ReadError(). Writing replaces the file in one step (a
// temporary file renamed over it), so a crash mid-write leaves the old file whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace korvel {

class TMemIniFile {
public:
    static constexpr qint64 MaxFileSize = 1 << 20;

    // Reads AFileName at once (see above).
    explicit TMemIniFile(QString AFileName);

    const QString& FileName() const { return FFileName; }
    // Why the file could not be read whole; empty when it was (or when it does not exist).
    const QString& ReadError() const { return FReadError; }

    // The value of the first key Ident in the first section Section; ADefault when none.
    QString ReadString(const QString& Section, const QString& Ident, const QString& ADefault) const;
    // Sets the first such key, adding the section and the key when missing. A value holding a
    // line break would break the file: it is refused (false) and nothing changes.
    bool WriteString(const QString& Section, const QString& Ident, const QString& Value);

    // Writes the whole text to the file, atomically. False, with the reason in AError, when
    // it could not be written; the old file is then untouched.
    bool UpdateFile(QString* AError = nullptr) const;

    // The file's text as it would be written, and taking a text as if read from a file.
    QByteArray Text() const;
    void SetText(const QByteArray& AText);

private:
    struct TLine {
        QString Raw;   // the line as read (or as made by WriteString)
        QString Key;   // trimmed key; empty for a line that holds none
        QString Value; // trimmed value
    };
    struct TSection {
        QString Name; // empty for the lines before the first header
        QString Header;
        std::vector<TLine> Lines;
    };

    TSection* FindSection(const QString& Name);
    const TSection* FindSection(const QString& Name) const;

    QString FFileName;
    QString FReadError;
    std::vector<TSection> FSections;
};

} // namespace korvel
