/*
 * Keeps channel names and pin names matching through two message handlers. The first, on the
 * model's server, takes a renamed input or output channel and gives its name to the pin of the
 * same direction and index on the model's block and on the mixer's block. Both blocks are asked
 * for again on every message. The second, on the mixer instance's server, copies a renamed mixer
 * pin's name to the channel with the same direction and number. The mixer is asked for only once,
 * at bind time, to find that server.
 */
#include "devices/ChannelPinNames.h"

namespace korvel {

void BindChannelPinNames(const TChannelPinNames& ANames, TMsgOwner AOwner,
                         std::vector<IntfPtr<IMsgServer>>& AServers) {
    if (ANames.ModelServer)
        ANames.ModelServer->RegisterMsgHandler(
            msgChannelNameChanged,
            [ANames](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // AParams[0] points at the IChannel pointer, not at the channel itself.
                if (AParams.empty() || !AParams[0]) return;
                IChannel* ch = *static_cast<IChannel* const*>(AParams[0]);
                // Only input and output channels have a matching pin, so any other channel type is
                // ignored.
                if (!ch || (ch->ChType() != ctInput && ch->ChType() != ctOutput)) return;
                const int index = ch->ChIndex();
                const TPinDirection dir = ch->ChType() == ctInput ? pdInput : pdOutput;
                auto rename = [&](IInstBlock* ABlock) {
                    if (!ABlock) return;
                    const int n = dir == pdInput ? ABlock->NInputs() : ABlock->NOutputs();
                    if (index < 0 || index >= n) return;
                    IntfPtr<IPin> pin = ABlock->getPins(dir, index);
                    // The name is set only when it differs, so an equal name causes no write.
                    if (pin && pin->PinName() != ch->ChName()) pin->SetPinName(ch->ChName());
                };
                if (ANames.ModelBlock) rename(ANames.ModelBlock());
                if (ANames.Mixer) rename(FindPart<IInstBlock>(ANames.Mixer()).get());
            },
            AOwner, nullptr);
    // With no mixer or no mixer server, only the first handler exists and AServers is left
    // unchanged.
    IInterface* mixer = ANames.Mixer ? ANames.Mixer() : nullptr;
    IntfPtr<IInstance> mixerInstance = FindPart<IInstance>(mixer);
    IntfPtr<IMsgServer> ms = mixerInstance ? mixerInstance->MsgServer() : IntfPtr<IMsgServer>();
    if (!ms) return;
    IHasChannels* channels = ANames.Channels;
    ms->RegisterMsgHandler(
        msgPinNameChanged,
        [channels](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0] || !channels) return;
            IPin* pin = *static_cast<IPin* const*>(AParams[0]);
            if (!pin) return;
            const int n = pin->Number();
            IntfPtr<IChannel> ch;
            if (pin->Direction() == pdInput && n >= 0 && n < channels->NInputs())
                ch = channels->getInputs(n);
            else if (pin->Direction() == pdOutput && n >= 0 && n < channels->NOutputs())
                ch = channels->getOutputs(n);
            // An empty pin name never clears a channel's name.
            if (ch && !pin->PinName().isEmpty() && ch->ChName() != pin->PinName())
                ch->SetChName(pin->PinName());
        },
        AOwner, nullptr);
    // The server is recorded so that the owner can unregister AOwner from it later.
    AServers.push_back(ms);
}

} // namespace korvel
