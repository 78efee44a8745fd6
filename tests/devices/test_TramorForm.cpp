// The Tramor form under the offscreen platform, acting as an operator on controls found by
// their names, with the models connected to a simulated device on loopback: what each model
// shows, the three views, the outputs' editors, copy and paste of an output, the GPI action
// lists and their room in the device's memory, the LMI, the GPI states, the baud rate, the
// options and the password lock, and the password nowhere but on its way to the device.
#include "blocks/ChannelGraph.h"
#include "blocks/FormInstOwned.h"
#include "blocks/Globals.Intf.h"
#include "blocks/Intf.OSC.Forms.h"
#include "devices/ModelForms.h"
#include "devices/Tramor.h"
#include "devices/TramorForm.h"
#include "foundation/FMXClipboard.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.Server.h"
#include "tests/blocks/HelperFormsSupport.h"
#include "tests/blocks/OSCMethodListerSupport.h"
#include "tests/devices/ComposedCommands.h"
#include "tests/devices/TramorTestSupport.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/devcomm/SimModelLink.h"
#include "tests/devcomm/TramorSimMemory.h"
#include "tests/support/FakeClock.h"
#include "tests/support/OSCBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SecretWatch.h"
#include "ui/EditableRadioButton.h"
#include "ui/FMX.AdvTabControl.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/HeaderPanel.h"
#include "tests/support/Operator.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <QToolButton>

using namespace korvel;
using namespace korvel::helpertest;
using namespace korvel::simtest;

namespace {

// The host the programs do not bind: moves controls as the null host does and counts what the
// form asks of it.
class TTestHost : public TIaAObject, public virtual ITolvanMain {
    KORVEL_INTERFACES(TIaAObject, ITolvanMain)
public:
    // Every call this host doesn't answer itself goes to AInner, the host that was in place before
    // it.
    explicit TTestHost(IntfPtr<ITolvanMain> AInner) : FInner(std::move(AInner)) {}
    QWidget* MainForm() override { return nullptr; }
    QString ApplicationTitle() override { return QStringLiteral("Tramor test"); }
    bool ProjectModified() override { return false; }
    // Counts each move and still passes it on, so the embedded forms are placed just as the inner
    // host would place them.
    void MoveChildControls(QWidget* ASource, QWidget* ADest, int AFlags) override {
        ++Moves;
        FInner->MoveChildControls(ASource, ADest, AFlags);
    }
    void ShowStatus(const QString&) override {}
    TVersion GetVersion() override { return FInner->GetVersion(); }
    // Records the form and passes the callback on, so the inner host keeps delivering clipboard
    // changes to it.
    void RegisterClipboardListener(QWidget* AForm, TClipboardListener ACallback) override {
        Listeners.push_back(AForm);
        FInner->RegisterClipboardListener(AForm, std::move(ACallback));
    }
    void UnregisterClipboardListener(QWidget* AForm) override {
        // std::erase drops every entry for AForm, even if the form registered more than once.
        std::erase(Listeners, AForm);
        FInner->UnregisterClipboardListener(AForm);
    }
    // Only counted; the response chart check expects exactly one opening.
    void ResponseExpanderOpened() override { ++ExpanderOpened; }

    int Moves = 0;
    int ExpanderOpened = 0;
    std::vector<QWidget*> Listeners;

private:
    IntfPtr<ITolvanMain> FInner;
};

// A method of the test's own making.
IntfPtr<IOSCMethod> Method(const QString& AAddress, const QByteArray& ABlob) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(AAddress);
    m->OSCCreateParameter(opBlob)->SetAsBlob(ABlob);
    return m;
}
// "/rs232/out" with ANBytes bytes: on the wire 12 (address) + 4 (",b") + 4 (size) + ANBytes.
IntfPtr<IOSCMethod> Rs232(int ANBytes) {
    return Method(QStringLiteral("/rs232/out"), QByteArray(ANBytes, 'x'));
}
// The expected wire bytes, made by the simulator's encoder independently of the model's methods.
QByteArray Rs232Bytes(int ANBytes) {
    return SimOscMessage("/rs232/out", "b", SimOscBlob(QByteArray(ANBytes, 'x')));
}
// The cast keeps the bit pattern, so values of 2^31 and above still come out as four bytes.
QByteArray Word(std::uint32_t AValue) {
    return SimOscInt(static_cast<std::int32_t>(AValue));
}
QByteArray Half(std::uint16_t AValue) {
    // Worked: 120 becomes "78", padded to "0078", giving bytes 00 78; the padding doesn't cut, so
    // only values up to 0xFFFF give two bytes.
    return QByteArray::fromHex(QByteArray::number(AValue, 16).rightJustified(4, '0'));
}

// Joins a model of type TModel to a simulated Tramor device, builds the form over it, and puts a
// counting host in place for the link's lifetime.
template <class TModel> class TTramorLink : public TSimModelLink<TModel, TTramorSimDevice> {
public:
    using TSimModelLink<TModel, TTramorSimDevice>::Sim;
    using TSimModelLink<TModel, TTramorSimDevice>::Model;

    // The base class builds Sim before any member, which Memory needs, as it watches the
    // simulator.
    TTramorLink() : TSimModelLink<TModel, TTramorSimDevice>(TModel::DevType), Memory(Sim) {
        Timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 20; });
        // An empty clipboard makes each link start with Paste disabled.
        Clipboard()->Clear();
        FOldHost = GetTolvanMain;
        Host = TIaAObject::Create<TTestHost>(GetTolvanMain());
        IntfPtr<TTestHost> host = Host;
        // The host is swapped before forms are bound and the form is made, so every move and
        // clipboard registration goes through the test host.
        GetTolvanMain = [host] { return IntfPtr<ITolvanMain>(host.get()); };
        BindModelForms();
        this->Attach(TIaAObject::Create<TModel>());
        Form = std::make_unique<TFormTramor>();
        // The form gets the model's instance before it is shown and before it adopts its children.
        Form->SetInstOwner(Model->Instance());
        Form->show();
        Form->AdoptDirectChildren();
        // Lets the shown form lay itself out before any lookup or click.
        QApplication::processEvents();
    }
    ~TTramorLink() {
        // The form goes first, while the model and host it uses still exist; the old host is
        // restored last.
        Form.reset();
        this->Release();
        GetTolvanMain = FOldHost;
    }
    // Connected, with the device's lists, states and baud rate read back.
    bool Connect() {
        // A refused connection returns false at once, without waiting.
        if (!Model->Device()->Connect()) return false;
        return PumpUntil(
            [&] {
                // The read-back counts as finished when the last read was at the UART address and
                // the model's rate matches the one held in memory.
                return !Memory.Reads.empty() &&
                       Memory.Reads.back() == TTramorSimMemory::UARTAddress &&
                       Model->GetUARTBaudRate() == Memory.BaudRate;
            },
            5000);
    }
    // Waits until the device holds ABlock at AAddress.
    bool Holds(std::uint32_t AAddress, const QByteArray& ABlock) {
        // Polls for up to 3 seconds; a block at AAddress that differs counts the same as no block.
        return PumpUntil(
            [&] {
                auto it = Memory.Memory.find(AAddress);
                return it != Memory.Memory.end() && it->second == ABlock;
            },
            3000);
    }
    template <class T = QWidget> T* Find(const QString& AName) const {
        return korvel::test::Find<T>(Form.get(), AName);
    }
    template <class T = QWidget> T* Find(const char* AName) const {
        return Find<T>(QString::fromLatin1(AName));
    }
    void Click(const char* AName) { korvel::test::Click(Find<QAbstractButton>(AName)); }
    void Type(const char* AName, const QString& AText) {
        korvel::test::Type(Find<QLineEdit>(AName), AText);
    }
    // Tags count from 0 and the buttons from 1: tag 0 is ViewRB1 (DSP), 1 is GPIs, 2 is Setup.
    void View(int ATag) { Click(QStringLiteral("ViewRB%1").arg(ATag + 1).toLatin1().constData()); }
    IOSCMethodListerForm* Lister() const { return Form->GPIForm(); }
    // The lister's own buttons.
    void ListerClick(const char* AName) {
        // Searches the lister's own form, since names such as SaveButton may also occur elsewhere
        // on the Tramor form.
        QWidget* lister = Form->GPIForm()->Form();
        auto* b = lister->findChild<QAbstractButton*>(QString::fromLatin1(AName));
        // A failed ASSERT here ends only this helper; the caller keeps running.
        ASSERT_TRUE(b) << AName;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The "/osc/write" the device heard after AFrom, as (address, block): reliable ones, or
    // plain ones.
    using TWrites = std::vector<std::pair<std::uint32_t, QByteArray>>;
    // Keeps only /osc/write messages with at least two parameters: an address taken as unsigned,
    // then the block.
    static TWrites WritesIn(const std::vector<IntfPtr<IOSCMethod>>& AList, std::size_t AFrom) {
        TWrites r;
        for (std::size_t i = AFrom; i < AList.size(); ++i) {
            IOSCMethod* m = AList[i].get();
            if (m->OSCMethodAddress() == QLatin1String("/osc/write") && m->OSCParameterCount() >= 2)
                r.emplace_back(m->Parameter(0)->AsUInt(), m->Parameter(1)->AsBlob());
        }
        return r;
    }
    TWrites Writes(std::size_t AFrom) const { return WritesIn(Sim.Osc.Reliable, AFrom); }
    TWrites PlainWrites(std::size_t AFrom) const { return WritesIn(Sim.Osc.Plain, AFrom); }
    // Marks are indexes into the recorded messages; Writes(mark) then sees only what came after.
    std::size_t Mark() const { return Sim.Osc.Reliable.size(); }
    std::size_t PlainMark() const { return Sim.Osc.Plain.size(); }

    // Declared before Memory and the form, so the shortened timings hold from the start and
    // outlast both.
    TShortTimings Timings;
    TTramorSimMemory Memory;
    TOperator Operator;
    IntfPtr<TTestHost> Host;
    std::unique_ptr<TFormTramor> Form;

private:
    std::function<IntfPtr<ITolvanMain>()> FOldHost;
};

