/*
 * Exercises the device model through a test subclass built with TIaAObject::Create. It covers
 * version grading from the discovered dev_ver and app_ver strings, storage of discovered key/value
 * strings, connecting and disconnecting, timestamps, names, password flags and options, hardware
 * interfaces, status texts, restart and synchronisation. Most tests feed a device a list of
 * discovered strings through RefreshFromNetwork and then read its state set. A TMsgRecorder on the
 * device's message server counts the notices the device sends. DevicePresetHooks and the device
 * registry are global, so each test that changes them saves and restores them, or clears them.
 */
#include "DeviceTestSupport.h"

#include "devcomm/DeviceTiming.h"
#include "tests/support/TimingOverride.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// Builds a discovered-strings list from Latin-1 literal pairs in the order given, so a test can
// state what a device found on the network in one expression.
TStringsData Strings(std::initializer_list<std::pair<const char*, const char*>> APairs) {
    TStringsData r;
    for (const auto& [k, v] : APairs)
        r.push_back({QString::fromLatin1(k), QString::fromLatin1(v)});
    return r;
}

} // namespace

TEST(Device, NewDeviceTakesTheModelNameAndIsNotConnectable) {
    // TestInfo(9) supplies a model of type 9; a fresh device has no interface, so its state holds
    // only dsIsNotConnectable.
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo(9));
    EXPECT_EQ(dev->Name(), QStringLiteral("Test Model 9"));
    EXPECT_EQ(dev->NameType(), QStringLiteral("Test Model 9"));
    EXPECT_EQ(dev->GetDevType(), 9);
    EXPECT_EQ(dev->State(), TDeviceState{dsIsNotConnectable});
    EXPECT_FALSE(dev->IsConnectable());
    EXPECT_EQ(dev->VAPP_CURRENT_MAJOR(), 1);
}

TEST(Device, DevVerAndAppVerGradeTheDevice) {
    struct Case {
        const char* DevVer;
        const char* AppVer;
        bool NotUpdated;
        bool SuperUpdated;
    };
    // The first row is graded up to date, so the model from TestInfo(7, "1.2.3") expects protocol
    // 9, boot 51 and application 1.2.3; each other row moves one of those parts.
    const Case cases[] = {
        {"255.9.51", "1.2.3", false, false}, // up to date; hardware 255 reads as 0
        {"1.9.51", "1.2", true, false},      // two parts against three: older whatever the numbers
        {"1.9.51", "1.2.9.9", true, false},  // four parts against three: older too
        {"1.8.51", "1.2.3", true, false},    // old protocol
        {"1.9.50", "1.2.3", true, false},    // old boot
        {"1.10.51", "1.2.3", false, true},   // newer protocol
        {"1.9.52", "1.2.3", false, true},    // newer boot
        {"1.9.51", "1.2.2", true, false},    // older application
        {"1.9.51", "1.3.0", false, true},    // newer application decided by the first part
        {"1.9.51", "1.x.3", true, false},    // a part that is not a number counts 0
        {"1.8.52", "1.2.3", true, true},     // both at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.DevVer) + " / " + c.AppVer);
        // A new device for each row, so no grade carries over from the row before; the Ethernet
        // interface makes it reachable, so connectability follows the version grade alone.
        auto dev = TIaAObject::Create<TTestDevice>(TestInfo(7, QStringLiteral("1.2.3")));
        AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
        dev->RefreshFromNetwork(Strings({{"dev_ver", c.DevVer}, {"app_ver", c.AppVer}}));
        EXPECT_EQ(dev->State().contains(dsIsNotUpdated), c.NotUpdated);
        EXPECT_EQ(dev->State().contains(dsIsSuperUpdated), c.SuperUpdated);
        EXPECT_EQ(dev->IsVersionOK(), !c.NotUpdated && !c.SuperUpdated);
        EXPECT_EQ(dev->IsConnectable(), dev->IsVersionOK());
    }
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    // Upper-case DEV_VER is still read as the device version, whereas getStringsValue further down
    // matches keys exactly.
    dev->RefreshFromNetwork(Strings({{"DEV_VER", "255.9.51"}}));
    // Trace of 255.9.51: hardware 255 is stored as 0, protocol as 9, boot as 51.
    EXPECT_EQ(dev->VHardware(), 0);
    EXPECT_EQ(dev->VProt(), 9);
    EXPECT_EQ(dev->VBoot(), 51);
}

