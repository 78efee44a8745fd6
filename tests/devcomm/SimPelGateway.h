// The wire side of a simulated Pel-Serial or Pel-GPIO gateway, read and written with liblo (an
// OSC implementation independent of the console's): it keeps every setting of the gateway
// vocabulary, keeps command sets as the blobs it was sent, records "exec" requests, answers
// "/osc/passGet" with its password and, after "/osc/add", reports every setting to the
// listener. Transport-free: it is given datagrams and answers through a routine, so it runs
// behind the loopback simulated device (Attach) and behind the end-to-end node.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace korvel::simtest {

class TOSCSimDevice;

enum class TSimGatewayKind { PelSerial, PelGPIO };

class TSimPelGateway {
public:
    explicit TSimPelGateway(TSimGatewayKind AKind);

    using TReply = std::function<void(const QByteArray& ADatagram)>;
    // One datagram from the console (a message; bundles are not the gateway's); answers go to
    // AReply.
    void Received(const QByteArray& ADatagram, const TReply& AReply);
    // Plain messages of ADevice reach this gateway; its answers go back through ADevice (which
    // answers "/osc/passGet" itself, with this gateway's password).
    void Attach(TOSCSimDevice& ADevice);

    // Every setting, one message each, as the gateway reports them to a new listener.
    std::vector<QByteArray> Reports() const;

    const TSimGatewayKind Kind;
    const int Gpios;
    const int Banks;
    int SetCount() const { return 2 * Gpios + Banks + 1; }

    // The settings, as the wire numbers them less one (GPIO 1 is index 0).
    std::vector<std::int32_t> GPIOMode;
    std::vector<std::int32_t> GPIOValue;
    std::vector<QByteArray> Sets; // by command-set index
    std::vector<QString> BankText;
    QString Date = QStringLiteral("1;1/1/2017;0:0:0");
    std::int32_t Phy[2] = {0, 0};
    std::int32_t RxMode[2] = {0, 0};
    std::int32_t Baud[2] = {9600, 9600};
    std::int32_t Universe = 0;
    std::int32_t Subnet = 0;
    std::int32_t Password = 0;
    bool AnswersPassword = true; // false behind a simulated device that answers it itself
    std::uint32_t PasswordFlags = 0;

    // Every gateway message heard, as "address args" (a blob as its size), in order.
    QStringList Heard;
    // The addresses of the "exec" requests, in order.
    QStringList Execs;
    int Listeners = 0;
    int Malformed = 0;

    // Encoders with liblo.
    static QByteArray IntMessage(const QByteArray& AAddress, std::int32_t AValue);
    static QByteArray StringMessage(const QByteArray& AAddress, const QByteArray& AText);
    static QByteArray BlobMessage(const QByteArray& AAddress, const QByteArray& ABlob);

private:
    // The 1-based number in the address part at APart ("gpio12" with prefix "gpio" is 12), when
    // it lies in 1 .. AMax; 0 otherwise.
    static int Number(const QStringList& AParts, int APart, const char* APrefix, int AMax);
};

} // namespace korvel::simtest
