// The Art-Net options dialog: the subnet and universe of an Art-Net output. The caller fills
// Subnet and Universe, shows it modally and reads them back when the result is Accepted.
//
// "Ok" takes both boxes only when each holds a whole number inside its range (the subnet
// 0..2047: net and sub-net together; the universe 0..15); otherwise it says what is wrong and
// the dialog stays open. Nothing is wrapped into range behind the operator's back.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvel {

class TFormArtNetOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 231;
    static constexpr int ClientHeight = 119;
    static constexpr int MaxSubnet = 0x7FF;
    static constexpr int MaxUniverse = 0x0F;

    explicit TFormArtNetOptions(QWidget* AOwner = nullptr);

    int Subnet() const { return FSubnet; }
    void SetSubnet(int Value);
    int Universe() const { return FUniverse; }
    void SetUniverse(int Value);

private:
    void Button1Click();

    QLabel* Label1 = nullptr;
    QLineEdit* SubnetEdit = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* UniverseEdit = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    int FSubnet = 0;
    int FUniverse = 0;
};

} // namespace korvel
