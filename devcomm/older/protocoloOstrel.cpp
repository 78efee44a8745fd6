/*
 * Names the older protocol's commands, works out a packet's byte order from its first two bytes,
 * and converts between raw bytes and packet classes. CreatePacket reads the header to learn the
 * command, picks the class through NewPacketFor, checks the class's fixed size and loads it.
 * BuildOstrelPacket fills the header fields and then serialises the packet in the chosen order.
 */
#include "devcomm/older/protocoloOstrel.h"

namespace korvel {

QString OstrelCommandName(std::uint16_t AOrden) {
    switch (AOrden) {
    case ordCambiarInfoRed:
        return QStringLiteral("Set IP & SubnetMask");
    case ordPeticionDiscover:
        return QStringLiteral("Discover");
    case ordRespuestaDiscover:
        return QStringLiteral("Reply Discover");
    case ordCambiaInfo:
        return QStringLiteral("Change Dev Info");
    case ordPing:
        return QStringLiteral("Ping");
    case ordPeticionInfo:
        return QStringLiteral("Get info");
    case ordRespuestaInfo:
        return QStringLiteral("Get info Reply");
    case ordCambiaConfig:
        return QStringLiteral("Set Config");
    case ordReset:
        return QStringLiteral("Reset");
    case ordCambiarPassword:
        return QStringLiteral("Check Pass");
    case ordReplyPassword:
        return QStringLiteral("Reply Pass");
    case ordUpdate:
        return QStringLiteral("Update");
    case ordPeticionLectura:
        return QStringLiteral("Read");
    case ordRespuestaLectura:
        return QStringLiteral("Reply Read");
    case ordEscrituraDatos:
        return QStringLiteral("Write");
    case ordEnviaPagina:
        return QStringLiteral("Tell pages");
    case ordRespuestaPaginas:
        return QStringLiteral("Reply pages");
    case ordConnect:
        return QStringLiteral("Connect");
    case ordDisconnect:
        return QStringLiteral("Disconnect");
    case ordAck:
        return QStringLiteral("ACK");
    }
    // An unlisted command is shown as four upper-case hex digits: 0x2a gives "Unknown 002A".
    return QStringLiteral("Unknown ") +
           QString::number(AOrden, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

QString pkt_cabecera::GetCommandName() const {
    return OstrelCommandName(orden);
}

void pkt_cabecera::GetDescription(QStringList& Lines) const {
    // The base lines; pkt_postCabecera appends the packet number after them.
    Lines << QStringLiteral("Command: ") + GetCommandName()
          << QStringLiteral("Prot Version: ") + QString::number(vProt);
}

void pkt_postCabecera::GetDescription(QStringList& Lines) const {
    pkt_cabecera::GetDescription(Lines);
    // In an acknowledgement the number is the packet the device is waiting for, so it gets a
    // different label.
    if (orden == ordAck)
        Lines << QStringLiteral("Waited Packet: ") + QString::number(numPacket);
    else
        Lines << QStringLiteral("Num Packet: ") + QString::number(numPacket);
}

bool OstrelByteOrder(const std::uint8_t* AData, std::size_t ASize, TEndianNessType& AEndian) {
    // Null data or fewer than two bytes give no byte order.
    if (!AData || ASize < 2) return false;
    // The two bytes are always read low byte first. One value means little-endian, the other
    // big-endian, and anything else is refused.
    const std::uint16_t mark = static_cast<std::uint16_t>(AData[0] | (AData[1] << 8));
    if (mark == OSTREL_PROT_MARK) {
        AEndian = enLittleEndian;
        return true;
    }
    if (mark == 0x4245) {
        AEndian = enBigEndian;
        return true;
    }
    return false;
}

namespace {

// A fresh packet of the class that carries command AOrden; nullptr when none does.
std::unique_ptr<pkt_cabecera> NewPacketFor(std::uint16_t AOrden) {
    switch (AOrden) {
    case ordCambiarInfoRed:
        return std::make_unique<pkt_cambiarInfoRed>();
    case ordPeticionDiscover:
        return std::make_unique<pkt_peticionDiscover>();
    case ordRespuestaDiscover:
        return std::make_unique<pkt_respuestaDiscover>();
    case ordCambiaInfo:
        return std::make_unique<pkt_cambiaInfo>();
    case ordPing:
    // These commands carry only the header, so they share its class.
    case ordConnect:
    case ordDisconnect:
        return std::make_unique<pkt_postCabecera>();
    case ordPeticionInfo:
        return std::make_unique<pkt_peticionInfo>();
    case ordRespuestaInfo:
        return std::make_unique<pkt_respuestaInfo>();
    case ordCambiaConfig:
        return std::make_unique<pkt_cambiaConfig>();
    case ordReset:
        return std::make_unique<pkt_reset>();
    case ordCambiarPassword:
        return std::make_unique<pkt_cambiarPassword>();
    case ordReplyPassword:
        return std::make_unique<pkt_replyPassword>();
    case ordUpdate:
        return std::make_unique<pkt_update>();
    case ordPeticionLectura:
        return std::make_unique<pkt_peticionLectura>();
    case ordRespuestaLectura:
        return std::make_unique<pkt_respuestaLectura>();
    case ordEscrituraDatos:
        return std::make_unique<pkt_escrituraDatos>();
    case ordEnviaPagina:
        return std::make_unique<pkt_enviaPagina>();
    case ordRespuestaPaginas:
        return std::make_unique<pkt_respuestaPaginas>();
    case ordAck:
        return std::make_unique<pkt_ack>();
    }
    return nullptr;
}

} // namespace

std::unique_ptr<pkt_cabecera> CreatePacket(const std::uint8_t* AData, std::size_t ASize) {
    TEndianNessType order;
    if (!OstrelByteOrder(AData, ASize, order)) return nullptr; // "Unknown protocol!"
    // The common header must be complete before its command is read.
    if (ASize < static_cast<std::size_t>(OSTREL_HEADER_SIZE)) return nullptr;
    pkt_postCabecera header;
    // Loaded as pkt_postCabecera only to learn orden; the real class is loaded below.
    header.LoadFromStream(AData, OSTREL_HEADER_SIZE, order);
    std::unique_ptr<pkt_cabecera> pkt = NewPacketFor(header.orden);
    if (!pkt) return nullptr;
    // Every packet class has a fixed size: checking it first means the load cannot run short.
    const std::size_t fixed = static_cast<std::size_t>(pkt->WireSize());
    // For example, 30 bytes for a class whose WireSize is 40 gives nullptr.
    if (ASize < fixed) return nullptr;
    try {
        pkt->LoadFromStream(AData, fixed, order);
    } catch (const Exception&) {
        return nullptr;
    }
    // Bytes past the fixed part are kept as AdditionalData; exactly WireSize bytes leave it empty.
    pkt->AdditionalData = QByteArray(reinterpret_cast<const char*>(AData) + fixed,
                                     static_cast<qsizetype>(ASize - fixed));
    return pkt;
}

std::unique_ptr<pkt_cabecera> CreatePacket(const QByteArray& ABytes) {
    return CreatePacket(reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
                        static_cast<std::size_t>(ABytes.size()));
}

QByteArray BuildOstrelPacket(pkt_postCabecera& APkt, std::uint16_t AVProt, std::uint16_t AOrden,
                             std::uint32_t ANumPacket, const QByteArray& AExtra,
                             TEndianNessType AEndian) {
    APkt.prot = OSTREL_PROT_MARK;
    APkt.vProt = AVProt;
    APkt.orden = AOrden;
    // Above version 8 the field holds the header size. Up to version 8 it holds what follows the
    // header, extra bytes included: a class of OSTREL_HEADER_SIZE + 12 bytes with 4 extra bytes
    // gives 16.
    if (AVProt > 8)
        APkt.cabeceraSize = OSTREL_HEADER_SIZE;
    else
        APkt.cabeceraSize =
            static_cast<std::uint16_t>(APkt.WireSize() + AExtra.size() - OSTREL_HEADER_SIZE);
    APkt.numPacket = ANumPacket;
    APkt.options = 0;
    QByteArray bytes = APkt.SaveToBytes(AEndian);
    // The extra bytes are appended as given, not converted to AEndian.
    bytes += AExtra;
    return bytes;
}

} // namespace korvel
