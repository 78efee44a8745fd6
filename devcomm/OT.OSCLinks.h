// The OSC servers through which a device's hardware interfaces talk: UDP to one peer (with
// one socket per local port shared by every server of the process) and the USB serial link
// to one FTDI device named by its serial number.
//
// Reception runs on the GUI thread (the shared UDP layer and the FTDI poll both deliver
// there); each server hands what it receives to the OSC core.
#pragma once

#include "osc/Intf.OSC.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace korvel {

class IOSCServer_UDP : public virtual IOSCServer {
public:
    static constexpr TGUID IID = TGUID::parse("{85C8AA72-79F3-4F63-B931-35D5727B7F72}");
    virtual std::uint16_t FPort() = 0;
    virtual std::uint16_t LPort() = 0;
    virtual void SetFPort(std::uint16_t Value) = 0;
    virtual void SetLPort(std::uint16_t Value) = 0;
    virtual QString IPAddr() = 0;
    virtual void SetIPAddr(const QString& Value) = 0;
    // Sends "/osc/fport" with the local port to the peer.
    virtual void AnnounceLocalPort() = 0;
    virtual void Configure(std::uint16_t ALPort, std::uint16_t AFPort, const QString& AIPAddr) = 0;
};

class IOSCServer_USB : public virtual IOSCServer {
public:
    static constexpr TGUID IID = TGUID::parse("{0EC50AE7-CF6A-48F1-AC83-13597474891C}");
    virtual std::uint16_t VID() = 0;
    virtual std::uint16_t PID() = 0;
    virtual QString SerialNumber() = 0;
    virtual void SetSerialNumber(const QString& Value) = 0;
    virtual std::uint32_t UART_BaudRate() = 0;
    virtual void SetUART_BaudRate(std::uint32_t Value) = 0;
};

// Creators, bound to the servers of OT.OSCLinks.
extern std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP;
extern std::function<IntfPtr<IOSCServer_USB>()> CreateOSCServer_USB;

// Number of shared UDP sockets open (tests).
int OSCLinkUdpSocketCount();

} // namespace korvel