TEST(Device, DevVerPartsThatAreNotNumbersGiveZeroAndMissingPartsStay) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    dev->RefreshFromNetwork(Strings({{"dev_ver", "3.9.51"}}));
    // The second string has only two parts: x is not a number, so hardware becomes 0; 70000 does
    // not fit, so protocol becomes 0; the missing third part leaves boot at 51 from the first
    // refresh.
    dev->RefreshFromNetwork(Strings({{"dev_ver", "x.70000"}}));
    EXPECT_EQ(dev->VHardware(), 0);
    EXPECT_EQ(dev->VProt(), 0); // out of its 16 bits: not a number
    EXPECT_EQ(dev->VBoot(), 51);
}

TEST(Device, StringsAreKeptAndReadExactly) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    // The group is set before the refresh so the test can see the refresh empty it.
    dev->SetGroup(QStringLiteral("Stage left"));
    dev->RefreshFromNetwork(Strings({{"hard_addr", "00:11:22:33:44:55"},
                                     {"name", "Amp 1"},
                                     {"mem_state", "x"},
                                     {"flagsPassword", "1F"},
                                     {"other", "kept"}}));
    EXPECT_EQ(dev->Group(), QString()); // a refresh always empties the group
    EXPECT_EQ(dev->SerialNumber(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(dev->Name(), QStringLiteral("Amp 1"));
    // A mem_state that is not a number reads back as 2.
    EXPECT_EQ(dev->MemoryState(), 2);
    // flagsPassword is parsed as hexadecimal: 1F gives 0x1F.
    EXPECT_EQ(dev->FlagsPassword(), 0x1Fu);
    // Every pair is stored in the order given, the recognised keys as well as other, so other sits
    // at index 4.
    EXPECT_EQ(dev->StringsCount(), 5);
    EXPECT_EQ(dev->getStringsPair(4).Value, QStringLiteral("kept"));
    EXPECT_EQ(dev->getStringsValue(QStringLiteral("other")), QStringLiteral("kept"));
    // Lookup by key is case-sensitive: OTHER finds nothing and yields an empty string.
    EXPECT_EQ(dev->getStringsValue(QStringLiteral("OTHER")), QString());
    // Index 5 is one past the last pair and gives an empty pair instead of failing.
    EXPECT_EQ(dev->getStringsPair(5).Key, QString());
    EXPECT_FALSE(dev->State().contains(dsIsRefreshingFromNetwork));
}

TEST(Device, RefreshIsBracketedByItsMessagesAndClearsNotRespondingAndRebooting) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    // Both states are set beforehand so the test can show that a refresh clears them.
    dev->IncludeState(dsIsNotResponding);
    dev->IncludeState(dsIsRebooting);
    TMsgRecorder rec(dev->GetMsgServer().get(), {msgDevRefreshBegin, msgDevRefreshEnd});
    std::vector<IDevice*> senders;
    rec.OnMessage = [&](const TGUID&, TMsgParams p) {
        // The first message parameter points at the IDevice* of the sender.
        senders.push_back(*static_cast<IDevice**>(p[0]));
    };
    bool refreshingInside = false;
    // This handler reads the state while the begin notice is being delivered, which shows the
    // refreshing bit is already set at that moment and, by the check after the refresh, cleared
    // afterwards.
    dev->GetMsgServer()->RegisterMsgHandler(
        msgDevRefreshBegin,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams) {
            refreshingInside = dev->State().contains(dsIsRefreshingFromNetwork);
        },
        TMsgOwner(&refreshingInside), nullptr);
    dev->RefreshFromNetwork(Strings({{"name", "x"}}));
    dev->GetMsgServer()->UnregisterMsgOwner(TMsgOwner(&refreshingInside));
    ASSERT_EQ(rec.Types.size(), 2u);
    EXPECT_EQ(rec.Types[0], msgDevRefreshBegin);
    EXPECT_EQ(rec.Types[1], msgDevRefreshEnd);
    EXPECT_EQ(senders, (std::vector<IDevice*>(2, static_cast<IDevice*>(dev.get()))));
    EXPECT_TRUE(refreshingInside);
    EXPECT_FALSE(dev->IsNotResponding());
    EXPECT_FALSE(dev->IsRebooting());
}

