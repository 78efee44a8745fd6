/*
 * Provides the console's look and two file-dialog helpers. ConsoleStyleSheet builds one style
 * sheet for the whole application, filling each %1 with the folder where ArrowsFolder has drawn
 * the arrow images; ApplyConsoleStyle installs it once per application. DocumentsFolder and
 * StartInLastFolder choose where file dialogs open, sharing a process-wide memory of the folder of
 * the last file picked.
 */
#include "ui/ConsoleStyle.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <tuple>

namespace korvel {

namespace {

// The spin boxes' arrows, drawn once into a folder of the program's run: a style sheet takes
// its images from files.
QString ArrowsFolder() {
    // Function-local statics: the folder is made on the first call and removed when the program
    // ends. Every call returns the same path, so image paths stay valid for the whole run.
    static QTemporaryDir dir;
    static bool drawn = false;
    // If the folder could not be made, nothing is drawn. The flag is set before the loop, so a
    // failed save is not retried.
    if (!drawn && dir.isValid()) {
        drawn = true;
        // Four images: up and down arrows in a light colour, and a dimmed pair for disabled
        // controls. The file names match the url() entries of the sheet.
        for (const auto& [name, up, colour] :
             {std::tuple{"up", true, QColor(0xE0, 0xE0, 0xE0)},
              std::tuple{"down", false, QColor(0xE0, 0xE0, 0xE0)},
              std::tuple{"up_off", true, QColor(0x5F, 0x60, 0x64)},
              std::tuple{"down_off", false, QColor(0x5F, 0x60, 0x64)}}) {
            // 9 x 5 px, the size the sheet gives the arrow subcontrols. The transparent fill
            // leaves only the triangle visible.
            QImage img(9, 5, QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // The up arrow has its apex at the top centre (4.5, 0) over a base along the bottom
            // edge; the down arrow mirrors it.
            const QPolygonF tip =
                up ? QPolygonF({{0, 5}, {9, 5}, {4.5, 0}}) : QPolygonF({{0, 0}, {9, 0}, {4.5, 5}});
            p.drawPolygon(tip);
            // The painter is ended before saving, so all its drawing is in the image.
            p.end();
            // Save failures are not checked; the loop goes on to the next image.
            img.save(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        }
    }
    return dir.path();
}

} // namespace

// The call to ArrowsFolder below is what draws the images on first use, and arg puts its path in
// place of every %1. Rules keyed to object names (#Name) or to dynamic properties (StyleLookup,
// role) style only widgets carrying those names or values. A property set or changed after the
// widget was polished takes effect only once the widget is polished again.
QString ConsoleStyleSheet() {
    return QStringLiteral(R"(
QMainWindow, QDialog, QMessageBox, QWidget#ScalerHost, QWidget#TabPlay, QWidget#TabProgram {
    background: #1e1f22; color: #d6d6d6;
}
QToolTip { background: #f5f5dc; color: #111; border: 1px solid #111; }
QLabel { color: #d6d6d6; background: transparent; }
QLabel:disabled { color: #66676b; }
QCheckBox, QRadioButton { color: #d6d6d6; }
QCheckBox:disabled, QRadioButton:disabled { color: #66676b; }
QRadioButton::indicator {
    width: 10px; height: 10px; border-radius: 7px; border: 2px solid #a4a6ad; background: #141517;
}
QRadioButton::indicator:hover { border-color: #d6d6d6; }
QRadioButton::indicator:checked { border-color: #f2b545; background: #f2b545; }
QRadioButton::indicator:disabled { border-color: #3c3e44; background: #1b1c1f; }
QRadioButton::indicator:checked:disabled { border-color: #6e5424; background: #6e5424; }
QGroupBox {
    color: #e8e8e8; border: 1px solid #3c3e44; border-radius: 4px;
    margin-top: 8px; padding-top: 4px; background: #26272b;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; font-weight: bold; }
QGroupBox:disabled { color: #66676b; border-color: #2e3034; }
QPushButton, QToolButton {
    color: #e4e4e4; border: 1px solid #111; border-radius: 3px; padding: 1px 2px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4c52, stop:1 #34363b);
}
QPushButton:hover, QToolButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #565960, stop:1 #3d3f45);
}
QPushButton:pressed, QPushButton:checked, QToolButton:pressed, QToolButton:checked {
    color: #1b1b1b; border: 1px solid #f7d48a;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f2b545, stop:1 #d48f1c);
}
QPushButton:disabled, QToolButton:disabled {
    color: #5f6064; background: #26272a; border: 1px solid #1c1d1f;
}
QPushButton:checked:disabled, QToolButton:checked:disabled {
    color: #2a2a2a; background: #6e5424; border: 1px dashed #a88a4e;
}
QPushButton:default { border: 1px solid #d48f1c; }
QWidget#ScenesGrid QPushButton, QWidget#ShowsGrid QPushButton { padding: 0px; }
QPushButton#BlackOutButton:checked {
    color: #fff; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e0413a, stop:1 #a51d17);
}
QPushButton#ShowStopButton { color: #ff8d86; font-weight: bold; }
QPushButton#RecButton, QPushButton#RecSceneButton { color: #ff6b63; font-weight: bold; }
QPushButton#ShowStopButton:disabled, QPushButton#RecButton:disabled,
QPushButton#RecSceneButton:disabled { color: #5f6064; }
QPushButton[StyleLookup="button_green_style"] {
    color: #0e1a0e; font-weight: bold;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6fd46a, stop:1 #2f9a3a);
}
QPushButton[StyleLookup="button_green_style"]:checked {
    color: #f2f2f2; border: 2px solid #f2b545;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f8a2c, stop:1 #175a1d);
}
QPushButton[StyleLookup="button_green_style"]:disabled {
    color: #4a5a4a; border: 1px solid #1c1d1f; background: #2a342a;
}
QPushButton[StyleLookup="button_green_style"]:checked:disabled {
    color: #c8e6c8; border: 2px dashed #a88a4e; background: #1f4a22;
}
QFrame#PanelMaster, QFrame#Panel26 { background: #34272a; border: 1px solid #18191b; border-radius: 3px; }
QFrame.ChannelPanel { background: #2a2b30; border: 1px solid #18191b; border-radius: 3px; }
QLabel[role="number"] { color: #9fb6d9; }
QLabel[role="value"] { color: #f2c14e; }
QLabel[role="number"]:disabled, QLabel[role="value"]:disabled { color: #66676b; }
QStatusBar { background: #141517; color: #bdbdbd; border-top: 1px solid #333; }
QStatusBar QLabel { color: #bdbdbd; }
QMenuBar { background: #2b2c31; color: #e0e0e0; }
QMenuBar::item:selected { background: #44464d; }
QMenuBar::item:disabled { color: #66676b; }
QMenu { background: #2b2c31; color: #e0e0e0; border: 1px solid #111; }
QMenu::item:selected { background: #d48f1c; color: #111; }
QMenu::item:disabled { color: #66676b; }
QTabWidget::pane { border: 1px solid #3c3e44; background: #1e1f22; }
QTabBar::tab {
    height: 20px; min-width: 90px; color: #cfcfcf; background: #2b2c31;
    border: 1px solid #111; border-bottom: none; padding: 0 12px; font-weight: bold;
}
QTabBar::tab:selected { background: #d48f1c; color: #111; }
QTabBar::tab:disabled { color: #5d5d5d; background: #26272b; }
QListWidget, QListView, QTreeView, QTableView, QTableWidget, QLineEdit, QSpinBox,
QDoubleSpinBox, QTimeEdit, QDateTimeEdit, QComboBox, QPlainTextEdit, QTextEdit {
    background: #141517; color: #e0e0e0; border: 1px solid #3c3e44;
    selection-background-color: #d48f1c; selection-color: #111;
}
QTableView, QTableWidget { gridline-color: #34363b; alternate-background-color: #1b1c1f; }
QTableWidget[StyleLookup="gridstyle"] {
    background: #141517; alternate-background-color: #2a2c32; gridline-color: #3c3e44;
}
QListWidget:disabled, QListView:disabled, QTableView:disabled, QTableWidget:disabled,
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QTimeEdit:disabled,
QComboBox:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {
    color: #5f6064; background: #1b1c1f; border-color: #2a2b2f;
}
QComboBox QAbstractItemView { background: #141517; color: #e0e0e0; }
QComboBox { padding: 1px 2px 1px 4px; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 16px;
    border-left: 1px solid #3c3e44;
}
QComboBox::down-arrow { image: url("%1/down.png"); width: 9px; height: 5px; }
QComboBox::down-arrow:disabled { image: url("%1/down_off.png"); }
QHeaderView::section {
    background: #2b2c31; color: #e0e0e0; border: 1px solid #111; padding: 2px 4px;
}
QHeaderView::section:disabled { color: #5f6064; }
QProgressBar {
    background: #141517; color: #e0e0e0; border: 1px solid #3c3e44; border-radius: 3px;
    text-align: center;
}
QProgressBar::chunk { background: #d48f1c; }
QSplitter::handle { background: #3c3e44; }
QScrollBar:vertical { background: #1b1c1f; width: 12px; margin: 0; border: none; }
QScrollBar:horizontal { background: #1b1c1f; height: 12px; margin: 0; border: none; }
QScrollBar::handle { background: #4a4c52; border: 1px solid #111; border-radius: 4px; }
QScrollBar::handle:hover { background: #5c5f66; }
QScrollBar::handle:vertical { min-height: 20px; margin: 1px 1px; }
QScrollBar::handle:horizontal { min-width: 20px; margin: 1px 1px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: #1b1c1f; }
QSpinBox, QDoubleSpinBox, QTimeEdit, QDateTimeEdit { padding-right: 16px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button, QDateTimeEdit::up-button,
QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button,
QDateTimeEdit::down-button {
    subcontrol-origin: border; width: 16px; border-left: 1px solid #3c3e44;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4c52, stop:1 #34363b);
}
QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button, QDateTimeEdit::up-button {
    subcontrol-position: top right;
}
QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button,
QDateTimeEdit::down-button { subcontrol-position: bottom right; }
QSpinBox::up-button:pressed, QDoubleSpinBox::up-button:pressed, QTimeEdit::up-button:pressed,
QDateTimeEdit::up-button:pressed, QSpinBox::down-button:pressed,
QDoubleSpinBox::down-button:pressed, QTimeEdit::down-button:pressed,
QDateTimeEdit::down-button:pressed { background: #d48f1c; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QTimeEdit::up-arrow, QDateTimeEdit::up-arrow {
    image: url("%1/up.png"); width: 9px; height: 5px;
}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QTimeEdit::down-arrow,
QDateTimeEdit::down-arrow { image: url("%1/down.png"); width: 9px; height: 5px; }
QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled, QTimeEdit::up-arrow:disabled,
QDateTimeEdit::up-arrow:disabled { image: url("%1/up_off.png"); }
QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled,
QTimeEdit::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled { image: url("%1/down_off.png"); }
)")
        .arg(ArrowsFolder());
}

// Without a QApplication, for example under a bare QCoreApplication, nothing is applied.
void ApplyConsoleStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->property("korvelConsoleStyle").toBool()) return;
    // A dynamic property on the application marks the sheet as installed, so repeated calls do
    // nothing. It is set before the sheet, so a call re-entered during setStyleSheet is skipped as
    // well.
    app->setProperty("korvelConsoleStyle", true);
    app->setStyleSheet(ConsoleStyleSheet());
}

QString DocumentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the platform reports no documents location or that folder
    // does not exist on disk.
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::homePath();
    return dir;
}

namespace {
// Process-wide, and shared by every dialog passed to StartInLastFolder; empty until the first
// selection.
QString& LastFolder() {
    static QString folder;
    return folder;
}
} // namespace

// Null dialogs are ignored.
void StartInLastFolder(QFileDialog* ADialog) {
    if (!ADialog) return;
    const QString last = LastFolder();
    // The dialog opens in the remembered folder if it still exists, otherwise in the documents
    // folder.
    ADialog->setDirectory(!last.isEmpty() && QDir(last).exists() ? last : DocumentsFolder());
    // The connection's context is the dialog, so it ends when the dialog is destroyed.
    QObject::connect(ADialog, &QFileDialog::filesSelected, ADialog,
                     [ADialog](const QStringList& AFiles) {
                         // When a selection is made, the folder of its first file becomes the
                         // remembered one for every later dialog.
                         if (AFiles.isEmpty()) return;
                         LastFolder() = QFileInfo(AFiles.first()).absolutePath();
                         // The dialog itself also moves there, so it starts there if shown again.
                         ADialog->setDirectory(LastFolder());
                     });
}

} // namespace korvel
