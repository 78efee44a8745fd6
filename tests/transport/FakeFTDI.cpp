/*
 * Free functions back the fake FTDI table, and Install hands them to TFTD2XX_DLL. Each
 * libusb_device pointer from the device listing is really a TFakeChip pointer. Opening maps the
 * ftdi_context to that chip in gOpened, and later calls find their chip through that map. Each
 * chip's fields are guarded by its own Lock, while the map and the context count are guarded by
 * gContextsLock.
 */
#include "FakeFTDI.h"

#include <chrono>
#include <cstring>
#include <map>

namespace korvel::test {

namespace {

// Set by Instance. FakeFindAll reads its chips, so Instance or Install must run before the table
// is used.
TFakeFTDI* gFake = nullptr;
std::mutex gContextsLock;
std::map<ftdi_context*, TFakeChip*> gOpened;
// The number of ftdi_new calls minus ftdi_free calls, which OpenContexts reports.
int gContexts = 0;

// Null for a context that was never opened or is already closed. Callers turn that into a negative
// status.
TFakeChip* ChipOf(ftdi_context* ctx) {
    std::lock_guard l(gContextsLock);
    auto it = gOpened.find(ctx);
    return it == gOpened.end() ? nullptr : it->second;
}

// Holds only for pointers FakeFindAll made from chips still owned by Chips.
TFakeChip* ChipOfDev(libusb_device* dev) {
    return reinterpret_cast<TFakeChip*>(dev);
}

// Marks a driver call on a chip's context for its whole length.
class TInCall {
public:
    // fetch_add returns the count before this call. A nonzero value means another call is already
    // running on the chip, so a write that starts during a read counts one overlap.
    explicit TInCall(TFakeChip& c) : C(c) {
        if (C.InCall.fetch_add(1) != 0) ++C.Overlaps;
    }
    ~TInCall() { --C.InCall; }
    TInCall(const TInCall&) = delete;
    TInCall& operator=(const TInCall&) = delete;

private:
    TFakeChip& C;
};

// Checks run in this order: an unknown context returns -2. Otherwise the call is marked and its
// name recorded even on an unplugged chip, which then returns -666 without running f.
template <class F> int OnChip(ftdi_context* ctx, const char* name, F f) {
    TFakeChip* c = ChipOf(ctx);
    if (!c) return -2;
    TInCall inCall(*c);
    std::lock_guard l(c->Lock);
    c->Calls.push_back(name);
    if (!c->Attached) return -666;
    return f(*c);
}

// Only counted here; the context is tied to a chip by FakeOpenDev.
ftdi_context* FakeNew() {
    std::lock_guard l(gContextsLock);
    ++gContexts;
    return new ftdi_context{};
}

// Erasing also drops the mapping of a context freed without being closed.
void FakeFree(ftdi_context* ctx) {
    std::lock_guard l(gContextsLock);
    --gContexts;
    gOpened.erase(ctx);
    delete ctx;
}

// Any other vendor and product pair lists nothing and returns 0. Unplugged chips are skipped. tail
// always points at the last next link, so the list keeps the order of Chips.
int FakeFindAll(ftdi_context*, ftdi_device_list** list, int vendor, int product) {
    *list = nullptr;
    if (vendor != 0x0403 || product != 0x6001) return 0;
    int n = 0;
    ftdi_device_list** tail = list;
    for (auto& c : gFake->Chips) {
        std::lock_guard l(c->Lock);
        if (!c->Attached) continue;
        *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(c.get())};
        tail = &(*tail)->next;
        ++n;
    }
    return n;
}

void FakeListFree(ftdi_device_list** list) {
    while (*list) {
        ftdi_device_list* next = (*list)->next;
        delete *list;
        *list = next;
    }
}

// The first char buffer is left untouched; only description and serial are filled.
int FakeGetStrings(ftdi_context*, libusb_device* dev, char*, int, char* desc, int descLen,
                   char* serial, int serialLen) {
    TFakeChip* c = ChipOfDev(dev);
    std::lock_guard l(c->Lock);
    std::strncpy(desc, c->Description.toLatin1().constData(), std::size_t(descLen));
    std::strncpy(serial, c->Serial.toLatin1().constData(), std::size_t(serialLen));
    return 0;
}

// A positive BusyOpens fails that many opens, counting down. With 2, the first two opens return -5
// and the third succeeds, while -1 fails every open. A successful open clears Calls, so it holds
// only the calls made since this open.
int FakeOpenDev(ftdi_context* ctx, libusb_device* dev) {
    TFakeChip* c = ChipOfDev(dev);
    std::lock_guard l(c->Lock);
    if (c->BusyOpens != 0 || c->Opened) {
        if (c->BusyOpens > 0) --c->BusyOpens;
        return -5; // unable to claim the device
    }
    c->Opened = true;
    ++c->OpenCount;
    c->Calls.clear();
    std::lock_guard g(gContextsLock);
    gOpened[ctx] = c;
    return 0;
}

// Attached is not checked, so an unplugged chip can still be closed. The chip lock is released
// before gContextsLock is taken.
int FakeClose(ftdi_context* ctx) {
    TFakeChip* c = ChipOf(ctx);
    if (!c) return -3;
    {
        std::lock_guard l(c->Lock);
        c->Opened = false;
        ++c->CloseCount;
        c->Calls.push_back("ftdi_usb_close");
    }
    std::lock_guard g(gContextsLock);
    gOpened.erase(ctx);
    return 0;
}

int FakeBaud(ftdi_context* ctx, int baud) {
    return OnChip(ctx, "ftdi_set_baudrate", [&](TFakeChip& c) { return c.Baud = baud, 0; });
}

int FakeLine(ftdi_context* ctx, ftdi_bits_type b, ftdi_stopbits_type s, ftdi_parity_type p) {
    return OnChip(ctx, "ftdi_set_line_property", [&](TFakeChip& c) {
        c.Bits = b, c.Stop = s, c.Parity = p;
        return 0;
    });
}

int FakeFlow(ftdi_context* ctx, int mode) {
    return OnChip(ctx, "ftdi_setflowctrl", [&](TFakeChip& c) { return c.Flow = mode, 0; });
}

int FakeFlowXonXoff(ftdi_context* ctx, unsigned char xon, unsigned char xoff) {
    return OnChip(ctx, "ftdi_setflowctrl_xonxoff", [&](TFakeChip& c) {
        c.Flow = 0x400, c.XOn = xon, c.XOff = xoff;
        return 0;
    });
}

int FakeDtr(ftdi_context* ctx, int state) {
    return OnChip(ctx, "ftdi_setdtr", [&](TFakeChip& c) { return c.Dtr = state, 0; });
}

int FakeRts(ftdi_context* ctx, int state) {
    return OnChip(ctx, "ftdi_setrts", [&](TFakeChip& c) { return c.Rts = state, 0; });
}

int FakeLatency(ftdi_context* ctx, unsigned char) {
    return OnChip(ctx, "ftdi_set_latency_timer", [](TFakeChip&) { return 0; });
}

// Reads bypass OnChip: they are counted in Reads and not recorded in Calls. The wait lasts at most
// 1 ms for bytes or an unplug, and 0 is returned when nothing arrived. With size 4 and 10 bytes
// waiting, 4 is returned and 6 are left.
int FakeRead(ftdi_context* ctx, unsigned char* buf, int size) {
    TFakeChip* c = ChipOf(ctx);
    if (!c) return -2;
    TInCall inCall(*c);
    ++c->Reads;
    std::unique_lock l(c->Lock);
    if (!c->Attached) return -666;
    c->DataArrived.wait_for(l, std::chrono::milliseconds(1),
                            [&] { return !c->ToRead.isEmpty() || !c->Attached; });
    if (!c->Attached) return -666;
    const int n = std::min<int>(size, int(c->ToRead.size()));
    std::memcpy(buf, c->ToRead.constData(), std::size_t(n));
    c->ToRead.remove(0, n);
    return n;
}

// WriteError comes first. With WriteLimit 3, a 10-byte write stores and returns 3.
int FakeWrite(ftdi_context* ctx, const unsigned char* buf, int size) {
    return OnChip(ctx, "ftdi_write_data", [&](TFakeChip& c) {
        if (c.WriteError) return c.WriteError;
        const int n = c.WriteLimit >= 0 ? std::min(size, c.WriteLimit) : size;
        c.WrittenBytes.append(reinterpret_cast<const char*>(buf), n);
        return n;
    });
}

const char* FakeError(ftdi_context*) {
    return "fake chip error";
}

} // namespace