TEST(Device, TimeStampTravelsAsItsEightBytesByteZeroFirst) {
    // The eight bytes of the double are written as hex digits, byte zero first, so the highest
    // byte is the last pair of digits.
    EXPECT_EQ(TimeStampToHex(1.0), QStringLiteral("000000000000F03F"));
    double v = 0;
    // Lower-case hex digits are accepted.
    ASSERT_TRUE(TimeStampFromHex(QStringLiteral("000000000000f03f"), v));
    EXPECT_EQ(v, 1.0);
    // Refused inputs: one digit short, one digit over, a non-hex digit, and two strings that
    // decode to infinity and NaN.
    for (const char* bad : {"000000000000F03", "000000000000F03FF", "00000000000GF03F",
                            "000000000000F07F" /* infinity */, "010000000000F87F" /* NaN */}) {
        // A failed parse must leave the output untouched, checked by starting from 5.
        double keep = 5;
        EXPECT_FALSE(TimeStampFromHex(QString::fromLatin1(bad), keep)) << bad;
        EXPECT_EQ(keep, 5);
    }
    const double stamp = 46004.75;
    // A fractional stamp must survive the round trip as exactly the same double.
    ASSERT_TRUE(TimeStampFromHex(TimeStampToHex(stamp), v));
    EXPECT_EQ(v, stamp);
}

TEST(Device, DateTimeDoubleCountsDaysFrom18991230) {
    // Day zero is 30 December 1899 at midnight.
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // Worked value: 30 December to 1 January is 2 days, and noon adds half a day, giving 2.5.
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    // The same value is used as the round-tripped timestamp above.
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime(QDate(2025, 12, 13), QTime(18, 0))), 46004.75);
}

TEST(Device, DiscoveredTimeStampIsTakenAndAnnouncedThroughThePresetBank) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    TMsgRecorder rec(dev->GetMsgServer().get(), {msgDevTimeStamp});
    // Without a preset bank the stamp is taken but nothing is announced.
    dev->RefreshFromNetwork(Strings({{"timestamp", "000000000000F03F"}}));
    EXPECT_EQ(dev->TimeStamp(), 1.0);
    EXPECT_EQ(rec.Count(msgDevTimeStamp), 0);

    // The hook is pointed at a named media object, which the device then uses as its preset bank.
    auto bank = TIaAObject::Create<TNamedMedia>(QStringLiteral("bank"));
    // DevicePresetHooks is global, so it is copied here and put back before any check runs.
    const auto saved = DevicePresetHooks;
    DevicePresetHooks.GetPreseteable = [&](IDevice*) { return IntfPtr<IInterface>(bank.get()); };
    // With a bank present a changed stamp is taken and announced once; the same stamp again sends
    // nothing, and an unparsable one leaves 2.0 in place.
    dev->RefreshFromNetwork(Strings({{"timestamp", "0000000000000040"}})); // 2.0
    dev->RefreshFromNetwork(Strings({{"timestamp", "0000000000000040"}})); // unchanged
    dev->RefreshFromNetwork(Strings({{"timestamp", "garbage"}}));          // kept
    DevicePresetHooks = saved;
    EXPECT_EQ(dev->TimeStamp(), 2.0);
    EXPECT_EQ(rec.Count(msgDevTimeStamp), 1);
}

TEST(Device, TimeStampWriteNeedsAConnectedDevice) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    // A write while disconnected is ignored, so the stamp stays 0.
    dev->SetTimeStamp(3.0);
    EXPECT_EQ(dev->TimeStamp(), 0.0);
    AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    ASSERT_TRUE(dev->Connect());
    dev->SetTimeStamp(3.0);
    EXPECT_EQ(dev->TimeStamp(), 3.0);
}

TEST(Device, ConnectAndDisconnect) {
    // A bare device never connects.
    auto bare = TIaAObject::Create<TDevice>(nullptr, CreateMsgServer(), TestInfo());
    AddFakeIntf(bare.get(), QStringLiteral("Ethernet"));
    EXPECT_FALSE(bare->Connect());

    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    TMsgRecorder rec(dev->GetMsgServer().get(), {msgDevConnection, msgDevStateChanged});
    dev->Disconnect(); // not connected: nothing at all
    EXPECT_EQ(dev->Disconnects, 0);
    EXPECT_TRUE(rec.Types.empty());
    // Each refusal below removes one more condition: an interface exists, it is reachable, it is
    // active, and the model's own connect succeeds.
    EXPECT_FALSE(dev->Connect()); // no interface can reach it
    auto intf = AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    intf->Reachable = false;
    EXPECT_FALSE(dev->Connect());
    intf->Reachable = true;
    intf->Active = false;
    EXPECT_FALSE(dev->Connect());
    intf->Active = true;
    dev->ConnectResult = false;
    EXPECT_FALSE(dev->Connect());
    dev->ConnectResult = true;
    EXPECT_TRUE(dev->Connect());
    // One connection notice for the change to connected.
    EXPECT_EQ(rec.Count(msgDevConnection), 1);
    EXPECT_TRUE(dev->Connect()); // already connected: no second notice
    EXPECT_EQ(rec.Count(msgDevConnection), 1);
    // Disconnect runs the model's disconnect once, clears dsIsDisconnecting when done and sends a
    // second connection notice.
    dev->Disconnect();
    EXPECT_EQ(dev->Disconnects, 1);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_FALSE(dev->State().contains(dsIsDisconnecting));
    EXPECT_EQ(rec.Count(msgDevConnection), 2);
}