// Saves a picture of the form when KORVEL_FORM_SHOTS names a folder (a visual check aid).
void Shoot(QWidget* AForm, const QString& AName) {
    // With the variable unset or empty, nothing is saved.
    const QByteArray dir = qgetenv("KORVEL_FORM_SHOTS");
    if (!dir.isEmpty())
        AForm->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + AName +
                           QStringLiteral(".png"));
}

// ---------------------------------------------------------------------------------------------

TEST(TramorForm, EveryControlOfTheFormIsThereWithItsTextAndTag) {
    // The full model is used here because only it has the options and GPI count that the texts
    // below belong to; the lookups alone are the presence check.
    TTramorLink<TTramor> l;
    QStringList names = {"AllLayout",
                         "ChannelsTabControl",
                         "EQTabButton",
                         "MixerTabButton",
                         "XOverTabButton",
                         "LimiterTabButton",
                         "EQLayout",
                         "MixerLayout",
                         "XOverLayout",
                         "LimiterLayout",
                         "GainGB",
                         "GainLayout",
                         "CopyButton",
                         "PasteButton",
                         "ChannelsLayout",
                         "Expander1",
                         "GPIsLayout",
                         "GPIsGB",
                         "GPIEventRB1",
                         "GPIEventRB2",
                         "LMIOptionsGB",
                         "LMIEnabledCB",
                         "LMILowLevelEdit",
                         "LMIHighLevelEdit",
                         "GPIDirectionGB",
                         "GPIFormLayout",
                         "OptionsLayout",
                         "PassLocksLayout",
                         "PassLockEdit1",
                         "PassLockEdit2",
                         "LockButton",
                         "OptionsCB1",
                         "OptionsCB2",
                         "UartBaudRateEdit",
                         "ApplyOptionsButton",
                         "ConnectionSettingsGB",
                         "GeneralPanel",
                         "MasterLayout",
                         "PresetsLayout",
                         "NetworkLayout",
                         "BaseLayout",
                         "MainLayout",
                         "DSPLayout"};
    // Adds 8 output tabs, GPIRB0 to GPIRB12 (13 entries, 0 being the LMI), 7 lock boxes, and 3 GPI
    // state and 3 view buttons to the fixed names.
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("ChannelTRB%1").arg(i);
    for (int i = 0; i <= 12; ++i)
        names << QStringLiteral("GPIRB%1").arg(i);
    for (int i = 1; i <= 7; ++i)
        names << QStringLiteral("PassLockCB%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        names << QStringLiteral("GPIDirectionRB%1").arg(i) << QStringLiteral("ViewRB%1").arg(i);
    // The result of each lookup is dropped, so whether a name is missing is left to
    // korvel::test::Find itself.
    for (const QString& n : names)
        l.Find(n);

    struct TText {
        const char* Name;
        const char* Text;
    };
    const TText texts[] = {{"GPIRB0", "LMI"},
                           {"GPIRB12", "GPI 12"},
                           {"GPIEventRB1", "On Activate"},
                           {"GPIEventRB2", "On Deactivate"},
                           {"GPIDirectionRB2", "Output Active"},
                           {"GPIDirectionRB3", "Output Inactive"},
                           {"PassLockCB4", "Store Presets"},
                           {"PassLockCB7", "GPIs"},
                           {"OptionsCB1", "Disable front pannel (Tramor 8 only)"},
                           {"OptionsCB2", "Disable serial port (Tramor MX Only)"},
                           {"LockButton", "Lock"},
                           {"ApplyOptionsButton", "Apply"},
                           {"ViewRB3", "Setup"},
                           {"EQTabButton", "EQ"},
                           {"LimiterTabButton", "Limiter"}};
    for (const TText& t : texts)
        EXPECT_EQ(l.Find<QAbstractButton>(t.Name)->text(), QString::fromLatin1(t.Text)) << t.Name;
    EXPECT_EQ(l.Find<QGroupBox>("LMIOptionsGB")->title(), QStringLiteral("LMI Options"));
    EXPECT_EQ(l.Find<QGroupBox>("GainGB")->title(), QStringLiteral("Level"));
    EXPECT_EQ(l.Find<TExpander>("Expander1")->Text(), QStringLiteral("Complete Response"));
    EXPECT_EQ(l.Find<THeaderPanel>("GeneralPanel")->Text(), QStringLiteral("GENERAL"));
    EXPECT_EQ(l.Find<TEditableAdvTabRadioButton>("ChannelTRB5")->Text(),
              QStringLiteral("Output 5"));
    // The lock boxes stand for these bits of the password flags.
    const std::uint32_t tags[] = {1u << 16, 1u << 17, 1u << 18, (1u << 22) | (1u << 6),
                                  1u << 19, 1u << 20, 1u << 21};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(l.Find(QStringLiteral("PassLockCB%1").arg(i + 1))->property("Tag").toUInt(),
                  tags[i]);
    // The password is typed blind.
    for (const char* e : {"PassLockEdit1", "PassLockEdit2"})
        EXPECT_EQ(l.Find<QLineEdit>(e)->echoMode(), QLineEdit::Password) << e;
    // The embedded forms are placed through the host, which also hears about the clipboard.
    EXPECT_GE(l.Host->Moves, 4);
    // The form registers itself, not a child, as clipboard listener, which the copy test's
    // disabling of Paste relies on.
    EXPECT_NE(std::find(l.Host->Listeners.begin(), l.Host->Listeners.end(), l.Form.get()),
              l.Host->Listeners.end());
    EXPECT_FALSE(l.Find("PresetsLayout")->findChildren<QComboBox*>().isEmpty());
    EXPECT_FALSE(l.Find("ConnectionSettingsGB")->findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(l.Find("ResponseLayout")->findChild<QWidget*>(QStringLiteral("CheckBoxesGB")));
    EXPECT_TRUE(l.Find("GPIFormLayout")->isAncestorOf(l.Lister()->Form()));
}

TEST(TramorForm, EachModelShowsItsGPIsAndTheLMI) {
    // Both models live side by side, each with its own form and simulated device, so the cases
    // below compare them on equal terms.
    TTramorLink<TTramor8> eight;
    TTramorLink<TTramor> mx;
    struct TCase {
        const char* Model;
        QWidget* Form;
        int GPIs;
    } cases[] = {{"Tramor 8", eight.Form.get(), 4}, {"Tramor MX", mx.Form.get(), 12}};
    for (const TCase& c : cases) {
        auto* view = c.Form->findChild<QRadioButton*>(QStringLiteral("ViewRB2"));
        // Clicks 8 pixels in from the left, halfway down, on the radio button that shows the GPI
        // view.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(8, view->height() / 2));
        EXPECT_TRUE(c.Form->findChild<QWidget*>(QStringLiteral("GPIRB0"))->isVisible()) << c.Model;
        // GPIRB1 to GPIRB12 are all built for either model; only the first 4 (Tramor 8) or all 12
        // (Tramor MX) are shown.
        for (int i = 1; i <= 12; ++i)
            EXPECT_EQ(c.Form->findChild<QWidget*>(QStringLiteral("GPIRB%1").arg(i))->isVisible(),
                      i <= c.GPIs)
                << c.Model << " GPI " << i;
        // Entering the view leaves GPI 1 selected, so its list is the one open by default.
        EXPECT_TRUE(c.Form->findChild<QRadioButton*>(QStringLiteral("GPIRB1"))->isChecked());
    }
}

TEST(TramorForm, TheViewButtonsShowOneViewAndNameIt) {
    TTramorLink<TTramor8> l;
    struct TCase {
        int Tag;
        const char* Title;
        const char* Shown;
    } cases[] = {{1, "GPIs", "GPIsLayout"}, {2, "Setup", "OptionsLayout"}, {0, "DSP", "DSPLayout"}};
    for (const TCase& c : cases) {
        l.View(c.Tag);
        EXPECT_EQ(l.Find<THeaderPanel>("AllLayout")->Text(), QString::fromLatin1(c.Title));
        for (const char* layout : {"DSPLayout", "GPIsLayout", "OptionsLayout"})
            EXPECT_EQ(l.Find(layout)->isVisible(), std::string(layout) == c.Shown)
                << c.Title << " " << layout;
    }
}

TEST(TramorForm, TheMinimumSizeKeepsTheOutputTabsAndTheResponseChartInView) {
    TTramorLink<TTramor> l;
    IntfPtr<ISizeConstraint> size;
    // The form is cast to IInstOwned first, the interface through which ISizeConstraint is
    // queried.
    ASSERT_TRUE(Supports<ISizeConstraint>(static_cast<IInstOwned*>(l.Form.get()), size));
    // A maximum of 0 stands for no upper bound in either direction.
    EXPECT_EQ(size->MaxWidth(), 0);
    EXPECT_EQ(size->MaxHeight(), 0);
    const int w = size->MinWidth(), h = size->MinHeight();
    l.Form->resize(w, h);
    QApplication::processEvents();
    auto* paste = l.Find("PasteButton");
    // The Paste button's right edge, mapped to form coordinates, must lie at least 30 pixels
    // inside the minimum width.
    EXPECT_LE(paste->mapTo(l.Form.get(), QPoint(paste->width(), 0)).x(), w - 30);
    // Asking again at the minimum size gives the same width, so the constraint doesn't follow the
    // current size.
    EXPECT_EQ(size->MinWidth(), w) << "the same at its minimum";
    auto* expander = l.Find<TExpander>("Expander1");
    // The minimum height is the expander's top within BaseLayout plus 300, which leaves room for
    // the response chart.
    EXPECT_EQ(expander->mapTo(l.Find("BaseLayout"), QPoint(0, 0)).y() + 300, h);
    EXPECT_GE(l.Form->height() - expander->mapTo(l.Form.get(), QPoint(0, 0)).y(), 290);
    const char* views[] = {"DSP", "GPIs", "Setup"};
    // Picture files are written only when KORVEL_FORM_SHOTS is set; otherwise this loop just
    // switches views.
    for (int v : {0, 1, 2}) {
        l.View(v);
        QApplication::processEvents();
        Shoot(l.Form.get(), QStringLiteral("TramorForm-%1").arg(QString::fromLatin1(views[v])));
    }
}

TEST(TramorForm, AnOutputShowsItsOwnEditorsAndStrips) {
    TTramorLink<TTramor> l;
    TTramorPreset* preset = l.Model->Preset();
    ASSERT_TRUE(preset);
    // Returns nullptr for an editor that is not a TFormInstOwned, and such an editor never matches
    // a preset block's instance.
    auto ownerOf = [](QWidget* AForm) {
        auto* f = dynamic_cast<TFormInstOwned*>(AForm);
        return f ? f->InstOwner() : nullptr;
    };
    auto instanceOf = [](auto ABlock) { return FindPart<IInstance>(ABlock.get()).get(); };
    // These are outputs 1, 4, 7 and 8, covering the first, a middle one, and both sides of the
    // limiter split at output 8.
    for (int i : {0, 3, 6, 7}) {
        QTest::mouseClick(
            l.Find<TEditableAdvTabRadioButton>(QStringLiteral("ChannelTRB%1").arg(i + 1))->Object(),
            Qt::LeftButton);
        EXPECT_EQ(l.Form->SelectedOutput(), i);
        EXPECT_EQ(ownerOf(l.Form->EQForm()), instanceOf(preset->Equalizer(i))) << i;
        EXPECT_EQ(ownerOf(l.Form->XOverForm()), instanceOf(preset->XOver(i))) << i;
        // Output 8 has the second dynamics block, every other output the first.
        EXPECT_EQ(ownerOf(l.Form->LimiterForm()),
                  instanceOf(l.Model->Preset()->Limiter(i == 7 ? 1 : 0)))
            << i;
        EXPECT_EQ(l.Form->ChannelResponse()->ChIndex(), i);
        // The editors fill their pages; the level strip and the mixer row are that output's.
        EXPECT_TRUE(l.Find("EQLayout")->isAncestorOf(l.Form->EQForm()) ||
                    !l.Find("EQLayout")->findChildren<QWidget*>().isEmpty());
        EXPECT_FALSE(l.Find("GainLayout")->findChildren<QWidget*>().isEmpty());
        EXPECT_FALSE(l.Find("MixerLayout")->findChildren<QWidget*>().isEmpty());
    }
    EXPECT_FALSE(l.Find("MasterLayout")->findChildren<QWidget*>().isEmpty());
    // The response chart opens through the host.
    auto* expander = l.Find<TExpander>("Expander1");
    // Collapsing first makes the click an opening, which is what the host is told of; one click
    // gives a count of exactly 1.
    expander->SetIsExpanded(false);
    QTest::mouseClick(expander->Button(), Qt::LeftButton);
    EXPECT_TRUE(expander->IsExpanded());
    EXPECT_EQ(l.Host->ExpanderOpened, 1);
}

TEST(TramorForm, RenamingAnOutputTabRenamesItsChannelAndBack) {
    TTramorLink<TTramor8> l;
    // The channels part of the model's instance is the one the tab names read and write.
    IntfPtr<IHasChannels> channels = FindPart<IHasChannels>(l.Model->Instance());
    ASSERT_TRUE(channels);
    auto* tab = l.Find<TEditableAdvTabRadioButton>("ChannelTRB3");
    // A double click on the tab's edit object puts the tab into editing.
    QTest::mouseDClick(tab->EditObject(), Qt::LeftButton);
    ASSERT_TRUE(tab->IsEditing());
    // Selecting all makes the typed name replace the old one rather than add to it.
    tab->Edit()->selectAll();
    QTest::keyClicks(tab->Edit(), QStringLiteral("Sub L"));
    QTest::keyClick(tab->Edit(), Qt::Key_Return);
    // Tab 3 is output index 2, since the channels are counted from 0 and the tabs from 1.
    EXPECT_EQ(channels->getOutputs(2)->ChName(), QStringLiteral("Sub L"));
    EXPECT_EQ(channels->getOutputs(1)->ChName(),
              l.Find<TEditableAdvTabRadioButton>("ChannelTRB2")->Text());
    // A name changed elsewhere shows on its tab.
    channels->getOutputs(6)->SetChName(QStringLiteral("Delay tower"));
    EXPECT_EQ(l.Find<TEditableAdvTabRadioButton>("ChannelTRB7")->Text(),
              QStringLiteral("Delay tower"));
}

TEST(TramorForm, AnOutputChannelIsCopiedAndPastedWithItsSettings) {
    TTramorLink<TTramor8> l;
    IntfPtr<IHasChannels> channels = FindPart<IHasChannels>(l.Model->Instance());
    ASSERT_TRUE(channels);
    // The output's own buttons (the presets editor has a Copy and a Paste of its own).
    QWidget* dsp = l.Find("DSPLayout");
    // FindDirectChildrenOnly keeps the presets editor's own Copy and Paste, which sit deeper, out
    // of the match.
    auto* copy = dsp->findChild<QPushButton*>("CopyButton", Qt::FindDirectChildrenOnly);
    auto* paste = dsp->findChild<QPushButton*>("PasteButton", Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(copy && paste);
    // Paste starts disabled because the link cleared the clipboard before the form was made.
    EXPECT_FALSE(paste->isEnabled());
    // Output 1 is set to -9 dB before copying, so the copied data carries a value that output 4
    // lacks.
    channels->getOutputs(0)->ChGain()->SetValueDB(-9.0f);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_TRUE(paste->isEnabled());
    QTest::mouseClick(l.Find<TEditableAdvTabRadioButton>("ChannelTRB4")->Object(), Qt::LeftButton);
    ASSERT_EQ(l.Form->SelectedOutput(), 3);
    EXPECT_TRUE(paste->isEnabled());
    // A precondition: output 4 must differ, or the paste below would prove nothing.
    ASSERT_NE(channels->getOutputs(3)->ChGain()->ValueDB(), -9.0f);
    // Empties the operator's queue of earlier messages, so the next Take holds only what Paste
    // asked.
    l.Operator.Take();
    QTest::mouseClick(paste, Qt::LeftButton);
    // Pasting over an output asks the operator nothing.
    EXPECT_TRUE(l.Operator.Take().isEmpty());
    // The output's settings travel with it; the copied output keeps its own.
    EXPECT_FLOAT_EQ(channels->getOutputs(3)->ChGain()->ValueDB(), -9.0f);
    EXPECT_FLOAT_EQ(channels->getOutputs(0)->ChGain()->ValueDB(), -9.0f);
    // Something else on the clipboard: nothing to paste.
    Clipboard()->Clear();
    // Listeners are told of the change by hand, as the clipboard was cleared outside the form.
    NotifyClipboardListeners();
    EXPECT_FALSE(paste->isEnabled());
}

// The device loads the preset edited here once more (another console chose it again) and says
// so in a datagram of its own: the device is asked for the preset's contents once and told
// nothing else, and the operator's edit gives way to the device's answer, on the form too. The
// answer marks the preset modified as any report from the device does.
TEST(TramorForm, AReportOfThePresetEditedFetchesTheDevicesContents) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    // The presets' requests on connection are out.
    ASSERT_TRUE(PumpUntil(
        [&] { return l.Sim.Osc.HeardAddresses().contains(QStringLiteral("/presets/onstart/get")); },
        10000));
    IPreseteable* bank = l.Model->Presets();
    IntfPtr<IGain> gain = l.Model->Preset()->OutputGains()->getChannels(0);
    IntfPtr<IInstance> instance =
        IntfPtr<IInterface>(bank->PresetCurrent()->PresetInstance()).As<IInstance>();
    ASSERT_TRUE(instance);
    ASSERT_FALSE(bank->LiveMode());
    ASSERT_EQ(bank->EditPreset(), 0);
    // Preset 1 keeps output 1 at -3 dB, here and on the device.
    gain->SetValueDB(-3.0f);
    // The -3 dB baseline is set and the modified flag cleared, so the later Modified checks see
    // only what follows.
    instance->SetModified(false);
    // Eight stored presets, all empty except preset 1, whose contents set output 1 to -3 dB when
    // fetched.
    l.Sim.Osc.Presets.StoredReports.assign(8, {});
    l.Sim.Osc.Presets.StoredReports[0] = {
        SimOscMessage("/out1/gain", "fFF", korvel::test::OscFloat(-3.0f))};
    // The operator sets output 1 to -12 dB.
    QTest::mouseClick(l.Find<TEditableAdvTabRadioButton>("ChannelTRB1")->Object(), Qt::LeftButton);
    auto* value = korvel::test::Find<QLineEdit>(l.Find("GainLayout"), "ValueEdit");
    ASSERT_TRUE(value);
    korvel::test::TypeEnter(value, QStringLiteral("-12"));
    // Moving focus away ends the edit.
    value->clearFocus(); // on to something else
    ASSERT_FLOAT_EQ(gain->ValueDB(), -12.0f);
    ASSERT_TRUE(instance->Modified());
    // The device has the operator's -12 dB (the -3 dB before it went there too).
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const auto& m : l.Sim.Osc.Plain)
                if (m->OSCMethodAddress() == QLatin1String("/out1/gain") &&
                    m->OSCParameterCount() > 1 && m->Parameter(1)->AsFloat() == -12.0f)
                    return true;
            return false;
        },
        10000));
    // Lets late traffic land before both marks are taken, so the checks below count only what the
    // reports cause.
    PumpFor(30);
    const std::size_t plain = l.PlainMark();
    const std::size_t reliable = l.Mark();

    // Status 1 names edit preset 0, the one edited here, in the device's 1-based numbering.
    l.Sim.Send(SimOscMessage("/presets/setStatus", "i", SimOscInt(1)));
    // Any plain message after the mark shows the report was acted on.
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Plain.size() > plain; }, 10000));
    // A report behind the device's answer: once it is in, so is the answer.
    l.Sim.Send(SimOscMessage("/presets/edit/exec", "i", SimOscInt(3)));
    ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == 2; }, 10000));
    PumpFor(30);
    std::vector<TSentMsg> heard;
    for (std::size_t i = plain; i < l.Sim.Osc.Plain.size(); ++i)
        heard.push_back(DescribeMethod(l.Sim.Osc.Plain[i].get()));
    // The one expected request: a fetch with arguments -1 and T; no gain or other setting follows
    // it.
    const TSentMsg get{QStringLiteral("/presets/get"), {QStringLiteral("-1"), QStringLiteral("T")}};
    EXPECT_EQ(heard, std::vector<TSentMsg>{get});
    EXPECT_EQ(l.Sim.Osc.Reliable.size(), reliable) << "nothing reliable went to the device";
    EXPECT_EQ(bank->EditPreset(), 0);
    // The device's stored -3 dB has replaced the operator's -12 dB, both in the model and in the
    // text of the value edit.
    EXPECT_FLOAT_EQ(gain->ValueDB(), -3.0f);
    EXPECT_EQ(value->text(), QStringLiteral("-3.00 dB"));
    EXPECT_TRUE(instance->Modified());
}

