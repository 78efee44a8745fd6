// Simulated FTDI chips (0403/6001) behind the FTDI library's function table, and a USB bus
// that reports them to the USB registry as udev would. Two kinds of chip:
// - a USB DMX widget: never answers, records every byte written with the rate the chip was
//   set to at that moment;
// - one of the maker's OSC devices: at 625000 baud it decodes the serial OSC framing and
//   answers each "/osc/info" query with its identification text (and "/osc/ping" with
//   "/osc/pong"); at any other rate it hears only noise and says nothing, as a UART would.
// The OSC encoding here is written out by hand, apart from the code under test.
//
// Header-only, so that test folders other than this one can use it. The device objects'
// reader threads call ftdi_read_data; everything a chip holds is under its lock.
#pragma once

#include "osc/OSC.SerialFraming.h"
#include "transport/D2XXUnit.h"
#include "transport/Linux.USB.h"
#include "tests/support/OSCBytes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel::devtest {

// ---- OSC by hand ---------------------------------------------------------------------------

inline QByteArray OscPadded(const QByteArray& AText) {
    return test::OscString(AText);
}

// A message with string arguments only.
inline QByteArray OscMessage(const QByteArray& AAddress, const std::vector<QByteArray>& AStrings) {
    QByteArray args;
    for (const auto& s : AStrings)
        args += test::OscString(s);
    return test::OscMessage(AAddress, QByteArray(qsizetype(AStrings.size()), 's'), args);
}

// The address and type tags of a message (empty address when it is not one).
inline std::pair<QByteArray, QByteArray> OscHead(const QByteArray& APacket) {
    const int a = APacket.indexOf('\0');
    if (a <= 0 || APacket[0] != '/') return {};
    const QByteArray address = APacket.left(a);
    const int tagsAt = (a + 4) & ~3;
    if (tagsAt >= APacket.size()) return {address, QByteArray()};
    const int t = APacket.indexOf('\0', tagsAt);
    if (t < 0 || APacket[tagsAt] != ',') return {address, QByteArray()};
    return {address, APacket.mid(tagsAt + 1, t - tagsAt - 1)};
}

// ---- chips ---------------------------------------------------------------------------------

enum class TSimChipKind { Widget, OSCDevice };

struct TSimWrite {
    int Baud;
    QByteArray Bytes;
};

struct TSimChip {
    QString Serial;
    TSimChipKind Kind = TSimChipKind::Widget;
    QByteArray Identification; // what an OSC device answers to "/osc/info"
    std::atomic<bool> Attached{true};
    std::atomic<bool> Silent{false}; // an OSC device that stopped answering

    // Under Lock.
    mutable std::recursive_mutex Lock;
    int Baud = 0;
    std::vector<int> Bauds; // every rate set, in order
    std::vector<TSimWrite> Writes;
    std::vector<QByteArray> Heard; // addresses of the OSC messages an OSC device understood
    QByteArray ToRead;
    bool Opened = false;
    TSerialDeframer Deframer;

    std::vector<int> BaudsSet() const {
        std::lock_guard l(Lock);
        return Bauds;
    }
    int CurrentBaud() const {
        std::lock_guard l(Lock);
        return Baud;
    }
    std::vector<TSimWrite> WritesMade() const {
        std::lock_guard l(Lock);
        return Writes;
    }
    int HeardCount(const QByteArray& AAddress) const {
        std::lock_guard l(Lock);
        int n = 0;
        for (const auto& a : Heard)
            n += a == AAddress;
        return n;
    }
    // The widget frames written at 500000 baud (each write of the widget output is one frame).
    std::vector<QByteArray> WidgetFrames() const {
        std::lock_guard l(Lock);
        std::vector<QByteArray> frames;
        for (const auto& w : Writes)
            if (w.Baud == 500000 && w.Bytes.size() == 518 && std::uint8_t(w.Bytes[0]) == 0x7E &&
                std::uint8_t(w.Bytes[517]) == 0xE7)
                frames.push_back(w.Bytes);
        return frames;
    }
    // Bytes the chip sends to the computer.
    void Send(const QByteArray& ABytes) {
        std::lock_guard l(Lock);
        ToRead.append(ABytes);
    }