TEST(Device, LastReleaseDisconnectsThroughTheModelAndUnregisters) {
    auto server = CreateMsgServer();
    int disconnects = 0;
    IntfPtr<TFakeIntf> intf;
    {
        // The server is created outside the block so it can still be used after the device is
        // released.
        auto dev = TIaAObject::Create<TTestDevice>(TestInfo(), server);
        // DisconnectLog points at a local so the count is still readable after the device is gone.
        dev->DisconnectLog = &disconnects;
        intf = AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
        ASSERT_TRUE(dev->Connect());
        EXPECT_EQ(intf->DeviceOwner(), static_cast<IDevice*>(dev.get()));
    }
    // Releasing the last reference disconnected through the model exactly once.
    EXPECT_EQ(disconnects, 1);
    // The interface outlived its device and no longer points at it.
    EXPECT_EQ(intf->DeviceOwner(), nullptr);
    // The device's handlers are gone: messages on its old server reach nobody.
    QString name = QStringLiteral("after");
    IInterface* sender = nullptr;
    // A rename and an interface change sent after release must reach no handler of the released
    // device; the test passes if neither call touches it.
    server->NotifyMsg(nullptr, msgNameChanged, {&sender, &name});
    intf->Changed();
}

TEST(Device, NameChangesComeAndGoThroughTheMessageServer) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    auto server = dev->GetMsgServer();
    TMsgRecorder rec(server.get(), {msgNameChanged});
    QString announced;
    // For a name change, p[1] points at the new name.
    rec.OnMessage = [&](const TGUID&, TMsgParams p) { announced = *static_cast<QString*>(p[1]); };
    dev->SetName(QStringLiteral("Front"));
    ASSERT_EQ(rec.Count(msgNameChanged), 1);
    EXPECT_EQ(announced, QStringLiteral("Front"));
    // Setting the same name again sends nothing.
    dev->SetName(QStringLiteral("Front"));
    EXPECT_EQ(rec.Count(msgNameChanged), 1);
    // An instance renames the device through the same message.
    QString name = QStringLiteral("Rear");
    IInterface* sender = nullptr;
    int other = 0;
    // Sent under an owner that is not the device and with a null sender; the device takes the new
    // name from p[1].
    server->NotifyMsg(TMsgOwner(&other), msgNameChanged, {&sender, &name});
    EXPECT_EQ(dev->Name(), QStringLiteral("Rear"));
}

TEST(Device, PasswordAndOptionsAnnounceChangesOnly) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    TMsgRecorder rec(dev->GetMsgServer().get(),
                     {msgDevPasswordFlags, msgDevOptions, msgDevPasswordSet});
    std::uint32_t lastFlags = 0;
    // Each recorded message overwrites lastFlags from p[1], so it ends with the value carried by
    // the last of them, the password-set notice.
    rec.OnMessage = [&](const TGUID&, TMsgParams p) {
        lastFlags = *static_cast<std::uint32_t*>(p[1]);
    };
    dev->SetPasswordFlags(0x41);
    // Each value is announced only once: the second call of each pair changes nothing.
    dev->SetPasswordFlags(0x41);
    dev->SetOptions(3);
    dev->SetOptions(3);
    // Setting the password with the flags already held sends the password-set notice but no
    // further flags notice.
    dev->SetPassword(QStringLiteral("secret"), 0x41);
    EXPECT_EQ(dev->GetPasswordFlags(), 0x41u);
    EXPECT_EQ(dev->GetOptions(), 3u);
    EXPECT_EQ(rec.Count(msgDevPasswordFlags), 1);
    EXPECT_EQ(rec.Count(msgDevOptions), 1);
    ASSERT_EQ(rec.Count(msgDevPasswordSet), 1);
    EXPECT_EQ(lastFlags, 0x41u);
}