// A stream of reports from the device, one a datagram: the preset edited here loaded again and
// again, or another preset each time, while the operator moves output 1's gain strip. A fetch of
// the device's contents waits for its answer and the reports meanwhile ask once more after it, so
// the link's sending never fills with fetches: every move reaches the device within a second of
// the stream's end, in order, and no wait runs inside another meanwhile. The clock stands while
// the stream comes (the pause between the link's packets and a fetch's time for its answer run
// on it), then moves on a second, a pause at a time.
TEST(TramorForm, AStreamOfPresetReportsLetsTheOperatorsMovesThrough) {
    // 400 and 240 reports, with a move after every tenth, give 40 and 24 moves of the gain.
    struct TCase {
        const char* What;
        bool Changing;
        int Reports;
    } const cases[] = {
        {"the preset edited, again and again", false, 400},
        {"another preset each time", true, 240},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTramorLink<TTramor8> l;
        ASSERT_TRUE(l.Connect());
        ASSERT_TRUE(PumpUntil(
            [&] {
                return l.Sim.Osc.HeardAddresses().contains(QStringLiteral("/presets/onstart/get"));
            },
            10000));
        IPreseteable* bank = l.Model->Presets();
        // The device answers a fetch with output 2's gain in the preset it edits.
        l.Sim.Osc.Presets.StoredReports.assign(8, {});
        for (std::size_t p = 0; p < 8; ++p)
            l.Sim.Osc.Presets.StoredReports[p] = {SimOscMessage(
                "/out2/gain", "fFF", korvel::test::OscFloat(-1.0f - static_cast<float>(p)))};
        QTest::mouseClick(l.Find<TEditableAdvTabRadioButton>("ChannelTRB1")->Object(),
                          Qt::LeftButton);
        auto* value = korvel::test::Find<QLineEdit>(l.Find("GainLayout"), "ValueEdit");
        ASSERT_TRUE(value);
        // The link's OSC server is reached directly to read how many packets still wait to be
        // sent.
        auto* server = dynamic_cast<TOSCServer*>(l.Link->GetOSCServer().get());
        ASSERT_TRUE(server);
        // Traffic from selecting the tab settles before the mark, so heard() sees only this
        // stream.
        PumpFor(30);
        const std::size_t plain = l.PlainMark();
        // Collects plain messages to AAddress sent after the mark, in the order the device heard
        // them.
        auto heard = [&](const QString& AAddress) {
            std::vector<IOSCMethod*> r;
            for (std::size_t i = plain; i < l.Sim.Osc.Plain.size(); ++i)
                if (l.Sim.Osc.Plain[i]->OSCMethodAddress() == AAddress)
                    r.push_back(l.Sim.Osc.Plain[i].get());
            return r;
        };
        auto heardMoves = [&] {
            std::vector<float> r;
            for (IOSCMethod* m : heard(QStringLiteral("/out1/gain")))
                r.push_back(m->Parameter(1)->AsFloat());
            return r;
        };

        // From here the clock stands still until Advance, so packet pauses and fetch timeouts can
        // only run out in the loop after the stream.
        korvel::test::TFakeClock clock(ClockMs());
        // A wait inside another shows here: the sampler runs inside every wait.
        int deepest = 0;
        QObject sampling;
        QTimer sampler;
        // The 1 ms sampler keeps the deepest WaitProcessingMessagesDepth seen; a wait nested
        // inside another wait would push it to 2.
        QObject::connect(&sampler, &QTimer::timeout, &sampling,
                         [&] { deepest = std::max(deepest, WaitProcessingMessagesDepth()); });
        sampler.start(1);
        std::vector<float> moves;
        int longestQueue = 0;
        int marker = 1;
        for (int i = 0; i < c.Reports; ++i) {
            // Changing: 1 + i % 8 cycles presets 1 to 8; otherwise every report names the edit
            // preset, given 1-based.
            const int preset = c.Changing ? 1 + i % 8 : bank->EditPreset() + 1;
            l.Sim.Send(SimOscMessage("/presets/setStatus", "i", SimOscInt(preset)));
            // Nine of every ten reports arrive with no move between them; the tenth (i = 9, 19,
            // ...) is followed by one.
            if (i % 10 != 9) continue;
            // The operator moves the gain, and the device reports the executing preset behind
            // the ten: once that is in, so are they.
            moves.push_back(-10.0f - 0.25f * static_cast<float>(moves.size()));
            // Two decimals spell every quarter step exactly, so the device's float can be compared
            // with ==.
            korvel::test::TypeEnter(value, QString::number(moves.back(), 'f', 2));
            value->clearFocus();
            // The marker cycles 2, 3, ... 8, 1, and each one differs from the last, so the wait
            // below can't be met by an earlier report.
            marker = marker % 8 + 1;
            l.Sim.Send(SimOscMessage("/presets/edit/exec", "i", SimOscInt(marker)));
            // PresetExecuting counts from 0, hence marker - 1.
            ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == marker - 1; }, 10000));
            // Sampled once per ten reports, after that batch has been handled.
            longestQueue = std::max(longestQueue, server->PendingTxCount());
        }
        // The stream is over: a second passes, a pause between packets at a time.
        for (int ms = 0; ms < 1000; ms += 5) {
            const int datagrams = l.Sim.Osc.Datagrams;
            const bool waiting = server->PendingTxCount() > 0;
            clock.Advance(5);
            // A packet went when one waited: the device hears it before time moves on.
            if (waiting || server->PendingTxCount() > 0)
                PumpUntil([&] { return l.Sim.Osc.Datagrams > datagrams; }, 5000);
        }
        // The first fetch, and one more for the reports that came while it waited.
        const QString get = QStringLiteral("/presets/get");
        // Waits for every move to be heard in order and for at least two fetches.
        EXPECT_TRUE(
            PumpUntil([&] { return heardMoves() == moves && heard(get).size() >= 2; }, 5000))
            << heardMoves().size() << " of " << moves.size() << " moves heard";
        PumpFor(30);
        // After the extra pump there are exactly two fetches: the first, and one standing for all
        // the reports that came while it waited.
        EXPECT_EQ(heard(get).size(), 2u);
        // The send queue never held more than one packet per move plus two.
        EXPECT_LE(longestQueue, static_cast<int>(moves.size()) + 2);
        // A depth of 1 is the plain pump; no wait ran inside another.
        EXPECT_LE(deepest, 1);
        sampler.stop();
    }
}