    // The chip takes written bytes (under Lock).
    void Take(const unsigned char* ABuf, int ASize) {
        const QByteArray bytes(reinterpret_cast<const char*>(ABuf), ASize);
        Writes.push_back({Baud, bytes});
        if (Kind != TSimChipKind::OSCDevice) return;
        if (Baud != 625000) {
            Deframer.Reset(); // noise at the wrong rate
            return;
        }
        Deframer.Feed(bytes, [this](const QByteArray& APayload) {
            const auto [address, tags] = OscHead(APayload);
            if (address.isEmpty()) return;
            Heard.push_back(address);
            if (Silent) return;
            if (address == "/osc/info" && tags.isEmpty())
                ToRead.append(EncodeSerialFrame(OscMessage("/osc/info", {Identification})));
            else if (address == "/osc/ping")
                ToRead.append(EncodeSerialFrame(OscMessage("/osc/pong", {})));
        });
    }
};

class TSimFTDI;
inline TSimFTDI*& SimFTDIInstance() {
    static TSimFTDI* instance = nullptr;
    return instance;
}

class TSimFTDI {
public:
    TSimFTDI() {
        SimFTDIInstance() = this;
        TFTD2XX_DLL::UseFTDIFunctions(Table());
    }
    ~TSimFTDI() {
        TFTD2XX_DLL::UseFTDIFunctions(TFTDIFunctions{});
        SimFTDIInstance() = nullptr;
    }
    TSimFTDI(const TSimFTDI&) = delete;
    TSimFTDI& operator=(const TSimFTDI&) = delete;

    TSimChip& AddWidget(const QString& ASerial) {
        return Add(ASerial, TSimChipKind::Widget, QByteArray());
    }
    TSimChip& AddOSCDevice(const QString& ASerial, const QByteArray& AIdentification) {
        return Add(ASerial, TSimChipKind::OSCDevice, AIdentification);
    }
    TSimChip* Chip(const QString& ASerial) {
        std::lock_guard l(FLock);
        for (auto& c : FChips)
            if (c->Serial == ASerial) return c.get();
        return nullptr;
    }
    std::vector<TSimChip*> Attached() {
        std::lock_guard l(FLock);
        std::vector<TSimChip*> r;
        for (auto& c : FChips)
            if (c->Attached) r.push_back(c.get());
        return r;
    }
    int OpenContexts() {
        std::lock_guard l(FLock);
        return static_cast<int>(FOpened.size());
    }

private:
    TSimChip& Add(const QString& ASerial, TSimChipKind AKind, const QByteArray& AIdentification) {
        auto c = std::make_unique<TSimChip>();
        c->Serial = ASerial;
        c->Kind = AKind;
        c->Identification = AIdentification;
        std::lock_guard l(FLock);
        FChips.push_back(std::move(c));
        return *FChips.back();
    }
    static TSimFTDI& Self() { return *SimFTDIInstance(); }
    static TSimChip* Of(ftdi_context* ctx) {
        std::lock_guard l(Self().FLock);
        auto it = Self().FOpened.find(ctx);
        return it == Self().FOpened.end() ? nullptr : it->second;
    }
    template <class F> static int OnChip(ftdi_context* ctx, F f) {
        TSimChip* c = Of(ctx);
        if (!c) return -2;
        std::lock_guard l(c->Lock);
        if (!c->Attached) return -4; // device unavailable
        return f(*c);
    }
    static TFTDIFunctions Table() {
        TFTDIFunctions t;
        t.ftdi_new = [] { return new ftdi_context{}; };
        t.ftdi_free = [](ftdi_context* ctx) {
            {
                std::lock_guard l(Self().FLock);
                Self().FOpened.erase(ctx);
            }
            delete ctx;
        };
        t.ftdi_usb_find_all = [](ftdi_context*, ftdi_device_list** list, int v, int p) {
            *list = nullptr;
            if (v != 0x0403 || p != 0x6001) return 0;
            int n = 0;
            ftdi_device_list** tail = list;
            for (TSimChip* c : Self().Attached()) {
                *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(c)};
                tail = &(*tail)->next;
                ++n;
            }
            return n;
        };
        t.ftdi_list_free = [](ftdi_device_list** list) {
            while (*list) {
                ftdi_device_list* next = (*list)->next;
                delete *list;
                *list = next;
            }
        };
        t.ftdi_usb_get_strings = [](ftdi_context*, libusb_device* dev, char*, int, char* desc,
                                    int descLen, char* serial, int serialLen) {
            auto* c = reinterpret_cast<TSimChip*>(dev);
            std::strncpy(desc, "USB <-> Serial", std::size_t(descLen));
            std::strncpy(serial, c->Serial.toLatin1().constData(), std::size_t(serialLen));
            return 0;
        };
        t.ftdi_usb_open_dev = [](ftdi_context* ctx, libusb_device* dev) {
            auto* c = reinterpret_cast<TSimChip*>(dev);
            {
                std::lock_guard l(c->Lock);
                if (c->Opened) return -5; // held by another handle
                c->Opened = true;
            }
            std::lock_guard l(Self().FLock);
            Self().FOpened[ctx] = c;
            return 0;
        };
        t.ftdi_usb_close = [](ftdi_context* ctx) {
            TSimChip* c = Of(ctx);
            if (!c) return -3;
            std::lock_guard l(c->Lock);
            c->Opened = false;
            return 0;
        };
        t.ftdi_set_baudrate = [](ftdi_context* ctx, int baud) {
            return OnChip(ctx, [&](TSimChip& c) {
                c.Baud = baud;
                c.Bauds.push_back(baud);
                c.Deframer.Reset();
                return 0;
            });
        };
        t.ftdi_set_line_property = [](ftdi_context* ctx, ftdi_bits_type, ftdi_stopbits_type,
                                      ftdi_parity_type) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_setflowctrl = [](ftdi_context* ctx, int) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_setflowctrl_xonxoff = [](ftdi_context* ctx, unsigned char, unsigned char) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_setdtr = [](ftdi_context* ctx, int) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_setrts = [](ftdi_context* ctx, int) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_set_latency_timer = [](ftdi_context* ctx, unsigned char) {
            return OnChip(ctx, [](TSimChip&) { return 0; });
        };
        t.ftdi_read_data = [](ftdi_context* ctx, unsigned char* buf, int size) {
            return OnChip(ctx, [&](TSimChip& c) {
                const int n = std::min<int>(size, int(c.ToRead.size()));
                std::memcpy(buf, c.ToRead.constData(), std::size_t(n));
                c.ToRead.remove(0, n);
                return n;
            });
        };
        t.ftdi_write_data = [](ftdi_context* ctx, const unsigned char* buf, int size) {
            return OnChip(ctx, [&](TSimChip& c) {
                c.Take(buf, size);
                return size;
            });
        };
        t.ftdi_get_error_string = [](ftdi_context*) { return "simulated chip error"; };
        return t;
    }

    std::mutex FLock;
    std::vector<std::unique_ptr<TSimChip>> FChips;
    std::map<ftdi_context*, TSimChip*> FOpened;
};