TEST(Device, HardwareInterfacesAreListedOnceAndFoundByMedium) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    auto usb = AddFakeIntf(dev.get(), QStringLiteral("USB"));
    auto eth = AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    // Adding an interface already listed does not add it again: the count stays 2.
    dev->AddHwIntf(usb.get());
    EXPECT_EQ(dev->HW_IntfCount(), 2);
    EXPECT_TRUE(SameIntfObject(dev->getHwIntfByMedia(QStringLiteral("Ethernet")), eth));
    EXPECT_TRUE(SameIntfObject(dev->getHwIntfByMedia(QStringLiteral("USB")), usb));
    // Medium names match case-sensitively, so usb finds nothing.
    EXPECT_FALSE(dev->getHwIntfByMedia(QStringLiteral("usb")));
    // Index 2 is past the end and gives a null pointer.
    EXPECT_FALSE(dev->getHwIntf(2));
}

TEST(Device, InterfaceChangeNoticeRecomputesConnectable) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    auto intf = AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    intf->Reachable = false;
    // dev_ver 0.9.51 with app 1.2.3 grades as up to date, so only the unreachable interface keeps
    // the device from being connectable.
    dev->RefreshFromNetwork(Strings({{"dev_ver", "0.9.51"}, {"app_ver", "1.2.3"}}));
    EXPECT_FALSE(dev->IsConnectable());
    intf->Reachable = true;
    // Changed notifies the device, which re-evaluates its interfaces at once without any refresh.
    intf->Changed();
    EXPECT_TRUE(dev->IsConnectable());
}

TEST(Device, StatusTextsAndColours) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    dev->RefreshFromNetwork(Strings({{"dev_ver", "0.9.51"}, {"app_ver", "1.2.3"}}));
    // Text and colour are pinned for each state; not responding wins over connected, and the
    // version states are checked with the device still connected.
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Disconnected"));
    EXPECT_EQ(DeviceStateColor(dev.get()), 0xFF000000u);
    ASSERT_TRUE(dev->Connect());
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Connected"));
    EXPECT_EQ(DeviceStateColor(dev.get()), 0xFF008000u);
    dev->IncludeState(dsIsNotResponding);
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Not Responding"));
    EXPECT_EQ(DeviceStateColor(dev.get()), 0xFFFF0000u);
    dev->ExcludeState(dsIsNotResponding);
    dev->IncludeState(dsIsNotUpdated);
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Not updated"));
    EXPECT_EQ(DeviceStateColor(dev.get()), 0xFF0000FFu);
    dev->ExcludeState(dsIsNotUpdated);
    dev->IncludeState(dsIsSuperUpdated);
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Too much updated"));
}

TEST(Device, RestartKeepsRebootingUntilTheDeviceIsFoundAgain) {
    // The restart pause is cut to 20 ms for this test only; the override is undone when timing
    // leaves scope.
    korvel::test::TTimingOverride<TDeviceTiming> timing(
        [](TDeviceTiming& t) { t.RestartPauseMs = 20; });
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    ASSERT_TRUE(dev->Connect());
    // Restart disconnects first, then leaves the device rebooting until it is discovered again.
    dev->Restart();
    EXPECT_EQ(dev->Restarts, 1);
    EXPECT_EQ(dev->Disconnects, 1);
    EXPECT_TRUE(dev->IsRebooting());
    // Any rediscovery, whatever its strings, ends the rebooting state.
    dev->RefreshFromNetwork(Strings({{"name", "back"}}));
    EXPECT_FALSE(dev->IsRebooting());
}

TEST(Device, SynchronizeClearsItsBitsWhateverHappens) {
    auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
    AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
    std::vector<TDeviceState> seen;
    const auto saved = DevicePresetHooks;
    auto bank = TIaAObject::Create<TNamedMedia>(QStringLiteral("bank"));
    DevicePresetHooks.GetPreseteable = [&](IDevice*) { return IntfPtr<IInterface>(bank.get()); };
    // The hook records the state it sees and throws for soLocal, so both a normal and an
    // exceptional return are covered.
    DevicePresetHooks.Synchronize = [&](IDevice* d, IInterface*, TSynchronizationOption o) {
        seen.push_back(d->State());
        if (o == soLocal) throw Exception(QStringLiteral("device went away"));
    };
    // soDevice runs with dsIsSynchronizing and dsSyncDevice set; soLocal runs with dsSyncLocal
    // set.
    dev->Synchronize(soDevice);
    EXPECT_THROW(dev->Synchronize(soLocal), Exception);
    DevicePresetHooks = saved;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].contains(dsIsSynchronizing) && seen[0].contains(dsSyncDevice));
    EXPECT_TRUE(seen[1].contains(dsSyncLocal));
    // After both calls, including the one that threw, none of the three bits remains.
    for (auto b : {dsIsSynchronizing, dsSyncDevice, dsSyncLocal})
        EXPECT_FALSE(dev->State().contains(b));
}