// ---------------------------------------------------------------------------------------------
// GPIs

const QString NoSpace = QStringLiteral("Not enough space to store GPI data. Remove GPI commands.");

// Worked numbers: 28 + 968 = 996 fits in 1000, while 28 + 972 = 1000 is refused, so a list must
// stay under its size; on the LMI, 36 + 960 = 996 fits and 36 + 964 = 1000 is refused.
TEST(TramorForm, AnActionThatFillsTheListsRoomIsRefusedWithTheLMIBytesCounted) {
    // Tramor 8: 1000 bytes a list. A list of one action of n blob bytes takes
    // 4 (its length) + 20 + n + 4 (the end), and 8 more on the LMI.
    TTramorLink<TTramor8> l;
    l.View(1);
    struct TCase {
        const char* What;
        int Entry; // GPIRB index: 0 is the LMI
        int Bytes;
        bool Added;
    } cases[] = {
        {"GPI, one word short of the room", 1, 968, true},
        {"GPI, exactly the room", 1, 972, false},
        {"LMI, one word short with the LMI bytes", 0, 960, true},
        {"LMI, fits only without the LMI bytes", 0, 964, false},
    };
    // Confirms the 20-byte overhead the cases assume: a 972-byte blob makes a 992-byte message.
    ASSERT_EQ(Rs232Bytes(972).size(), 20 + 972);
    for (const TCase& c : cases) {
        // Each case selects its entry before the list is set.
        l.Click(QStringLiteral("GPIRB%1").arg(c.Entry).toLatin1().constData());
        // A "No" is queued in case selecting the entry asks about a modified list left behind.
        l.Operator.Answer({TOperator::No});
        // Empties the list, so each case starts from no actions.
        l.Lister()->SetMethods({});
        // Clears prompts from switching entries, so the check below sees only what AddMethod
        // asked.
        l.Operator.Take();
        l.Lister()->AddMethod(Rs232(c.Bytes).get());
        EXPECT_EQ(l.Lister()->Methods().size(), c.Added ? 1u : 0u) << c.What;
        EXPECT_EQ(l.Operator.Take(), c.Added ? QStringList() : QStringList{NoSpace}) << c.What;
        // A refused addition still counts as a change of the list.
        EXPECT_TRUE(l.Lister()->IsModified()) << c.What;
    }
}

