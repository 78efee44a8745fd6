// Every device editor form as the operator sees it, at its design size, at its minimum and on a
// 1920 x 1080 screen, in each of its views and with its embedded forms: no control outside
// the visible area of its parents or over another, every caption fitting its control, every
// text readable on what is drawn behind it (tests/support/LayoutCheck.h, luminance contrast
// 3:1 at least), every response chart whole in its form (not cut by its parents, not covered)
// with a plot an engineer can read and every label whole (tests/support/ChartCheck.h), and
// every view showing what it names.
// KORVEL_FORM_SHOTS=<folder> keeps a picture of each form, size and view.
#include "blocks/Dynamics.Intf.h"
#include "blocks/Globals.Intf.h"
#include "blocks/Intf.OSC.Forms.h"
#include "blocks/OSC.FormMethodEditor.h"
#include "blocks/VQ.DevicesHelperForm.h"
#include "blocks/VQ.Form.ConnectionEdit.h"
#include "blocks/VQ.Form.ConnectionInfo.h"
#include "devcomm/OT.Server.h"
#include "devices/Fasmer26N.h"
#include "devices/Fasmer26NForm.h"
#include "devices/ModelForms.h"
#include "devices/ModelRegistration.h"
#include "devices/Orbin1.h"
#include "devices/Orbin1Form.h"
#include "devices/PelSerial.h"
#include "devices/QXReceiver.h"
#include "devices/QXReceiverForm.h"
#include "devices/QXSender.h"
#include "devices/Tramor.h"
#include "devices/TramorForm.h"
#include "tests/support/ChartCheck.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Operator.h"
#include "ui/EditableRadioButton.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/HeaderPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

using namespace korvel;
using korvel::test::LayoutFaults;

namespace {

// A view: what the operator does to bring it up, and the controls that show it is up (a name
// with a leading "!" is a control the view hides).
struct TView {
    // Used in the trace text and in the picture's file name.
    QString Name;
    // Run after every resize, so it runs three times per view, once for each size.
    std::function<void(QWidget* AForm)> Show;
    // Checked by ViewFaults. A name that is not found on the form is skipped, not reported.
    QStringList Shows;
};

// A form on its model, with its views.
struct TFormRig {
    // Rigs are held as unique_ptr<TFormRig>. Derived rigs reset Form before their models in their
    // own destructors.
    virtual ~TFormRig() = default;
    std::unique_ptr<QWidget> Form;
    // Every rig starts with this one "main" view, which does nothing, so a form with no views of
    // its own is still checked at each size. Rigs that assign Views replace it.
    std::vector<TView> Views{{QStringLiteral("main"), [](QWidget*) {}, {}}};
};

// Clicks a control as the operator does; a view button or radio button clicked is then the
// chosen one.
void Choose(QWidget* AForm, const QString& AName) {
    // When the control is not found nothing happens, and the view is checked as the form stands.
    auto* b = test::Find<QAbstractButton>(AForm, AName);
    if (!b) return;
    test::Click(b);
    // Only checkable buttons are expected to stay checked after the click.
    if (b->isCheckable())
        EXPECT_TRUE(b->isChecked()) << "the click on " << AName.toStdString() << " did not take";
}

// Clicks the tab of an editable tab button; its page is then shown.
void ClickTab(QWidget* AForm, const QString& AName) {
    auto* tab = test::Find<TEditableAdvTabRadioButton>(AForm, AName);
    if (!tab) return;
    // Clicks the tab's own control. When the tab has a page, that page must then be visible within
    // the form.
    test::Click(tab->Object());
    if (QWidget* page = tab->GetContent())
        EXPECT_TRUE(page->isVisibleTo(AForm)) << "the page of " << AName.toStdString();
}

// Opens an expander by its button, as the operator does, unless it is open.
void Expand(QWidget* AForm, const QString& AName) {
    auto* e = test::Find<TExpander>(AForm, AName);
    if (!e || e->IsExpanded()) return;
    // Clicks the expander's button, then expects the expander to be open.
    test::Click(e->Button());
    EXPECT_TRUE(e->IsExpanded()) << AName.toStdString() << " did not open";
}

// The faults of a view that does not show what it names.
std::vector<std::string> ViewFaults(QWidget* AForm, const TView& AView) {
    std::vector<std::string> faults;
    for (const QString& name : AView.Shows) {
        const bool hidden = name.startsWith(QLatin1Char('!'));
        auto* w = test::Find<QWidget>(AForm, hidden ? name.mid(1) : name);
        // A fault arises when visibility equals the hidden flag: a plain name that is not visible,
        // or a "!" name that is visible. For example, a visible EQLayout in "dsp-mixer" gives: the
        // view "dsp-mixer" shows EQLayout.
        if (w && w->isVisibleTo(AForm) == hidden)
            faults.push_back(
                QStringLiteral("the view \"%1\" %2 %3")
                    .arg(AView.Name,
                         hidden ? QStringLiteral("shows") : QStringLiteral("does not show"),
                         w->objectName())
                    .toStdString());
    }
    return faults;
}

// The form's smallest size: what it tells its host, else what its layouts need.
QSize MinimumOf(QWidget* AForm) {
    // Sources are tried in order: the ISizeConstraint the form reports to its host, then the
    // layout inside FullLayout, then the form's own layout. The last resort is the current size,
    // so a form with none of these is checked at its design size twice.
    IntfPtr<ISizeConstraint> limits;
    if (auto* owned = dynamic_cast<IInstOwned*>(AForm);
        owned && Supports<ISizeConstraint>(owned, limits) && limits)
        return {limits->MinWidth(), limits->MinHeight()};
    if (auto* owned = dynamic_cast<TFormInstOwned*>(AForm))
        if (QLayout* l = owned->FullLayout()->layout()) return l->minimumSize();
    if (QLayout* l = AForm->layout()) return l->minimumSize();
    return AForm->size();
}

struct TFasmerRig : TFormRig {
    TFasmerRig() { Model = TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators()); }
    // Derived members are destroyed before the base's Form. Without these resets the model would
    // go before the form bound to it.
    ~TFasmerRig() override {
        Form.reset();
        Model.reset();
    }
    IntfPtr<TFasmer26N> Model;
};

