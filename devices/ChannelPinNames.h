// Channel names and pin names of a processor model kept in step: a renamed input or output
// channel names the pin of the same number on the model's block and on the mixer; a mixer pin
// renamed in the mixer's editor names its channel.
//
// GUI thread only.
#pragma once

#include "blocks/VQ.Intf.h"
#include "foundation/Intf.Messages.h"

#include <functional>
#include <vector>

namespace korvel {

struct TChannelPinNames {
    IMsgServer* ModelServer = nullptr;       // where the channel set announces new names
    std::function<IInstBlock*()> ModelBlock; // the model's own block, asked when needed
    std::function<IInterface*()> Mixer;      // the live preset's mixer, asked when needed
    IHasChannels* Channels = nullptr;        // not counted: the model's channel set
};

// Registers both handlers under AOwner; the mixer's message server is added to AServers, which
// the owner unregisters from before it goes (the model's own server it unregisters anyway).
void BindChannelPinNames(const TChannelPinNames& ANames, TMsgOwner AOwner,
                         std::vector<IntfPtr<IMsgServer>>& AServers);

} // namespace korvel