TEST(TramorForm, SavingAListSendsItsBlockToItsAddress) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    // GPI 3, "On Deactivate": entry 2, list 1, address 33.
    l.Click("GPIRB3");
    l.Click("GPIEventRB2");
    EXPECT_EQ(l.Lister()->ListName(), QStringLiteral("GPI 3, On Deactivate"));
    std::size_t mark = l.Mark();
    l.Lister()->AddMethod(Rs232(5).get());
    l.Lister()->AddMethod(Rs232(0).get());
    l.ListerClick("SaveButton");
    const QByteArray a = Rs232Bytes(5), b = Rs232Bytes(0);
    // A saved list is each action as a 4-byte length followed by its bytes, closed by a zero word.
    const QByteArray gpiBlock = Word(a.size()) + a + Word(b.size()) + b + Word(0);
    // Saving sends a reliable /osc/write; only writes after the mark are counted.
    ASSERT_TRUE(PumpUntil([&] { return !l.Writes(mark).empty(); }, 10000));
    EXPECT_EQ(l.Writes(mark), (TTramorLink<TTramor8>::TWrites{{33, gpiBlock}}));
    EXPECT_TRUE(l.Holds(33, gpiBlock));
    // The model holds the list under entry 2, list 1, the same indexes as the address.
    ASSERT_EQ(l.Model->GetGPIActions(2, 1).size(), 2u);

    // The LMI, "On Activate": entry 4, address 64, its levels in front.
    l.Click("GPIRB0");
    // The LMI entry shows the level options and hides the state buttons, which belong only to the
    // GPIs.
    EXPECT_TRUE(l.Find("LMIOptionsGB")->isVisible());
    EXPECT_FALSE(l.Find("GPIDirectionGB")->isVisible());
    l.Click("GPIEventRB1");
    EXPECT_EQ(l.Lister()->ListName(), QStringLiteral("LMI, On Activate"));
    l.Click("LMIEnabledCB");
    l.Type("LMILowLevelEdit", QStringLiteral("120"));
    l.Type("LMIHighLevelEdit", QStringLiteral("4000"));
    mark = l.Mark();
    l.Lister()->AddMethod(Rs232(3).get());
    l.ListerClick("SaveButton");
    const QByteArray c = Rs232Bytes(3);
    // The LMI block starts with an enabled word (1 after the checkbox), then the low and high
    // levels as 2 bytes each, 120 as 00 78 and 4000 as 0F A0, then the actions.
    const QByteArray lmiBlock = Word(1) + Half(120) + Half(4000) + Word(c.size()) + c + Word(0);
    ASSERT_TRUE(PumpUntil([&] { return !l.Writes(mark).empty(); }, 10000));
    EXPECT_EQ(l.Writes(mark), (TTramorLink<TTramor8>::TWrites{{64, lmiBlock}}));
    EXPECT_TRUE(l.Holds(64, lmiBlock));
    EXPECT_EQ(l.Model->GetLMIData(), (TLMIData{1, 120, 4000}));
    // After saving, the levels the form holds match the model's, so leaving asks nothing.
    EXPECT_FALSE(l.Form->LMIHasChanged());
}

