// The packets of the older binary device protocol (UDP port 1000).
//
// Every packet starts with a 16-byte header: the mark 0x4542 (whose byte order tells the
// packet's), the protocol version, the command number, a length word, the packet number and
// an options word. One class per command carries its payload fields, packed by TEndianNess;
// bytes after a packet's fixed part (read and write data, firmware records) are its
// AdditionalData. Decoding never trusts the datagram: CreatePacket answers nullptr for
// anything short, unknown or of neither byte order.
#pragma once

#include "foundation/EndianNess.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace korvel {

inline constexpr std::uint16_t OSTREL_PROT_MARK = 0x4542;
inline constexpr std::uint16_t OSTREL_PROT_VERSION = 9; // what the program writes
inline constexpr int OSTREL_HEADER_SIZE = 16;
inline constexpr std::uint32_t OSTREL_OPT_FORCE = 2; // let a command through to an old firmware

// Command numbers (orden).
enum TOstrelOrden : std::uint16_t {
    ordCambiarInfoRed = 1,
    ordPeticionDiscover = 2,
    ordRespuestaDiscover = 3,
    ordCambiaInfo = 4,
    ordPing = 6,
    ordPeticionInfo = 8,
    ordRespuestaInfo = 9,
    ordCambiaConfig = 10,
    ordReset = 11,
    ordCambiarPassword = 12,
    ordReplyPassword = 13,
    ordUpdate = 14,
    ordPeticionLectura = 16,
    ordRespuestaLectura = 17,
    ordEscrituraDatos = 18,
    ordEnviaPagina = 21,
    ordRespuestaPaginas = 22,
    ordConnect = 23,
    ordDisconnect = 24,
    ordAck = 25,
};

// The first 8 bytes of every packet.
class pkt_cabecera : public TEndianNess {
public:
    std::uint16_t prot = 0;
    std::uint16_t vProt = 0;
    std::uint16_t orden = 0;
    std::uint16_t cabeceraSize = 0;
    // Not packed: the bytes that follow the packet's fixed part.
    QByteArray AdditionalData;

    // "Set IP & SubnetMask", ..., or "Unknown " and 4 hexadecimal digits.
    QString GetCommandName() const;
    virtual void GetDescription(QStringList& Lines) const;

    KORVEL_EN_FIELDS(pkt_cabecera, TEndianNess, EN_FIELD(prot), EN_FIELD(vProt), EN_FIELD(orden),
                     EN_FIELD(cabeceraSize))
};

// The whole 16-byte header; "Ping", "Connect" and "Disconnect" are received as this.
class pkt_postCabecera : public pkt_cabecera {
public:
    std::uint32_t numPacket = 0; // in an ACK: the number the receiver expects next
    std::uint32_t options = 0;

    void GetDescription(QStringList& Lines) const override;

    KORVEL_EN_FIELDS(pkt_postCabecera, pkt_cabecera, EN_FIELD(numPacket), EN_FIELD(options))
};

class pkt_ack : public pkt_postCabecera {
    KORVEL_EN_FIELDS(pkt_ack, pkt_postCabecera)
};

class pkt_cambiarInfoRed : public pkt_postCabecera {
public:
    std::uint32_t IP = 0;
    std::uint32_t SubnetMask = 0;
    KORVEL_EN_FIELDS(pkt_cambiarInfoRed, pkt_postCabecera, EN_FIELD(IP), EN_FIELD(SubnetMask))
};

class pkt_peticionDiscover : public pkt_postCabecera {
public:
    std::uint32_t hostIP = 0;
    KORVEL_EN_FIELDS(pkt_peticionDiscover, pkt_postCabecera, EN_FIELD(hostIP))
};

class pkt_respuestaDiscover : public pkt_postCabecera {
public:
    std::uint32_t dispIP = 0;
    std::uint32_t SubnetMask = 0;
    std::uint8_t primeraVez = 0;  // never configured
    std::uint8_t yaConectado = 0; // already connected to a controller
    std::array<std::uint8_t, 6> dispMAC{};
    std::uint16_t vBootloader = 0;
    std::uint8_t vHardware = 0;
    std::uint8_t vDisp = 0;
    std::uint16_t dispType = 0;
    std::uint8_t numConfig = 0; // 255: none
    std::uint8_t memInv = 0;
    std::uint32_t flagsPassword = 0;
    QString grupo;
    QString info; // device name
    std::uint32_t timeStampLW = 0;
    std::uint32_t timeStampHW = 0;
    KORVEL_EN_FIELDS(pkt_respuestaDiscover, pkt_postCabecera, EN_FIELD(dispIP),
                     EN_FIELD(SubnetMask), EN_FIELD(primeraVez), EN_FIELD(yaConectado),
                     EN_FIELD(dispMAC), EN_FIELD(vBootloader), EN_FIELD(vHardware), EN_FIELD(vDisp),
                     EN_FIELD(dispType), EN_FIELD(numConfig), EN_FIELD(memInv),
                     EN_FIELD(flagsPassword), EN_MAXLEN(grupo, 20), EN_MAXLEN(info, 48),
                     EN_FIELD(timeStampLW), EN_FIELD(timeStampHW))
};

class pkt_cambiaInfo : public pkt_postCabecera {
public:
    std::uint32_t tipoInfo = 0;
    QString info;
    QString group;
    KORVEL_EN_FIELDS(pkt_cambiaInfo, pkt_postCabecera, EN_FIELD(tipoInfo), EN_MAXLEN(info, 48),
                     EN_MAXLEN(group, 20))
};

