// The services a host application lends the device editor forms: the host itself
// (ITolvanMain) and its chart look (IGraphPainter). The consoles bind no host of their own: both
// routine variables answer a null host by default, so no form ever calls an unbound one.
#pragma once

#include "foundation/System.IntfClasses.h"
#include "foundation/Versioning.h"

#include <QColor>

#include <functional>

class QObject;
class QWidget;

namespace korvel {

// Called when a form's paste button must be brought up to date.
using TClipboardListener = std::function<void()>;

class ITolvanMain : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{3B24022B-31EF-4A11-AE45-C739E973F135}");
    // The host's main window (nullptr when there is none).
    virtual QWidget* MainForm() = 0;
    // The host's title for messages.
    virtual QString ApplicationTitle() = 0;
    // Whether the host's project holds unsaved changes.
    virtual bool ProjectModified() = 0;
    // Re-parents the child controls of ASource into ADest; AFlags is passed as 0.
    virtual void MoveChildControls(QWidget* ASource, QWidget* ADest, int AFlags) = 0;
    // Shows a short text in the host's status area.
    virtual void ShowStatus(const QString& AText) = 0;
    // The host's version, passed as the version of XML loads.
    virtual TVersion GetVersion() = 0;
    virtual void RegisterClipboardListener(QWidget* AForm, TClipboardListener ACallback) = 0;
    virtual void UnregisterClipboardListener(QWidget* AForm) = 0;
    // A processor form opened its response expander.
    virtual void ResponseExpanderOpened() = 0;
};

class IGraphPainter : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{85AF5B57-C077-438E-8B41-5ACD7B91C604}");
    // Gives a new chart the host's look.
    virtual void PaintChart(QObject* AChart) = 0;
    // The colour of series AIndex (the two further arguments are passed as 0 and -1).
    virtual QColor GetSeriesColor(int AIndex, int AReserved, int ADefault) = 0;
};

// Asked by the host for a form's size limits.
class ISizeConstraint : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{F57C5E5B-28D6-4BC1-83AA-99C2D41A55BE}");
    virtual int MinWidth() = 0;
    virtual int MinHeight() = 0;
    virtual int MaxWidth() = 0;
    virtual int MaxHeight() = 0;
};

// The host; a null host unless a host program binds its own.
extern std::function<IntfPtr<ITolvanMain>()> GetTolvanMain;
extern std::function<IntfPtr<IGraphPainter>()> GetGraphPainter;

// The null host's listeners are told when the clipboard may have changed (the program calls
// this after a copy; the null host also tells a listener once when it registers).
void NotifyClipboardListeners();

} // namespace korvel