TEST(TramorForm, TheCommandListNamesEveryMethodOfTheModel) {
    struct TCase {
        const char* Model;
        std::unique_ptr<TFormTramor>& Form;
        int Count;
    };
    TTramorLink<TTramor8> eight;
    TTramorLink<TTramor> mx;
    // The Tramor 8 offers 34 commands and the Tramor MX 35.
    for (const TCase& c : {TCase{"Tramor 8", eight.Form, 34}, TCase{"Tramor MX", mx.Form, 35}}) {
        auto* cb = c.Form->GPIForm()->Form()->findChild<QComboBox*>(QStringLiteral("MethodsCB"));
        ASSERT_TRUE(cb) << c.Model;
        ASSERT_EQ(cb->count(), c.Count) << c.Model;
        for (int i = 0; i < cb->count(); ++i)
            EXPECT_FALSE(cb->itemText(i).isEmpty()) << c.Model << " " << i;
        for (const char* name : {"Output Gain: Mute", "Mixer: Mute", "GPIO Set State"})
            EXPECT_GE(cb->findText(QString::fromLatin1(name)), 0) << c.Model << " " << name;
        // The one extra command on the Tramor MX is RS232 output; the Tramor 8 lacks it.
        EXPECT_EQ(cb->findText(QStringLiteral("RS232 Output Data")) >= 0, c.Count == 35);
    }
}

TEST(TramorForm, AnActionComposedInTheEditorKeepsItsChannelAndGPINumbers) {
    TTramorLink<TTramor> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    // GPI 1, "On Activate": entry 0, list 0, address 0.
    EXPECT_EQ(l.Lister()->ListName(), QStringLiteral("GPI 1, On Activate"));
    QWidget* lister = l.Lister()->Form();
    // The editor must be ready before commands can be chosen and their cells typed.
    osclistertest::WaitForEditor(l.Lister()->OSCMethodsEditor()->Form());
    struct TCase {
        const char* Command;
        // For Mixer: Mute, the rows are output 2, input 5, then the value, which gives
        // /out2/matrix/in5/mute.
        QStringList Cells; // name parameters first, then the arguments
        QByteArray Bytes;
    } cases[] = {
        {"Output Gain: Mute", {"3", "true"}, SimOscMessage("/out3/gain/mute", "T")},
        {"Mixer: Mute", {"2", "5", "true"}, SimOscMessage("/out2/matrix/in5/mute", "T")},
        {"GPIO Set State", {"2", "true", "false"}, SimOscMessage("/gpio/set2", "TF")},
    };
    QByteArray block;
    for (const TCase& c : cases) {
        osclistertest::ChooseCommand(lister, QString::fromLatin1(c.Command));
        for (int row = 0; row < c.Cells.size(); ++row)
            osclistertest::TypeCell(lister, row, c.Cells[row]);
        l.ListerClick("AddCustomButton");
        // The expected block is built alongside, in the same length-then-message form used above.
        block += Word(c.Bytes.size()) + c.Bytes;
    }
    // The zero word closes the list, as in every saved block.
    block += Word(0);
    ASSERT_EQ(l.Lister()->Methods().size(), std::size(cases));
    const std::size_t mark = l.Mark();
    l.ListerClick("SaveButton");
    ASSERT_TRUE(PumpUntil([&] { return !l.Writes(mark).empty(); }, 10000));
    EXPECT_EQ(l.Writes(mark), (TTramorLink<TTramor>::TWrites{{0, block}}));
    EXPECT_TRUE(l.Holds(0, block));
}

// Every command the GPI editor offers, composed with a sample value in each row and saved into
// the device's memory, is a message the device takes, carrying the values typed: what the
// device holds is read with its own reader and held against its own table of messages.
template <class TModel> void EveryOfferedCommandIsStoredAsTheDeviceTakesIt() {
    // Runs on either model; the command count comes from the combo box, which holds at least 34
    // commands.
    TTramorLink<TModel> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    EXPECT_EQ(l.Lister()->ListName(), QStringLiteral("GPI 1, On Activate"));
    QWidget* lister = l.Lister()->Form();
    osclistertest::WaitForEditor(l.Lister()->OSCMethodsEditor()->Form());
    auto* cb = korvel::test::Find<QComboBox>(lister, "MethodsCB");
    ASSERT_TRUE(cb);
    ASSERT_GE(cb->count(), 34);
    for (int i = 0; i < cb->count(); ++i) {
        // One action at a time in GPI 1's list (address 0).
        if (!osclistertest::Lines(lister).isEmpty()) {
            osclistertest::ClickLine(lister, 0);
            l.ListerClick("DeleteButton");
        }
        // ComposeCommand picks command i and fills each row with a sample value; c also carries
        // what was typed, for the refusal check.
        const devtest::TComposed c = devtest::ComposeCommand(lister, i);
        SCOPED_TRACE(c.Command.toStdString());
        l.ListerClick("AddCustomButton");
        ASSERT_EQ(l.Lister()->Methods().size(), 1u);
        const std::size_t mark = l.Mark();
        l.ListerClick("SaveButton");
        ASSERT_TRUE(PumpUntil([&] { return !l.Writes(mark).empty(); }, 10000));
        // Waits until the device's memory at address 0 equals the last block written there.
        ASSERT_TRUE(l.Holds(0, l.Writes(mark).back().second));
        // The device's block: the action's length, its message, the end.
        const QByteArray held = l.Memory.Memory.at(0);
        ASSERT_GE(held.size(), 8);
        // Reads the first word, the action's length in big-endian order, to slice the message out
        // of the block.
        const auto n = qFromBigEndian<quint32>(held.constData());
        // Length word, message, closing zero word: 4 + n + 4 bytes, with nothing else after them.
        ASSERT_EQ(quint32(held.size()), 4 + n + 4);
        // DeviceRefusal gives an empty text when the device's vocabulary accepts the message with
        // the values typed.
        EXPECT_EQ(devtest::DeviceRefusal(held.mid(4, int(n)), l.Sim.Osc.Vocabulary, c), QString());
    }
}

TEST(TramorForm, EveryCommandTheTramorMXEditorOffersIsStoredAsTheDeviceTakesIt) {
    EveryOfferedCommandIsStoredAsTheDeviceTakesIt<TTramor>();
}

TEST(TramorForm, EveryCommandTheTramor8EditorOffersIsStoredAsTheDeviceTakesIt) {
    EveryOfferedCommandIsStoredAsTheDeviceTakesIt<TTramor8>();
}