TEST(DeviceRegistry, RegistrationsCreateModelsByType) {
    // The registry is global, so it is emptied before and after the test.
    ClearDeviceRegistry();
    int made = 0;
    // made counts calls of the first factory; it stays 0 because the second registration for type
    // 12 replaces it.
    RegisterDevice(TestInfo(12), [&] {
        ++made;
        return IntfPtr<IDevice>(TIaAObject::Create<TTestDevice>(TestInfo(12)));
    });
    TDevInfo second = TestInfo(12);
    second.Name = QStringLiteral("Second");
    RegisterDevice(second, [] {
        TDevInfo i = TestInfo(12);
        i.Name = QStringLiteral("Second");
        return IntfPtr<IDevice>(TIaAObject::Create<TTestDevice>(i));
    });
    // A factory that returns null still counts as a registration for type 3.
    RegisterDevice(TestInfo(3), [] { return IntfPtr<IDevice>(); });
    TDevInfo info;
    ASSERT_TRUE(GetDevInfo(12, info));
    EXPECT_EQ(info.Name, QStringLiteral("Second")); // the second registration holds
    EXPECT_FALSE(GetDevInfo(13, info));
    auto dev = CreateDeviceFromType(12);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->Name(), QStringLiteral("Second"));
    EXPECT_EQ(made, 0);
    // An unregistered type gives a null device.
    EXPECT_FALSE(CreateDeviceFromType(200));
    std::vector<TOTDeviceType> types;
    std::vector<TDevInfo> infos;
    GetRegisteredDevices(types, infos);
    // Two types remain, 12 and 3, because registering 12 again replaced its entry rather than
    // adding one; types and infos line up by index.
    ASSERT_EQ(types.size(), 2u);
    ASSERT_EQ(infos.size(), 2u);
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(types[i], infos[i].DevType);
    ClearDeviceRegistry();
}

TEST(IPPair, PairsCompareOnAddressAndMaskOnly) {
    // Fields in order: address, subnet mask, default gateway, enabled.
    TIPPair a{QStringLiteral("10.0.0.2"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
              true};
    TIPPair b = a;
    b.DefaultGateway = QStringLiteral("0.0.0.0");
    b.IsEnabled = false;
    // == ignores the gateway and the enabled flag.
    EXPECT_TRUE(a == b);
    b.SubnetMask = QStringLiteral("255.255.0.0");
    EXPECT_TRUE(a != b);
}

TEST(Device, SerialNumberIsSavedAndRestoredOnlyIntoADeviceWithoutOne) {
    auto saved = TIaAObject::Create<TTestDevice>(TestInfo());
    // hard_addr becomes the serial number that is saved below.
    saved->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("00:AA:BB")}});
    auto node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Device"));
    // The device is queried for its XML persistence interface.
    auto persist = IntfPtr<IDevice>(saved).As<IXMLPersist>();
    ASSERT_TRUE(persist);
    persist->SaveToXML(node.get());
    // Saving twice into the same node replaces the attribute rather than adding a second one.
    persist->SaveToXML(node.get()); // saving again replaces the value
    EXPECT_EQ(node->AttributeCount(), 1);
    EXPECT_EQ(node->Attribute(QStringLiteral("SerialNumber"))->AsStr(), QStringLiteral("00:AA:BB"));

    auto fresh = TIaAObject::Create<TTestDevice>(TestInfo());
    // A device without a serial number takes the saved one.
    fresh->LoadFromXML(node.get(), {});
    EXPECT_EQ(fresh->SerialNumber(), QStringLiteral("00:AA:BB"));
    auto found = TIaAObject::Create<TTestDevice>(TestInfo());
    found->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("11:22")}});
    // A device that already found its own serial number keeps it over the saved one.
    found->LoadFromXML(node.get(), {});
    EXPECT_EQ(found->SerialNumber(), QStringLiteral("11:22"));
    auto empty = CreateXMLNode(nullptr);
    auto none = TIaAObject::Create<TTestDevice>(TestInfo());
    // A node without the attribute leaves the serial number empty.
    none->LoadFromXML(empty.get(), {});
    EXPECT_EQ(none->SerialNumber(), QString());
}
