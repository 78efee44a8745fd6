// A fake of the FTDI library's function table: chips that exist only in memory. A test adds
// chips, makes them busy or unplugged, hands them bytes to "receive" and reads what was
// written to them and which settings the device object applied. A read waits like a chip:
// bytes at once, otherwise "nothing" when the chip's latency timer (1 ms) runs out.
#pragma once

#include "transport/FTD2XX.DLL.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

struct TFakeChip {
    QString Serial;
    QString Description;
    std::atomic<bool> Attached{true};
    int BusyOpens = 0; // opens that still fail (another program holds the chip); -1: always
    bool Opened = false;
    int OpenCount = 0;
    int CloseCount = 0;
    int WriteLimit = -1; // at most this many bytes are taken per write (-1: all)
    int WriteError = 0;  // a negative status every write returns

    // Settings applied, and every call made after opening, by name.
    int Baud = 0;
    int Bits = -1, Stop = -1, Parity = -1;
    int Flow = -1, XOn = -1, XOff = -1, Dtr = -1, Rts = -1;
    std::vector<std::string> Calls;

    void Receive(const QByteArray& ABytes); // bytes the chip will hand to the next reads
    QByteArray Written() const;
    int CallCount(const std::string& AName) const;
    void ClearCalls();

    // Everything above is read and written under this lock by the fake functions.
    mutable std::recursive_mutex Lock;
    QByteArray ToRead;
    QByteArray WrittenBytes;
    std::condition_variable_any DataArrived; // with Lock: bytes for a waiting read

    // The library does not promise that one context may be used by two threads at once: the
    // fake counts the driver calls on this chip's context that overlapped another one.
    std::atomic<int> InCall{0};
    std::atomic<int> Overlaps{0};
    std::atomic<int> Reads{0}; // reads made on the context
};

class TFakeFTDI {
public:
    // Installs the fake table (and forgets earlier chips).
    static TFakeFTDI& Install();
    static TFakeFTDI& Instance();
    // Empties the table: every call raises as with a missing library.
    static void InstallMissing();

    TFakeChip& AddChip(const QString& ASerial, const QString& ADescription = "USB <-> Serial");
    TFakeChip* Chip(const QString& ASerial);
    int OpenContexts() const;

    std::vector<std::unique_ptr<TFakeChip>> Chips;
};

} // namespace korvel::test