TEST(TramorForm, LMILevelsOutsideZeroTo4000AreRefusedAndNothingIsSent) {
    TTramorLink<TTramor> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    l.Click("GPIRB0");
    struct TCase {
        const char* Low;
        const char* High;
    } refused[] = {{"4001", "10"}, {"-1", "10"}, {"10", "4001"}, {"10", "-1"},
                   {"ten", "10"},  {"", "10"},   {"10", "1.5"}};
    const std::size_t mark = l.Mark();
    for (const TCase& c : refused) {
        l.Type("LMILowLevelEdit", QString::fromLatin1(c.Low));
        l.Type("LMIHighLevelEdit", QString::fromLatin1(c.High));
        // Each Take is emptied before Save, so every case must show exactly the one levels
        // message.
        l.Operator.Take();
        l.ListerClick("SaveButton");
        EXPECT_EQ(l.Operator.Take(),
                  QStringList{QStringLiteral(
                      "Invalid LMI levels. Must be integer numbers from 0 to 4000.")})
            << c.Low << " " << c.High;
    }
    // A short pump gives any write a chance to show; none is expected.
    PumpFor(50);
    EXPECT_TRUE(l.Writes(mark).empty());
    // The model's LMI data stays at its default, as nothing was taken.
    EXPECT_EQ(l.Model->GetLMIData(), TLMIData{});
    // The edges themselves are taken; the Tramor MX's LMI is entry 12 (address 192).
    l.Type("LMILowLevelEdit", QStringLiteral("0"));
    l.Type("LMIHighLevelEdit", QStringLiteral("4000"));
    l.ListerClick("SaveButton");
    ASSERT_TRUE(PumpUntil([&] { return !l.Writes(mark).empty(); }, 10000));
    EXPECT_EQ(l.Writes(mark)[0].first, 192u);
    // The enabled word is 0 because the LMI checkbox was never clicked; then 0 and 4000, and no
    // actions, just the closing word.
    EXPECT_EQ(l.Writes(mark)[0].second, Word(0) + Half(0) + Half(4000) + Word(0));
}

TEST(TramorForm, AListTooLongForTheDeviceIsNotSavedHoweverItGotThere) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    // Loaded as it is stored (a set-up from elsewhere): shown whole, never sent as it is. The
    // model takes no such list from the operator, so the set-up is written here by hand.
    l.Model->SetGPIActions(1, 0, {Rs232(600)});
    IntfPtr<IXMLNode> setup = CreateXMLNode(nullptr);
    setup->SetNodeName(QStringLiteral("Tramor"));
    TTramorGPIs& gpis = *l.Model;
    gpis.SaveGPIsToXML(setup.get());
    IntfPtr<IXMLNode> list = setup->Child(QStringLiteral("GPIs"))
                                 ->Child(QStringLiteral("GPI1"))
                                 ->Child(QStringLiteral("OnActivate"));
    ASSERT_TRUE(list);
    // A second 600-byte action is added by hand with Count raised to 2: 4 + 620 + 4 + 620 + 4 =
    // 1252 bytes, over the 1000 a list has.
    Rs232(600)->SaveToXML(list->AddChild(QStringLiteral("Action1")).get());
    list->Attribute(QStringLiteral("Count"))->SetAsInt(2);
    gpis.LoadGPIsFromXML(setup.get());
    // Loading takes the oversized list whole, unlike AddMethod.
    ASSERT_EQ(l.Model->GetGPIActions(1, 0).size(), 2u);
    PumpFor(50);
    std::size_t mark = l.Mark();
    // GPIRB2 shows entry 1, the list just loaded.
    l.Click("GPIRB2");
    EXPECT_EQ(l.Lister()->Methods().size(), 2u);
    l.Operator.Take();
    l.Lister()->AddMethod(Rs232(1).get()); // refused: the list is full
    l.ListerClick("SaveButton");
    // One refusal for the addition and one for the save of the already-full list.
    EXPECT_EQ(l.Operator.Take(), (QStringList{NoSpace, NoSpace}));
    PumpFor(50);
    EXPECT_TRUE(l.Writes(mark).empty());

    // "Replace" puts a bigger action in place of a small one: refused on save as well.
    l.Model->SetGPIActions(3, 0, {Rs232(4), Rs232(500)});
    PumpFor(50);
    mark = l.Mark();
    // The refused list is still unsaved: leaving it asks.
    l.Operator.Take();
    // Leaving the refused list asks to save it; "No" lets the selection move without saving.
    l.Operator.Answer({TOperator::No});
    // GPIRB4 is entry 3, where the two actions were just set.
    l.Click("GPIRB4");
    EXPECT_EQ(l.Operator.Take(), QStringList{QStringLiteral("GPI is modified. Save?")});
    ASSERT_EQ(l.Lister()->Methods().size(), 2u);
    l.Lister()->OSCMethodsEditor()->SetOSCMethod(Rs232(600).get());
    auto* rows = l.Lister()->Form()->findChild<QListWidget*>(QStringLiteral("OSCMethodsList"));
    ASSERT_TRUE(rows);
    // Row 0, the 4-byte action, is the one to be replaced.
    rows->setCurrentRow(0);
    l.Lister()->OSCMethodsEditor()->SetOSCMethod(Rs232(600).get());
    l.ListerClick("ReplaceWithLastButton");
    l.Operator.Take();
    l.ListerClick("SaveButton");
    EXPECT_EQ(l.Operator.Take(), QStringList{NoSpace});
    PumpFor(50);
    EXPECT_TRUE(l.Writes(mark).empty());
    // The model still has the 4-byte action first; the replacement never reached it.
    EXPECT_EQ(l.Model->GetGPIActions(3, 0)[0]->AsOSCBytes(), Rs232Bytes(4));
}

TEST(TramorForm, LeavingAModifiedListAsksWhetherToSaveIt) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    struct TCase {
        TOperator::TAnswer Answer;
        bool Saved;
    } cases[] = {{TOperator::No, false}, {TOperator::Yes, true}};
    for (const TCase& c : cases) {
        l.Click("GPIRB1");
        // The addition leaves GPI 1's list modified, so leaving it asks.
        l.Lister()->AddMethod(Rs232(8).get());
        const std::size_t mark = l.Mark();
        l.Operator.Take();
        l.Operator.Answer({c.Answer});
        l.Click("GPIRB2");
        EXPECT_EQ(l.Operator.Take(), QStringList{QStringLiteral("GPI is modified. Save?")});
        // The selection moves to GPIRB2 (entry 1) whatever the answer.
        EXPECT_EQ(l.Form->SelectedGPI(), 1);
        PumpFor(50);
        EXPECT_EQ(l.Writes(mark).size(), c.Saved ? 1u : 0u);
    }
    // Unsaved LMI levels are offered for saving too.
    l.Click("GPIRB0");
    // Only the low level is typed; a changed level counts as a modified list on its own.
    l.Type("LMILowLevelEdit", QStringLiteral("7"));
    EXPECT_TRUE(l.Form->LMIHasChanged());
    l.Operator.Answer({TOperator::Yes});
    l.Operator.Take();
    l.Click("GPIRB3");
    EXPECT_EQ(l.Operator.Take(), QStringList{QStringLiteral("GPI is modified. Save?")});
    // Answering Yes stored the typed low level, 7, in the model.
    EXPECT_EQ(l.Model->GetLMIData().LowSteresis, 7);
}

