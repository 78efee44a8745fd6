/*
 * Sends one operator-set text as a UDP datagram when the event fires and edits its address, ports
 * and text in a small form. LoadData and SaveData keep the four values as attributes of the
 * event's "Data" node, and ReadXMLPort rejects a port outside 0..65535 while the file is read.
 * DoExecute hands the work to SendCommand, and any exception it raises goes up to
 * TEvent::TryExecute, which reports it once per run. DoEditValues fills TFormUDP, runs it modally
 * and parses the ports back with PortFromText.
 */
#include "apps/korvel512/Events.UDP.h"

#include "apps/korvel512/EventsFileData.h"
#include "foundation/SafeCall.h"
#include "transport/UdpSocket.h"

#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>

namespace korvel {

// One record per process, built on first use; its factory is what the launcher and the file reader
// call to make a new TEventUDP.
const TEventClass& TEventUDP::Class() {
    static const TEventClass c{QStringLiteral("TEventUDP"), QStringLiteral("Send UDP Command"),
                               false, [] { return std::make_unique<TEventUDP>(); }};
    return c;
}

QString TEventUDP::Details() const {
    return FIP + QStringLiteral(":") + QString::number(FFPort) + QStringLiteral(": ") + FCommand;
}

void TEventUDP::SaveData(IXMLNode* ANode) const {
    WriteXMLText(ANode, QStringLiteral("IP"), FIP);
    WriteXMLInt(ANode, QStringLiteral("Port"), FFPort);
    WriteXMLInt(ANode, QStringLiteral("LocalPort"), FLPort);
    WriteXMLText(ANode, QStringLiteral("Command"), FCommand);
}

void TEventUDP::LoadData(IXMLNode* ANode) {
    FIP = ReadXMLText(ANode, QStringLiteral("IP"));
    FFPort = ReadXMLPort(ANode, QStringLiteral("Port"));
    FLPort = ReadXMLPort(ANode, QStringLiteral("LocalPort")); // files before it: 0
    FCommand = ReadXMLText(ANode, QStringLiteral("Command"));
}

void TEventUDP::SendCommand() const {
    // Surrounding spaces are dropped before parsing; a text that is not an IPv4 or IPv6 address
    // gives a null address and the send is refused.
    const QHostAddress host(FIP.trimmed());
    if (host.isNull())
        throw Exception(QStringLiteral("Invalid IP address \"%1\" for the UDP command").arg(FIP));
    std::unique_ptr<IUdpSocket> socket = CreateUdpSocket();
    if (!socket) throw Exception(QStringLiteral("No UDP socket for the UDP command"));
    // The local bind uses the same address family as the target, so an IPv6 target gets an IPv6
    // socket and an IPv4 target an IPv4 one.
    const QHostAddress any = host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QHostAddress(QHostAddress::AnyIPv6)
                                 : QHostAddress(QHostAddress::AnyIPv4);
    if (!socket->Bind(any, FLPort))
        throw Exception(QStringLiteral("Cannot use local port %1 for the UDP command: %2")
                            .arg(FLPort)
                            .arg(socket->ErrorString()));
    // The command goes out in the single-byte code page; what it cannot hold becomes "?".
    const QByteArray bytes = FCommand.toLatin1();
    if (!socket->SendTo(bytes, host, FFPort))
        throw Exception(QStringLiteral("Cannot send the UDP command to %1:%2: %3")
                            .arg(FIP)
                            .arg(FFPort)
                            .arg(socket->ErrorString()));
}

bool TEventUDP::DoExecute() {
    // Returning true marks the action as run, so TEvent::StopExecution will call DoStop later; a
    // throw leaves the action counted as not run.
    SendCommand();
    return true;
}

quint16 PortFromText(const QString& AText) {
    bool ok = false;
    // Parsing goes through a 64-bit integer so that "70000" or "-1" can be refused by the range
    // check instead of wrapping; " 8080 " gives 8080, and empty or non-numeric text fails the
    // parse.
    const qlonglong v = AText.trimmed().toLongLong(&ok);
    if (!ok || v < 0 || v > 65535)
        throw Exception(
            QStringLiteral("'%1' is not a valid port number (0 to 65535)").arg(AText.left(32)));
    return quint16(v);
}

void TEventUDP::DoEditValues() {
    TFormUDP form;
    form.IPEdit->setText(FIP);
    form.CommandEdit->setText(FCommand);
    form.PortEdit->setText(QString::number(FFPort));
    form.LocalPortEdit->setText(QString::number(FLPort));
    form.exec();
    // Read back in order; a bad port stops there, keeping what was read before it.
    FIP = form.IPEdit->text();
    FCommand = form.CommandEdit->text();
    // PortFromText throws here on a bad port, so Changed is only reached when both ports parse.
    FFPort = PortFromText(form.PortEdit->text());
    FLPort = PortFromText(form.LocalPortEdit->text());
    Changed();
}

TFormUDP::TFormUDP(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("FormUDP"));
    setWindowTitle(QStringLiteral("Edit UDP Parameters"));
    resize(329, 262);
    auto* layout = new QFormLayout(this);
    // Creates the edit, stores it in the member passed by reference and adds a captioned row, so
    // the rows appear in call order.
    auto add = [&](QLineEdit*& AEdit, const char* AName, const char* ACaption) {
        AEdit = new QLineEdit(this);
        AEdit->setObjectName(QLatin1String(AName));
        layout->addRow(QString::fromLatin1(ACaption), AEdit);
    };
    add(CommandEdit, "CommandEdit", "Command");
    add(IPEdit, "IPEdit", "IP");
    add(PortEdit, "PortEdit", "Foreign Port");
    add(LocalPortEdit, "LocalPortEdit", "Local Port");
}

} // namespace korvel
