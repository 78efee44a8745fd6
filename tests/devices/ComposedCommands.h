// Every command an OSC action editor offers, composed as the operator does it (the command
// chosen in the list, a sample value typed into each row after what its type column says), and
// the message it gives read back with a simulated device's own reader and held against that
// device's own table of messages: address, type tags, ranges and the values typed.
#pragma once

#include "tests/blocks/OSCMethodListerSupport.h"
#include "tests/devcomm/SimVocabulary.h"

#include <QComboBox>
#include <QLocale>
#include <QTableWidget>

#include <cmath>

namespace korvel::devtest {

// What the operator types into a row whose type column reads AType.
inline QString SampleValue(const QString& AType) {
    if (AType.startsWith(QLatin1String("Range"))) return QStringLiteral("2");
    if (AType == QLatin1String("Integer (number)")) return QStringLiteral("3");
    if (AType == QLatin1String("Unsigned Integer")) return QStringLiteral("3");
    if (AType == QLatin1String("Float (float number)")) return QLocale().toString(2.5);
    if (AType == QLatin1String("Boolean (T, F)")) return QStringLiteral("true");
    // Texts and blobs are typed as quoted byte text.
    if (AType == QLatin1String("String")) return QStringLiteral("\"Stage\"");
    if (AType == QLatin1String("Blob")) return QStringLiteral("\"AB\"");
    return {};
}

// One command as composed: its name, and for each argument row the type column and the text
// typed.
struct TComposed {
    QString Command;
    QStringList ArgTypes;
    QStringList ArgValues;
};

// Chooses command AIndex of the editor's list (the editor is inside AForm) and types a sample
// into each row of the grid.
inline TComposed ComposeCommand(QWidget* AForm, int AIndex) {
    TComposed r;
    auto* cb = korvel::test::Find<QComboBox>(AForm, "MethodsCB");
    auto* grid = korvel::test::Find<QTableWidget>(AForm, "ParametersSG");
    if (!cb || !grid) return r;
    r.Command = cb->itemText(AIndex);
    // Choosing the command already shown changes nothing: another one first.
    if (cb->currentIndex() == AIndex && cb->count() > 1)
        osclistertest::ChooseCommand(AForm, cb->itemText(AIndex == 0 ? 1 : 0));
    osclistertest::ChooseCommand(AForm, r.Command);
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString type = osclistertest::Cell(AForm, row, 2);
        const QString value = SampleValue(type);
        EXPECT_FALSE(value.isEmpty())
            << r.Command.toStdString() << ": no sample for a row of type " << type.toStdString();
        osclistertest::TypeCell(AForm, row, value);
        if (!type.startsWith(QLatin1String("Range"))) {
            r.ArgTypes << type;
            r.ArgValues << value;
        }
    }
    return r;
}

// Empty when the device takes AMessage (one OSC message's bytes) and it carries the values
// typed into the visible argument rows (the last arguments of the message: hidden ones come
// first); otherwise what is wrong.
inline QString DeviceRefusal(const QByteArray& AMessage, const simtest::TSimVocabulary& AVocabulary,
                             const TComposed& AComposed) {
    std::vector<simtest::TSimMessage> read;
    QString why;
    if (!simtest::SimReadDatagram(AMessage, read, why)) return QStringLiteral("unreadable: ") + why;
    if (read.size() != 1) return QStringLiteral("%1 messages").arg(read.size());
    const simtest::TSimMessage& m = read[0];
    why = AVocabulary.Refusal(m);
    if (!why.isEmpty()) return why;
    const auto visible = static_cast<std::size_t>(AComposed.ArgValues.size());
    if (m.Args.size() < visible)
        return QStringLiteral("%1 arguments for %2 rows").arg(m.Args.size()).arg(visible);
    for (std::size_t k = 0; k < visible; ++k) {
        const simtest::TSimArg& a = m.Args[m.Args.size() - visible + k];
        const QString& type = AComposed.ArgTypes[int(k)];
        const QString& typed = AComposed.ArgValues[int(k)];
        bool same = false;
        if (type == QLatin1String("Boolean (T, F)")) {
            same = a.Tag == 'T';
        } else if (type == QLatin1String("String") || type == QLatin1String("Blob")) {
            same = a.Tag == (type == QLatin1String("Blob") ? 'b' : 's') &&
                   a.Bytes == typed.mid(1, typed.size() - 2).toLatin1();
        } else {
            const double v = a.Tag == 'i' || a.Tag == 'h' ? double(a.Int) : a.Real;
            same = (a.Tag == 'i' || a.Tag == 'h' || a.Tag == 'f' || a.Tag == 'd') &&
                   v == QLocale().toDouble(typed);
        }
        if (!same)
            return QStringLiteral("argument %1 (%2, typed %3) arrives as ,%4")
                .arg(int(k))
                .arg(type, typed, QString(QLatin1Char(a.Tag)));
    }
    return {};
}

} // namespace korvel::devtest