TEST(TramorForm, TheGPIStateButtonsSetAndFollowTheDevice) {
    TTramorLink<TTramor> l;
    ASSERT_TRUE(l.Connect());
    l.View(1);
    l.Click("GPIRB3");
    std::size_t mark = l.Mark();
    // On GPI 3, Output Active goes to the model at entry 2 and reaches the device.
    l.Click("GPIDirectionRB2");
    EXPECT_EQ(l.Model->GetGPIState(2), gsOutputActive);
    EXPECT_TRUE(PumpUntil(
        [&] {
            // The simulated memory holds GPI 3's state at index 2, as the pair true, true.
            return l.Memory.GPIs[2] == std::pair<bool, bool>{true, true};
        },
        10000));
    const QStringList heard = l.Sim.Osc.ReliableAddresses().mid(static_cast<int>(mark));
    // Exactly one reliable message is sent, addressed to the 1-based /gpio/set3.
    EXPECT_EQ(heard, QStringList{QStringLiteral("/gpio/set3")});
    // The device's own report of GPI 3 shows.
    l.Sim.Osc.Report(SimOscMessage("/gpio/set3", "TF"));
    EXPECT_TRUE(
        PumpUntil([&] { return l.Find<QRadioButton>("GPIDirectionRB3")->isChecked(); }, 10000));
    // A report of another GPI leaves the buttons alone.
    l.Sim.Osc.Report(SimOscMessage("/gpio/set5", "F"
                                                 "F"));
    PumpFor(50);
    EXPECT_TRUE(l.Find<QRadioButton>("GPIDirectionRB3")->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Setup

TEST(TramorForm, TheBaudRateIsSentOnlyWithinItsBounds) {
    TTramorLink<TTramor> l;
    ASSERT_TRUE(l.Connect());
    l.View(2);
    // The edit shows the rate read back on connecting.
    EXPECT_EQ(l.Find<QLineEdit>("UartBaudRateEdit")->text(), QStringLiteral("4800"));
    const QString bounds =
        QStringLiteral("UART BaudRate out of bounds. MUST be between 1200 and 115200 bauds.");
    struct TCase {
        const char* Text;
        QString Message; // empty: sent
        int Rate;
    } cases[] = {{"1199", bounds, 0},
                 {"115201", bounds, 0},
                 {"fast", QStringLiteral("Invalid UART BaudRate."), 0},
                 {"", QStringLiteral("Invalid UART BaudRate."), 0},
                 {"1200", {}, 1200},
                 {"115200", {}, 115200}};
    for (const TCase& c : cases) {
        const std::size_t mark = l.PlainMark();
        l.Type("UartBaudRateEdit", QString::fromLatin1(c.Text));
        l.Operator.Take();
        l.Click("ApplyOptionsButton");
        // Each refused text gives its one message; an accepted rate gives none.
        EXPECT_EQ(l.Operator.Take(), c.Message.isEmpty() ? QStringList() : QStringList{c.Message})
            << c.Text;
        if (c.Rate) {
            ASSERT_TRUE(PumpUntil([&] { return !l.PlainWrites(mark).empty(); }, 10000)) << c.Text;
            // The rate goes out as a plain write, not a reliable one, to address 16777216.
            EXPECT_EQ(l.PlainWrites(mark),
                      (TTramorLink<TTramor8>::TWrites{
                          {16777216u, Word(static_cast<std::uint32_t>(c.Rate))}}));
            EXPECT_EQ(l.Model->GetUARTBaudRate(), c.Rate);
            EXPECT_TRUE(
                l.Holds(TTramorSimMemory::UARTAddress, Word(static_cast<std::uint32_t>(c.Rate))));
        } else {
            // For a refused rate, nothing may follow the mark.
            PumpFor(30);
            EXPECT_TRUE(l.PlainWrites(mark).empty()) << c.Text;
        }
    }
}

TEST(TramorForm, TheOptionBoxesAreAppliedAndShown) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    l.View(2);
    // Box 2 alone gives an options word of 2; the model takes it on Apply, the device afterwards.
    l.Click("OptionsCB2");
    l.Click("ApplyOptionsButton");
    EXPECT_EQ(l.Model->Device()->GetOptions(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Options == 2u; }, 10000));
    // Options set on the model show on the boxes: 1 ticks box 1 and clears box 2.
    l.Model->Device()->SetOptions(1);
    EXPECT_TRUE(l.Find<QCheckBox>("OptionsCB1")->isChecked());
    EXPECT_FALSE(l.Find<QCheckBox>("OptionsCB2")->isChecked());
}

TEST(TramorForm, OnlyTwoEqualFourDigitEntriesLockAndTheEditsAreAlwaysEmptied) {
    TTramorLink<TTramor8> l;
    ASSERT_TRUE(l.Connect());
    l.View(2);
    const QString fourDigits = QStringLiteral("Password must be a four digits number.");
    struct TCase {
        const char* First;
        const char* Second;
        QString Message;
    } cases[] = {{"1234", "1235", QStringLiteral("Password fields are different.")},
                 {"", "", QStringLiteral("Password cannot be empty.")},
                 {"123", "123", fourDigits},
                 {"12a4", "12a4", fourDigits},
                 {"12345", "12345", fourDigits},
                 {"-123", "-123", fourDigits}};
    const std::size_t mark = l.PlainMark();
    for (const TCase& c : cases) {
        l.Type("PassLockEdit1", QString::fromLatin1(c.First));
        l.Type("PassLockEdit2", QString::fromLatin1(c.Second));
        l.Operator.Take();
        l.Click("LockButton");
        EXPECT_EQ(l.Operator.Take(), QStringList{c.Message}) << c.First;
        // Both edits are emptied after every attempt, refused ones included.
        EXPECT_TRUE(l.Find<QLineEdit>("PassLockEdit1")->text().isEmpty()) << c.First;
        EXPECT_TRUE(l.Find<QLineEdit>("PassLockEdit2")->text().isEmpty()) << c.First;
    }
    PumpFor(30);
    // No password message reached the device during the refused cases.
    for (std::size_t i = mark; i < l.Sim.Osc.Plain.size(); ++i)
        EXPECT_NE(l.Sim.Osc.Plain[i]->OSCMethodAddress(), QStringLiteral("/osc/passSet"));

    // Crossovers and GPIs locked with 4321.
    l.Click("PassLockCB2");
    l.Click("PassLockCB7");
    l.Type("PassLockEdit1", QStringLiteral("4321"));
    l.Type("PassLockEdit2", QStringLiteral("4321"));
    l.Click("LockButton");
    // The password reaches the device as the number 4321.
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Password == 4321; }, 10000));
    EXPECT_EQ(l.Sim.Osc.PasswordFlags, (1u << 17) | (1u << 21));
    EXPECT_TRUE(l.Find<QLineEdit>("PassLockEdit1")->text().isEmpty());
    // Nothing to take back from the emptied edits.
    auto* edit = l.Find<QLineEdit>("PassLockEdit1");
    edit->setFocus();
    // Ctrl+Z on the emptied edit brings back no text.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST(TramorForm, TheLockFlagsShowOnTheBoxesAndBit21DisablesTheGPIView) {
    TTramorLink<TTramor> l;
    struct TCase {
        std::uint32_t Flags;
        std::vector<int> Checked; // boxes 1 .. 7
        bool GPIsEnabled;
        const char* Button;
    } cases[] = {
        {(1u << 21) | (1u << 16), {1, 7}, false, "Unlock"},
        {(1u << 22) | (1u << 6) | (1u << 20), {4, 6}, true, "Unlock"},
        {1u << 18, {3}, true, "Unlock"},
        {0, {}, true, "Lock"},
    };
    for (const TCase& c : cases) {
        l.Model->Device()->SetPasswordFlags(c.Flags);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(l.Find<QCheckBox>(QStringLiteral("PassLockCB%1").arg(i))->isChecked(),
                      std::find(c.Checked.begin(), c.Checked.end(), i) != c.Checked.end())
                << c.Flags << " box " << i;
        EXPECT_EQ(l.Find("GPIsLayout")->isEnabled(), c.GPIsEnabled) << c.Flags;
        // Any set flag locks the boxes against change, and the button then reads Unlock.
        EXPECT_EQ(l.Find("PassLocksLayout")->isEnabled(), c.Flags == 0) << c.Flags;
        EXPECT_EQ(l.Find<QPushButton>("LockButton")->text(), QString::fromLatin1(c.Button));
    }
}

TEST(TramorForm, ThePasswordGoesToTheDeviceAndNowhereElse) {
    // The watch is made outside the block, so it lasts beyond the link, form and device being torn
    // down at the block's end.
    testsupport::TSecretWatch watch;
    {
        TTramorLink<TTramor> l;
        ASSERT_TRUE(l.Connect());
        l.View(2);
        const QString password = QStringLiteral("7391");
        l.Type("PassLockEdit1", password);
        l.Type("PassLockEdit2", password);
        l.Click("LockButton");
        ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Password == 7391; }, 10000));
        PumpFor(50);
        // The watch is given the typed password and the form once the device has it.
        watch.Expect(password, l.Form.get());
    }
}

} // namespace