std::unique_ptr<TFormRig> FasmerForm() {
    auto r = std::make_unique<TFasmerRig>();
    auto* form = new TFormFasmer26N();
    r->Form.reset(form);
    form->SetInstOwner(FindPart<IInstance>(r->Model.get()).get());
    // Each output view first selects the channel tab "ChannelTRB3", then the page button ATab. The
    // name is copied into a QString that the returned lambda keeps.
    auto output = [](const char* ATab) {
        return [tab = QString::fromLatin1(ATab)](QWidget* f) {
            ClickTab(f, QStringLiteral("ChannelTRB3"));
            Choose(f, tab);
        };
    };
    // Output views need the output tabs shown and the input tabs hidden; input views need the
    // reverse.
    const QStringList outputs = {QStringLiteral("DSPLayout"), QStringLiteral("OutputTabControl"),
                                 QStringLiteral("!InputTabControl")};
    const QStringList inputs = {QStringLiteral("DSPLayout"), QStringLiteral("InputTabControl"),
                                QStringLiteral("!OutputTabControl")};
    // Each view also names the page the previous view showed as hidden. For example,
    // "output-xover" requires XOverLayout visible and MixerPage hidden, so a page that fails to
    // swap is caught.
    r->Views = {
        {QStringLiteral("output-eq"), output("EQTabButton"), outputs + QStringList{"EQLayout"}},
        {QStringLiteral("output-mixer"), output("MixerTabButton"),
         outputs + QStringList{"MixerPage", "!EQLayout"}},
        {QStringLiteral("output-xover"), output("XOverTabButton"),
         outputs + QStringList{"XOverLayout", "!MixerPage"}},
        {QStringLiteral("output-limiter"), output("LimiterTabButton"),
         outputs + QStringList{"LimiterLayout", "!XOverLayout"}},
        {QStringLiteral("output6-response"),
         [](QWidget* f) {
             // Opening this expander shows the response chart, which ChartFaults then checks.
             ClickTab(f, QStringLiteral("ChannelTRB8"));
             Expand(f, QStringLiteral("CompleteResponseExpander"));
         },
         outputs + QStringList{"CompleteResponseExpander"}},
        {QStringLiteral("input-eq"),
         [](QWidget* f) {
             ClickTab(f, QStringLiteral("ChannelTRB1"));
             Choose(f, QStringLiteral("EQInputTabButton"));
         },
         inputs + QStringList{"InputEQLayout", "!InputDelayLayout"}},
        {QStringLiteral("input-delay"),
         [](QWidget* f) {
             ClickTab(f, QStringLiteral("ChannelTRB2"));
             Choose(f, QStringLiteral("DelaysInputTabButton"));
         },
         inputs + QStringList{"InputDelayLayout", "!InputEQLayout"}},
        {QStringLiteral("setup"),
         [](QWidget* f) { Choose(f, QStringLiteral("ViewRB3")); },
         {QStringLiteral("OptionsLayout"), QStringLiteral("!DSPLayout")}},
    };
    return r;
}

