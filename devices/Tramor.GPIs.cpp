// The GPIs, the LMI and the serial port of the eight-by-eight processors: the ITramor
// operations on the model's data, and the hooks the model calls on connection, after a preset
// synchronisation and in its XML.
#include "devices/Tramor.h"

namespace korvel {

namespace {

bool ValidList(int AWhich) {
    return AWhich == 0 || AWhich == 1;
}

} // namespace

TOSCMethodArray TCustomTramor::GetLMIActions(int AWhich) {
    return GetGPIActions(GetGPICount(), AWhich);
}

void TCustomTramor::SetLMIActions(int AWhich, const TOSCMethodArray& AActions) {
    SetGPIActions(GetGPICount(), AWhich, AActions);
}

TOSCMethodArray TCustomTramor::GetGPIActions(int AIndex, int AWhich) {
    if (AIndex < 0 || AIndex >= static_cast<int>(FGPIs.size()) || !ValidList(AWhich)) return {};
    return FGPIs[static_cast<std::size_t>(AIndex)][static_cast<std::size_t>(AWhich)];
}

void TCustomTramor::SetGPIActions(int AIndex, int AWhich, const TOSCMethodArray& AActions) {
    if (AIndex < 0 || AIndex >= static_cast<int>(FGPIs.size()) || !ValidList(AWhich)) return;
    FGPIs[static_cast<std::size_t>(AIndex)][static_cast<std::size_t>(AWhich)] = AActions;
}

TLMIData TCustomTramor::GetLMIData() {
    return FLMIData;
}

void TCustomTramor::SetLMIData(const TLMIData& AData) {
    FLMIData = AData;
}

std::int32_t TCustomTramor::GetUARTBaudRate() {
    return FUARTBaudRate;
}

void TCustomTramor::SetUARTBaudRate(std::int32_t AValue) {
    FUARTBaudRate = AValue;
}

TGPIOState TCustomTramor::GetGPIState(int AIndex) {
    if (AIndex < 0 || AIndex >= GetGPICount()) return gsInput;
    return FGPIsState[static_cast<std::size_t>(AIndex)];
}

void TCustomTramor::SetGPIState(int AIndex, TGPIOState AState) {
    if (AIndex < 0 || AIndex >= GetGPICount()) return;
    FGPIsState[static_cast<std::size_t>(AIndex)] = AState;
}

void TCustomTramor::RequestGPIs() {}

void TCustomTramor::RequestUART() {}

void TCustomTramor::SendGPIs() {}

void TCustomTramor::RegisterGPIHandlers() {}

void TCustomTramor::SaveGPIsToXML(IXMLNode*) {}

void TCustomTramor::LoadGPIsFromXML(IXMLNode*, const TXMLParams&) {}

} // namespace korvel
