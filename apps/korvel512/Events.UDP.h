// The scheduled UDP command: one text, sent as one datagram (Latin-1, no terminator) to an
// address and port, from a chosen local port or any. No stop time.
#pragma once

#include "apps/korvel512/EventsLauncher.h"

#include <QDialog>

class QLineEdit;

namespace korvel {

class TEventUDP : public TEvent {
public:
    static const TEventClass& Class();
    const TEventClass& EventClass() const override { return Class(); }

    QString IP() const { return FIP; }
    void SetIP(const QString& Value) { FIP = Value; }
    QString Command() const { return FCommand; }
    void SetCommand(const QString& Value) { FCommand = Value; }
    quint16 FPort() const { return FFPort; }
    void SetFPort(quint16 Value) { FFPort = Value; }
    quint16 LPort() const { return FLPort; }
    void SetLPort(quint16 Value) { FLPort = Value; }

    QString Details() const override;
    void SaveData(IXMLNode* ANode) const override;
    void LoadData(IXMLNode* ANode) override;

    // The send itself; raises korvel::Exception when the datagram cannot go out.
    void SendCommand() const;

protected:
    bool DoExecute() override;
    void DoEditValues() override;

private:
    QString FIP;
    QString FCommand;
    quint16 FFPort = 0;
    quint16 FLPort = 0;
};

// A port typed by the operator: decimal 0..65535, else korvel::Exception.
quint16 PortFromText(const QString& AText);

class TFormUDP : public QDialog {
    Q_OBJECT
public:
    explicit TFormUDP(QWidget* AParent = nullptr);
    QLineEdit* CommandEdit = nullptr;
    QLineEdit* IPEdit = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLineEdit* LocalPortEdit = nullptr;
};

} // namespace korvel