// Rig for models that are created without a creators argument.
template <class TModel> struct TModelRig : TFormRig {
    TModelRig() { Model = TIaAObject::Create<TModel>(); }
    ~TModelRig() override {
        Form.reset();
        Model.reset();
    }
    IntfPtr<TModel> Model;
};

template <class TModel> std::unique_ptr<TFormRig> TramorForm() {
    auto r = std::make_unique<TModelRig<TModel>>();
    auto* form = new TFormTramor();
    r->Form.reset(form);
    form->SetInstOwner(r->Model->Instance());
    auto dsp = [](const char* ATab) {
        return [tab = QString::fromLatin1(ATab)](QWidget* f) {
            // Each DSP view first chooses "ViewRB1", so it starts from the DSP view whatever the
            // previous view left selected.
            Choose(f, QStringLiteral("ViewRB1"));
            Choose(f, tab);
        };
    };
    const QStringList dspShown = {QStringLiteral("DSPLayout"), QStringLiteral("!GPIsLayout"),
                                  QStringLiteral("!OptionsLayout")};
    const QStringList gpisShown = {QStringLiteral("GPIsLayout"), QStringLiteral("!DSPLayout"),
                                   QStringLiteral("!OptionsLayout")};
    r->Views = {
        {QStringLiteral("dsp-eq"), dsp("EQTabButton"), dspShown + QStringList{"EQLayout"}},
        {QStringLiteral("dsp-mixer"), dsp("MixerTabButton"),
         dspShown + QStringList{"MixerLayout", "!EQLayout"}},
        {QStringLiteral("dsp-xover"), dsp("XOverTabButton"),
         dspShown + QStringList{"XOverLayout", "!MixerLayout"}},
        {QStringLiteral("dsp-limiter"), dsp("LimiterTabButton"),
         dspShown + QStringList{"LimiterLayout", "!XOverLayout"}},
        {QStringLiteral("dsp-output8-response"),
         [](QWidget* f) {
             Choose(f, QStringLiteral("ViewRB1"));
             ClickTab(f, QStringLiteral("ChannelTRB8"));
             Expand(f, QStringLiteral("Expander1"));
         },
         dspShown + QStringList{"Expander1"}},
        {QStringLiteral("gpis"), [](QWidget* f) { Choose(f, QStringLiteral("ViewRB2")); },
         gpisShown + QStringList{"GPIDirectionGB", "!LMIOptionsGB"}},
        {QStringLiteral("gpis-lmi"),
         [](QWidget* f) {
             Choose(f, QStringLiteral("ViewRB2"));
             // Choosing "GPIRB0" is expected to swap GPIDirectionGB for LMIOptionsGB.
             Choose(f, QStringLiteral("GPIRB0"));
         },
         gpisShown + QStringList{"LMIOptionsGB", "!GPIDirectionGB"}},
        {QStringLiteral("setup"),
         [](QWidget* f) { Choose(f, QStringLiteral("ViewRB3")); },
         {QStringLiteral("OptionsLayout"), QStringLiteral("!DSPLayout"),
          QStringLiteral("!GPIsLayout")}},
    };
    return r;
}

template <class TModel> std::unique_ptr<TFormRig> QuillexForm() {
    auto r = std::make_unique<TModelRig<TModel>>();
    auto* form = new TFormQXReceiver();
    r->Form.reset(form);
    form->SetInstOwner(r->Model->Instance());
    // No views are assigned, so only the default "main" view is checked.
    return r;
}

template <class TModel> std::unique_ptr<TFormRig> PelForm() {
    auto r = std::make_unique<TModelRig<TModel>>();
    // The form comes from the model's own Form() factory, which relies on the BindModelForms call
    // at the start of the test.
    r->Form.reset(r->Model->Form()->CreateNewForm(true));
    return r;
}

// The device server and the model registry, for the forms that list devices.
struct TServerScope {
    // The devices are initialised after the server and finalised before it.
    TServerScope() {
        InitializeOTServer();
        InitializeDevices();
    }
    ~TServerScope() {
        FinalizeDevices();
        FinalizeOTServer();
    }
};

// Base classes are constructed in declaration order, so the server and registry exist before
// TModelRig creates the model. They are finalised only after the form and model are gone.
template <class TModel> struct TOrbinRig : TServerScope, TModelRig<TModel> {};