class pkt_peticionInfo : public pkt_postCabecera {
public:
    std::int32_t numConfig = 0;
    KORVEL_EN_FIELDS(pkt_peticionInfo, pkt_postCabecera, EN_FIELD(numConfig))
};

class pkt_respuestaInfo : public pkt_postCabecera {
public:
    std::int32_t preset = 0;
    std::uint32_t tamanyoTotal = 0;
    std::uint32_t tamanyo = 0;
    KORVEL_EN_FIELDS(pkt_respuestaInfo, pkt_postCabecera, EN_FIELD(preset), EN_FIELD(tamanyoTotal),
                     EN_FIELD(tamanyo))
};

class pkt_cambiaConfig : public pkt_postCabecera {
public:
    std::int32_t numConfig = 0;
    std::uint16_t whatToDo = 0;
    std::uint16_t ceros = 0;
    std::uint32_t newTimeStampLW = 0;
    std::uint32_t newTimeStampHW = 0;
    QString nombre;
    KORVEL_EN_FIELDS(pkt_cambiaConfig, pkt_postCabecera, EN_FIELD(numConfig), EN_FIELD(whatToDo),
                     EN_FIELD(ceros), EN_FIELD(newTimeStampLW), EN_FIELD(newTimeStampHW),
                     EN_MAXLEN(nombre, 20))
};

class pkt_reset : public pkt_postCabecera {
public:
    std::uint8_t tipo = 0;
    KORVEL_EN_FIELDS(pkt_reset, pkt_postCabecera, EN_FIELD(tipo))
};

class pkt_cambiarPassword : public pkt_postCabecera {
public:
    std::uint32_t pass = 0;
    std::uint32_t flagsPass = 0;
    KORVEL_EN_FIELDS(pkt_cambiarPassword, pkt_postCabecera, EN_FIELD(pass), EN_FIELD(flagsPass))
};

class pkt_replyPassword : public pkt_postCabecera {
public:
    std::uint32_t flagsPass = 0;
    std::uint8_t validPass = 0;
    std::uint8_t rellenoCeros = 0;
    std::uint16_t rellenoCeros2 = 0;
    KORVEL_EN_FIELDS(pkt_replyPassword, pkt_postCabecera, EN_FIELD(flagsPass), EN_FIELD(validPass),
                     EN_FIELD(rellenoCeros), EN_FIELD(rellenoCeros2))
};

class pkt_update : public pkt_postCabecera {
public:
    std::uint32_t numBytes = 0;
    std::uint32_t dir = 0;
    std::uint32_t status = 0;
    std::uint32_t newVersion = 0;
    KORVEL_EN_FIELDS(pkt_update, pkt_postCabecera, EN_FIELD(numBytes), EN_FIELD(dir),
                     EN_FIELD(status), EN_FIELD(newVersion))
};

class pkt_peticionLectura : public pkt_postCabecera {
public:
    std::int32_t memoria = 0;
    std::uint16_t tipoLectura = 0;
    std::uint16_t numDatos = 0;
    std::uint32_t dir = 0;
    KORVEL_EN_FIELDS(pkt_peticionLectura, pkt_postCabecera, EN_FIELD(memoria),
                     EN_FIELD(tipoLectura), EN_FIELD(numDatos), EN_FIELD(dir))
};

class pkt_respuestaLectura : public pkt_peticionLectura {
    KORVEL_EN_FIELDS(pkt_respuestaLectura, pkt_peticionLectura)
};

class pkt_escrituraDatos : public pkt_postCabecera {
public:
    std::int32_t memoria = 0;
    std::uint16_t tipo = 0;
    std::uint16_t numDatos = 0;
    std::uint32_t dir = 0;
    KORVEL_EN_FIELDS(pkt_escrituraDatos, pkt_postCabecera, EN_FIELD(memoria), EN_FIELD(tipo),
                     EN_FIELD(numDatos), EN_FIELD(dir))
};

class pkt_enviaPagina : public pkt_postCabecera {
public:
    std::uint32_t dirInicial = 0;
    KORVEL_EN_FIELDS(pkt_enviaPagina, pkt_postCabecera, EN_FIELD(dirInicial))
};

class pkt_respuestaPaginas : public pkt_enviaPagina {
    KORVEL_EN_FIELDS(pkt_respuestaPaginas, pkt_enviaPagina)
};

class pkt_connect : public pkt_postCabecera {
public:
    std::uint32_t opts = 0;
    KORVEL_EN_FIELDS(pkt_connect, pkt_postCabecera, EN_FIELD(opts))
};

// The name of a command number as descriptions show it.
QString OstrelCommandName(std::uint16_t AOrden);

// The byte order a datagram's first two bytes announce; false when they are not the mark in
// either order (or there are fewer than two bytes).
bool OstrelByteOrder(const std::uint8_t* AData, std::size_t ASize, TEndianNessType& AEndian);

// Turns a received datagram into its packet object; nullptr for a datagram of neither byte
// order, shorter than its command's fixed size, or of a command that is not listed.
std::unique_ptr<pkt_cabecera> CreatePacket(const std::uint8_t* AData, std::size_t ASize);
std::unique_ptr<pkt_cabecera> CreatePacket(const QByteArray& ABytes);

// The header writer: fills the header of APkt (mark, version, command, length word by the
// version rule, number, options 0) and returns it packed in AEndian with AExtra appended.
QByteArray BuildOstrelPacket(pkt_postCabecera& APkt, std::uint16_t AVProt, std::uint16_t AOrden,
                             std::uint32_t ANumPacket, const QByteArray& AExtra,
                             TEndianNessType AEndian);

} // namespace korvel