// ---- the bus -------------------------------------------------------------------------------

// Stands for udev: reports the attached simulated chips when the registry scans, and plugs
// and unplugs them on the test's word (delivered at once, on the calling thread).
class TSimUSBBus {
public:
    explicit TSimUSBBus(TSimFTDI& AFTDI) : FFTDI(AFTDI) {
        FSaved = CreateUSBEventSource;
        CreateUSBEventSource = [this] {
            return std::unique_ptr<IUSBEventSource>(new TSource(this));
        };
    }
    ~TSimUSBBus() { CreateUSBEventSource = FSaved; }
    TSimUSBBus(const TSimUSBBus&) = delete;
    TSimUSBBus& operator=(const TSimUSBBus&) = delete;

    static TUSBEventRecord Record(const QString& ASerial, const QString& AAction = {}) {
        TUSBEventRecord r;
        r.Action = AAction;
        r.SysPath = QStringLiteral("/sys/devices/sim/") + ASerial;
        r.VendorId = QStringLiteral("0403");
        r.ProductId = QStringLiteral("6001");
        r.Serial = ASerial;
        return r;
    }
    void Plug(TSimChip& AChip) {
        AChip.Attached = true;
        if (FOnEvent) FOnEvent(Record(AChip.Serial, QStringLiteral("add")));
    }
    void Unplug(TSimChip& AChip) {
        AChip.Attached = false;
        if (FOnEvent) FOnEvent(Record(AChip.Serial, QStringLiteral("remove")));
    }

private:
    class TSource : public IUSBEventSource {
    public:
        explicit TSource(TSimUSBBus* ABus) : FBus(ABus) {}
        ~TSource() override { FBus->FOnEvent = nullptr; }
        void Start(TEvent AOnEvent) override { FBus->FOnEvent = std::move(AOnEvent); }
        std::vector<TUSBEventRecord> Enumerate() override {
            std::vector<TUSBEventRecord> r;
            for (TSimChip* c : FBus->FFTDI.Attached())
                r.push_back(Record(c->Serial));
            return r;
        }

    private:
        TSimUSBBus* FBus;
    };

    TSimFTDI& FFTDI;
    IUSBEventSource::TEvent FOnEvent;
    std::function<std::unique_ptr<IUSBEventSource>()> FSaved;
};

} // namespace korvel::devtest