void TFakeChip::Receive(const QByteArray& ABytes) {
    {
        std::lock_guard l(Lock);
        // A copy, not a share of the caller's buffer: the reader thread reads it.
        ToRead.append(ABytes.constData(), ABytes.size());
    }
    // Notified after the lock is released, so the woken reader can take it at once.
    DataArrived.notify_all();
}

QByteArray TFakeChip::Written() const {
    std::lock_guard l(Lock);
    return WrittenBytes;
}

int TFakeChip::CallCount(const std::string& AName) const {
    std::lock_guard l(Lock);
    return int(std::count(Calls.begin(), Calls.end(), AName));
}

void TFakeChip::ClearCalls() {
    std::lock_guard l(Lock);
    Calls.clear();
}

TFakeFTDI& TFakeFTDI::Instance() {
    static TFakeFTDI fake;
    gFake = &fake;
    return fake;
}

// Clearing Chips ends the validity of references and device pointers to earlier chips.
TFakeFTDI& TFakeFTDI::Install() {
    TFakeFTDI& f = Instance();
    f.Chips.clear();
    TFTDIFunctions t;
    t.ftdi_new = FakeNew;
    t.ftdi_free = FakeFree;
    t.ftdi_usb_find_all = FakeFindAll;
    t.ftdi_list_free = FakeListFree;
    t.ftdi_usb_get_strings = FakeGetStrings;
    t.ftdi_usb_open_dev = FakeOpenDev;
    t.ftdi_usb_close = FakeClose;
    t.ftdi_set_baudrate = FakeBaud;
    t.ftdi_set_line_property = FakeLine;
    t.ftdi_setflowctrl = FakeFlow;
    t.ftdi_setflowctrl_xonxoff = FakeFlowXonXoff;
    t.ftdi_setdtr = FakeDtr;
    t.ftdi_setrts = FakeRts;
    t.ftdi_set_latency_timer = FakeLatency;
    t.ftdi_read_data = FakeRead;
    t.ftdi_write_data = FakeWrite;
    t.ftdi_get_error_string = FakeError;
    TFTD2XX_DLL::UseFTDIFunctions(t);
    return f;
}

void TFakeFTDI::InstallMissing() {
    TFTD2XX_DLL::UseFTDIFunctions(TFTDIFunctions{});
}

// Each chip is held by a unique_ptr, so the returned reference stays valid when Chips grows.
TFakeChip& TFakeFTDI::AddChip(const QString& ASerial, const QString& ADescription) {
    auto c = std::make_unique<TFakeChip>();
    c->Serial = ASerial;
    c->Description = ADescription;
    Chips.push_back(std::move(c));
    return *Chips.back();
}

// The first chip with that serial, or null if there is none.
TFakeChip* TFakeFTDI::Chip(const QString& ASerial) {
    for (auto& c : Chips)
        if (c->Serial == ASerial) return c.get();
    return nullptr;
}

int TFakeFTDI::OpenContexts() const {
    std::lock_guard l(gContextsLock);
    return gContexts;
}

} // namespace korvel::test