template <class TModel> std::unique_ptr<TFormRig> OrbinForm() {
    auto r = std::make_unique<TOrbinRig<TModel>>();
    auto* form = new TFormOrbin1();
    r->Form.reset(form);
    form->SetInstOwner(r->Model->Instance());
    r->Views = {
        {QStringLiteral("none"), [](QWidget*) {}, {}},
        {QStringLiteral("states"),
         [](QWidget* f) {
             // Clicks every visible, unchecked output checkbox from 2 to 8, leaving them all
             // checked. Hidden boxes are skipped because the operator could not click them.
             for (int i = 2; i <= 8; ++i)
                 if (auto* b = test::Find<QAbstractButton>(f, QStringLiteral("OutputCB%1").arg(i));
                     b && b->isVisible() && !b->isChecked())
                     Choose(f, b->objectName());
             // The first two state expanders are opened directly through SetIsExpanded, not by a
             // click.
             for (int i = 1; i <= 2; ++i)
                 if (auto* e =
                         test::Find<TStateExpander>(f, QStringLiteral("StateExpander%1").arg(i)))
                     e->SetIsExpanded(true);
         },
         {}}};
    return r;
}

// A block editor form, owned by the rig, on a block of a Fasmer26N preset or on a block of
// its own.
struct TBlockFormRig : TFormRig {
    // Each factory fills only one of Fasmer or Dynamic. The form goes first in either case.
    ~TBlockFormRig() override {
        Form.reset();
        Fasmer.reset();
        Dynamic.reset();
    }
    IntfPtr<TFasmer26N> Fasmer;
    IntfPtr<ILimiterCompressor> Dynamic;
};

// ABlock picks a block from the Fasmer's preset, and the block's IInstForm part builds the form.
// The Fasmer is kept by the rig for as long as the form exists.
std::unique_ptr<TFormRig> FasmerBlockForm(IInterface* (*ABlock)(TFasmer26NPreset*)) {
    auto r = std::make_unique<TBlockFormRig>();
    r->Fasmer = TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators());
    r->Form.reset(FindPart<IInstForm>(ABlock(r->Fasmer->Preset()))->CreateNewForm(true));
    return r;
}

std::unique_ptr<TFormRig> DynamicsForm(bool AAllowLineal) {
    auto r = std::make_unique<TBlockFormRig>();
    // AAllowLineal is true for the "dynamics-lineal" case and false for "dynamics".
    r->Dynamic = CreateLimiterCompressor(AAllowLineal, DefaultVQCreators());
    r->Form.reset(FindPart<IInstForm>(r->Dynamic.get())->CreateNewForm(true));
    return r;
}

// A helper form on a Fasmer26N model (a device with a preset bank).
template <class TForm> std::unique_ptr<TFormRig> HelperForm() {
    auto r = std::make_unique<TFasmerRig>();
    auto* form = new TForm();
    r->Form.reset(form);
    form->SetInstOwner(FindPart<IInstance>(r->Model.get()).get());
    return r;
}

// Replaces the main view with one view per connection state. Each view paints the header panel
// with that state's fill, so text contrast is checked against every colour. The fills are ARGB
// with full alpha, for example 0xFF008000 for "connected".
std::unique_ptr<TFormRig> ConnectionInfoForm() {
    auto r = HelperForm<TFormConnectionInfo>();
    // Each state's fill as the device reports it.
    const std::pair<const char*, QRgb> fills[] = {{"disconnected", 0xFF000000u},
                                                  {"not-responding", 0xFFFF0000u},
                                                  {"wrong-version", 0xFF0000FFu},
                                                  {"connected", 0xFF008000u},
                                                  {"connected-to-another", 0xFFFFA500u}};
    r->Views.clear();
    for (const auto& state : fills)
        r->Views.push_back({QString::fromLatin1(state.first),
                            [fill = state.second](QWidget* f) {
                                if (auto* h =
                                        test::Find<THeaderPanel>(f, QStringLiteral("HeaderPanel1")))
                                    h->SetBackgroundFill(QColor::fromRgba(fill));
                            },
                            {}});
    return r;
}

std::unique_ptr<TFormRig> OSCListerForm() {
    struct TListerRig : TFormRig {
        IntfPtr<IOSCMethodListerForm> Lister;
        ~TListerRig() override {
            // Form must not delete the lister's form, which Lister.reset() then disposes of with
            // the lister.
            Form.release(); // the lister's own
            Lister.reset();
        }
    };
    auto l = std::make_unique<TListerRig>();
    l->Lister = CreateOSCMethodListerForm();
    l->Form.reset(l->Lister->Form());
    return l;
}

std::unique_ptr<TFormRig> OSCMethodEditorForm() {
    auto r = std::make_unique<TFormRig>();
    // Built directly, with no model behind it.
    r->Form = std::make_unique<TFormOSCDeviceMethodsLister>();
    return r;
}

