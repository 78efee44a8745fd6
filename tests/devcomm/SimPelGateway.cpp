/*
 * Implements the simulated gateway's wire side with liblo. Received deserialises each console
 * datagram, answers "/osc/passGet" and "/osc/add" through the reply routine, and otherwise splits
 * the address into parts to update the stored settings, logging each understood message in Heard.
 * Reports encodes every stored setting again with the same encoders, so a value the console wrote
 * comes back on the next "/osc/add". Every reply goes through the capture helper before it reaches
 * the caller's routine.
 */
#include "SimPelGateway.h"

#include "OSCSimDevice.h"
#include "SimCapture.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <cstdlib>
#include <memory>

namespace korvel::simtest {

namespace {

// Owns one liblo message for a single encode: it is made empty on construction and freed when the
// wrapper leaves scope, so no encoder path leaks it.
struct TLoMessage {
    lo_message M = lo_message_new();
    ~TLoMessage() { lo_message_free(M); }
    QByteArray Serialise(const QByteArray& AAddress) const {
        std::size_t size = 0;
        // With a null destination liblo allocates the buffer itself and writes its length into
        // size; the bytes are copied into the QByteArray before the buffer is released with
        // std::free.
        void* data = lo_message_serialise(M, AAddress.constData(), nullptr, &size);
        QByteArray r(static_cast<const char*>(data), static_cast<qsizetype>(size));
        std::free(data);
        return r;
    }
};

} // namespace

// Pel-Serial has 4 GPIOs and Pel-GPIO has 10, both with 10 banks, so SetCount gives 2*4+10+1 = 19
// sets or 2*10+10+1 = 31. Sets is sized from Gpios and Banks, which are declared before it and so
// are set first.
TSimPelGateway::TSimPelGateway(TSimGatewayKind AKind)
    : Kind(AKind), Gpios(AKind == TSimGatewayKind::PelSerial ? 4 : 10), Banks(10),
      GPIOMode(static_cast<std::size_t>(Gpios), 0), GPIOValue(static_cast<std::size_t>(Gpios), 0),
      Sets(static_cast<std::size_t>(SetCount())), BankText(static_cast<std::size_t>(Banks)) {}

QByteArray TSimPelGateway::IntMessage(const QByteArray& AAddress, std::int32_t AValue) {
    TLoMessage m;
    lo_message_add_int32(m.M, AValue);
    return m.Serialise(AAddress);
}

QByteArray TSimPelGateway::StringMessage(const QByteArray& AAddress, const QByteArray& AText) {
    TLoMessage m;
    lo_message_add_string(m.M, AText.constData());
    return m.Serialise(AAddress);
}

QByteArray TSimPelGateway::BlobMessage(const QByteArray& AAddress, const QByteArray& ABlob) {
    // liblo makes no blob of no bytes: an empty list goes as a zero size by hand.
    if (ABlob.isEmpty()) {
        TLoMessage m;
        lo_message_add_int32(m.M, 0);
        QByteArray r = m.Serialise(AAddress);
        // The int32 0 already fills the 4-byte size word of an empty blob, so only the type letter
        // after the comma changes, turning ",i" into ",b".
        r[r.indexOf(",i") + 1] = 'b';
        return r;
    }
    TLoMessage m;
    lo_blob b = lo_blob_new(static_cast<std::int32_t>(ABlob.size()), ABlob.constData());
    lo_message_add_blob(m.M, b);
    const QByteArray r = m.Serialise(AAddress);
    lo_blob_free(b);
    return r;
}

// For parts {"gpio3","mode"}, APart 0, prefix "gpio" and AMax 4 this gives 3. "gpio0", "gpio5",
// "gpioX" or a missing part give 0. With an empty prefix, "2" gives 2.
int TSimPelGateway::Number(const QStringList& AParts, int APart, const char* APrefix, int AMax) {
    if (APart >= AParts.size()) return 0;
    const QString part = AParts[APart];
    const QString prefix = QString::fromLatin1(APrefix);
    if (!part.startsWith(prefix)) return 0;
    bool ok = false;
    const int n = part.mid(prefix.size()).toInt(&ok);
    return ok && n >= 1 && n <= AMax ? n : 0;
}

// The order is mode, value and the two sets of each GPIO, then data and cmd of each bank, then
// onStart, then the Pel-Serial extras. The set of GPIO g, entry e is 2g+e. Banks start at 2*Gpios
// and onStart is last, so on Pel-Serial bank 1 is Sets[8] and onStart is Sets[18].
std::vector<QByteArray> TSimPelGateway::Reports() const {
    std::vector<QByteArray> r;
    for (int g = 0; g < Gpios; ++g) {
        const QByteArray gpio = "/gpio" + QByteArray::number(g + 1);
        r.push_back(IntMessage(gpio + "/mode", GPIOMode[static_cast<std::size_t>(g)]));
        r.push_back(IntMessage(gpio + "/value", GPIOValue[static_cast<std::size_t>(g)]));
        for (int e = 0; e < 2; ++e)
            r.push_back(BlobMessage(gpio + "/" + QByteArray::number(e + 1) + "/data",
                                    Sets[static_cast<std::size_t>(2 * g + e)]));
    }
    for (int k = 0; k < Banks; ++k) {
        const QByteArray bank = "/memory" + QByteArray::number(k + 1);
        r.push_back(BlobMessage(bank + "/data", Sets[static_cast<std::size_t>(2 * Gpios + k)]));
        r.push_back(StringMessage(bank + "/cmd", BankText[static_cast<std::size_t>(k)].toLatin1()));
    }
    r.push_back(BlobMessage("/onStart/data", Sets.back()));
    if (Kind == TSimGatewayKind::PelSerial) {
        r.push_back(StringMessage("/config/date", Date.toLatin1()));
        for (int u = 0; u < 2; ++u) {
            const QByteArray serial = "/serial" + QByteArray::number(u + 1);
            r.push_back(IntMessage(serial + "/phy", Phy[u]));
            r.push_back(IntMessage(serial + "/rxmode", RxMode[u]));
            r.push_back(IntMessage(serial + "/baudrate", Baud[u]));
        }
        r.push_back(IntMessage("/artnet/uni", Universe));
        r.push_back(IntMessage("/artnet/subnet", Subnet));
    }
    return r;
}

// Received now ignores "/osc/passGet" because the device answers it. The password and flags are
// copied once, so later changes to them here do not reach the device. The callback keeps this
// gateway and ADevice by reference, so both must outlive its use.
void TSimPelGateway::Attach(TOSCSimDevice& ADevice) {
    AnswersPassword = false;
    ADevice.Password = Password;
    ADevice.PasswordFlags = PasswordFlags;
    ADevice.OnPlainDatagram = [this, &ADevice](const QByteArray& AData) {
        Received(AData, [&ADevice](const QByteArray& b) { ADevice.Report(b); });
    };
}

void TSimPelGateway::Received(const QByteArray& ADatagram, const TReply& AReplyTo) {
    // What the gateway says seeds the fuzz target of the gateway models.
    const TReply AReply = [&AReplyTo](const QByteArray& b) {
        CaptureSimTraffic("pel_gateway_sim.bin", b);
        AReplyTo(b);
    };
    // Bundles are dropped without counting as Malformed.
    if (ADatagram.startsWith("#bundle")) return;
    // A modifiable copy, because both liblo calls below take a non-const pointer.
    QByteArray copy = ADatagram;
    int result = 0;
    lo_message msg =
        lo_message_deserialise(copy.data(), static_cast<std::size_t>(copy.size()), &result);
    if (!msg) {
        ++Malformed;
        return;
    }
    std::unique_ptr<std::remove_pointer_t<lo_message>, void (*)(lo_message)> own(msg,
                                                                                 lo_message_free);
    const QString address = QString::fromLatin1(lo_get_path(copy.data(), copy.size()));
    const QByteArray types = lo_message_get_types(msg);
    lo_arg** argv = lo_message_get_argv(msg);
    // Each flag holds only when the message has exactly that one argument. Otherwise the value
    // stays empty, and the branches that test the flag treat the message as unknown.
    const bool isInt = types == "i";
    const std::int32_t i = isInt ? argv[0]->i : 0;
    const bool isString = types == "s";
    const QString text = isString ? QString::fromLatin1(&argv[0]->s) : QString();
    const bool isBlob = types == "b";
    const QByteArray blob =
        isBlob ? QByteArray(&argv[0]->blob.data, argv[0]->blob.size) : QByteArray();

    if (address == QLatin1String("/osc/passGet")) {
        if (!AnswersPassword) return;
        TLoMessage m;
        lo_message_add_int32(m.M, Password);
        lo_message_add_int32(m.M, static_cast<std::int32_t>(PasswordFlags));
        AReply(m.Serialise("/osc/passSet"));
        return;
    }
    // Each "/osc/add" counts one listener and sends the whole Reports list, so every report is
    // captured as well.
    if (address == QLatin1String("/osc/add")) {
        ++Listeners;
        for (const QByteArray& r : Reports())
            AReply(r);
        return;
    }
    // "/gpio3/2/data" splits into {"gpio3","2","data"}.
    const QStringList parts = address.mid(1).split(QLatin1Char('/'));
    QString heard = address;
    if (isInt) heard += QLatin1Char(' ') + QString::number(i);
    if (isString) heard += QLatin1Char(' ') + text;
    if (isBlob) heard += QStringLiteral(" blob:%1").arg(blob.size());
    bool known = true;
    // A GPIO or bank number out of range returns before Heard is updated. A valid number with a
    // wrong leaf or argument type only clears known. Either way no setting changes.
    if (parts.size() == 2 && parts[0].startsWith(QLatin1String("gpio"))) {
        const int g = Number(parts, 0, "gpio", Gpios);
        if (!g) return;
        if (parts[1] == QLatin1String("mode") && isInt)
            GPIOMode[static_cast<std::size_t>(g - 1)] = i;
        else if (parts[1] == QLatin1String("value") && isInt)
            GPIOValue[static_cast<std::size_t>(g - 1)] = i;
        else
            known = false;
    } else if (parts.size() == 3 && parts[0].startsWith(QLatin1String("gpio"))) {
        const int g = Number(parts, 0, "gpio", Gpios);
        const int e = Number(parts, 1, "", 2);
        if (!g || !e) return;
        // For GPIO 3, entry 2 this is 2*2+1 = 5.
        const int set = 2 * (g - 1) + (e - 1);
        if (parts[2] == QLatin1String("data") && isBlob)
            Sets[static_cast<std::size_t>(set)] = blob;
        else if (parts[2] == QLatin1String("exec") && types.isEmpty())
            Execs << address;
        else
            known = false;
    } else if (parts.size() == 2 && parts[0].startsWith(QLatin1String("memory"))) {
        const int k = Number(parts, 0, "memory", Banks);
        if (!k) return;
        // Bank k follows the GPIO sets: on Pel-GPIO, bank 1 is Sets[20].
        if (parts[1] == QLatin1String("data") && isBlob)
            Sets[static_cast<std::size_t>(2 * Gpios + k - 1)] = blob;
        else if (parts[1] == QLatin1String("cmd") && isString)
            BankText[static_cast<std::size_t>(k - 1)] = text;
        else if (parts[1] == QLatin1String("exec") && types.isEmpty())
            Execs << address;
        else
            known = false;
    } else if (address == QLatin1String("/onStart/data") && isBlob) {
        Sets.back() = blob;
    } else if (address == QLatin1String("/onStart/exec") && types.isEmpty()) {
        Execs << address;
    } else if (Kind == TSimGatewayKind::PelSerial && address == QLatin1String("/config/date") &&
               isString) {
        Date = text;
    } else if (Kind == TSimGatewayKind::PelSerial && parts.size() == 2 &&
               parts[0].startsWith(QLatin1String("serial")) && isInt) {
        const int u = Number(parts, 0, "serial", 2);
        if (!u) return;
        if (parts[1] == QLatin1String("phy"))
            Phy[u - 1] = i;
        else if (parts[1] == QLatin1String("rxmode"))
            RxMode[u - 1] = i;
        else if (parts[1] == QLatin1String("baudrate"))
            Baud[u - 1] = i;
        else
            known = false;
    } else if (Kind == TSimGatewayKind::PelSerial && address == QLatin1String("/artnet/uni") &&
               isInt) {
        Universe = i;
    } else if (Kind == TSimGatewayKind::PelSerial && address == QLatin1String("/artnet/subnet") &&
               isInt) {
        Subnet = i;
    } else {
        known = false;
    }
    // Only understood messages are logged. An exec request appears in both Execs and Heard.
    if (known) Heard << heard;
}

} // namespace korvel::simtest