struct TFormCase {
    const char* Name;
    std::function<std::unique_ptr<TFormRig>()> Make;
};

// Three rounds, because handling one event can post more, such as layout requests after a resize.
// One round could leave them pending when the checks run.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

} // namespace

TEST(EditorFormsLayout, EveryFormIsWholeAndReadableAtEachSizeInEachView) {
    // Must come before the cases are made, because PelForm builds its forms through the bound
    // model forms.
    BindModelForms();
    const TFormCase forms[] = {
        {"gain",
         [] {
             return FasmerBlockForm(
                 [](TFasmer26NPreset* p) -> IInterface* { return p->OutputGains().get(); });
         }},
        {"mixer",
         [] {
             return FasmerBlockForm(
                 [](TFasmer26NPreset* p) -> IInterface* { return p->Mixer().get(); });
         }},
        {"equaliser",
         [] {
             return FasmerBlockForm(
                 [](TFasmer26NPreset* p) -> IInterface* { return p->getEqualizer(0).get(); });
         }},
        {"crossover",
         [] {
             return FasmerBlockForm(
                 [](TFasmer26NPreset* p) -> IInterface* { return p->getXOver(0).get(); });
         }},
        {"dynamics-lineal", [] { return DynamicsForm(true); }},
        {"dynamics", [] { return DynamicsForm(false); }},
        {"delay",
         [] {
             return FasmerBlockForm(
                 [](TFasmer26NPreset* p) -> IInterface* { return p->OutputDelays().get(); });
         }},
        {"presets-editor", [] { return HelperForm<TFormDevicesHelper>(); }},
        {"connection-editor", [] { return HelperForm<TFormConnectionEdit>(); }},
        {"connection-status", ConnectionInfoForm},
        {"tramor-mx", TramorForm<TTramor>},
        {"tramor-8", TramorForm<TTramor8>},
        {"fasmer26n", FasmerForm},
        {"quillex-receiver", QuillexForm<TQXR_2>},
        {"quillex-sender", QuillexForm<TQX_Welkan8>},
        {"pel-serial", PelForm<TOT_PelSerial>},
        {"pel-gpio", PelForm<TOT_PelGPIO>},
        {"orbin-1", OrbinForm<TOrbin1>},
        {"lisk-5n", OrbinForm<TLisk5N>},
        {"osc-lister", OSCListerForm},
        {"osc-method-editor", OSCMethodEditorForm},
    };
    const QString shots = qEnvironmentVariable("KORVEL_FORM_SHOTS");
    for (const TFormCase& c : forms) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TFormRig> rig = c.Make();
        // A failed assertion ends the whole test, so the remaining forms go unchecked.
        ASSERT_TRUE(rig && rig->Form);
        QWidget* form = rig->Form.get();
        // The design size is read before show(). MinimumOf is read after the first Settle, when
        // the layouts have been computed.
        const QSize design = form->size();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        Settle();
        // The three sizes are fixed once per form, before any view is shown.
        const QSize sizes[] = {design, MinimumOf(form), {1920, 1080}};
        const char* sizeNames[] = {"design", "minimum", "1920x1080"};
        for (const TView& v : rig->Views) {
            for (int s = 0; s < 3; ++s) {
                const QSize size = sizes[s];
                SCOPED_TRACE(QStringLiteral("%1 at %2 (%3 x %4)")
                                 .arg(v.Name, QString::fromLatin1(sizeNames[s]))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .toStdString());
                form->resize(size);
                Settle();
                // The view is brought up after the resize, so a view change at the new size is
                // what gets checked.
                v.Show(form);
                Settle();
                // Fails when the form refuses its minimum or cannot take 1920 x 1080.
                EXPECT_EQ(form->size(), size);
                // Saved as <folder>/<form>_<view>_<size>.png, for example
                // tramor-8_gpis_minimum.png.
                if (!shots.isEmpty())
                    form->grab().save(QStringLiteral("%1/%2_%3_%4.png")
                                          .arg(shots, QString::fromLatin1(c.Name), v.Name,
                                               QString::fromLatin1(sizeNames[s])));
                // Faults are added with ADD_FAILURE so every view and size of every form is still
                // checked after one fails.
                for (const std::string& fault : ViewFaults(form, v))
                    ADD_FAILURE() << fault;
                for (const std::string& fault : test::ChartFaults(form))
                    ADD_FAILURE() << fault;
                for (const std::string& fault : LayoutFaults(form))
                    ADD_FAILURE() << fault;
            }
        }
    }
}
