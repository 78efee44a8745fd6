/*
 * Builds and applies the equalisers' OSC band messages. BandToOSC fills a new method from a
 * transmit footprint with the 1-based channel and band numbers, a true first argument and the
 * section's type, frequency, gain and Q. EQInitToOSC does the same for the init message, which
 * carries only one true argument. OSCToEQ reads the four arguments of a received message, expands
 * its channel text against the channel count and its band text against each equaliser's band
 * count, and hands each band to that block's ApplyBand. The exported routine variables bind these
 * to the output and input footprints.
 */
#include "blocks/EQU.OSC.h"

#include "blocks/EQU.Basic.h"
#include "osc/OSC.Method.h"

#include <QDebug>

namespace korvel {

// The received footprints carry four arguments and no Live flag; OSCToEQ expands the channel
// number with index 0 and the band number with index 1 of such a footprint.
const TOSCMethodFootprint EQFootprint_Out = {
    QStringLiteral("/out*/eq/*"),
    QStringLiteral("ifff"),
    QStringLiteral("Equalizer Output"),
    QStringLiteral("Set output equalizers levels"),
    QStringLiteral("Type;Frequency;Gain;Q"),
    QStringLiteral("Filter Type (see documentation for different filter types);Filter "
                   "frequency;Filter gain (in dBs);Filter quality factor"),
    QString(),
    QStringLiteral("Output;Band"),
    QStringLiteral("Output Channel;Band Index")};

const TOSCMethodFootprint EQFootprint_In = {
    QStringLiteral("/in*/eq/*"),
    QStringLiteral("ifff"),
    QStringLiteral("EQIn"),
    QStringLiteral("Set input equalizers levels"),
    QStringLiteral("Type;Freq;Gain;Q"),
    QStringLiteral("Filter Type (see documentation for different filter types);Filter "
                   "frequency;Filter gain (in dBs);Filter quality factor"),
    QString(),
    QStringLiteral("Input;Band"),
    QStringLiteral("Input Channel;Band Index")};

// Only an address and one boolean argument; the descriptive texts stay empty.
const TOSCMethodFootprint EQFootprint_OutInit = {QStringLiteral("/out*/eq/init"),
                                                 QStringLiteral("T"),
                                                 QString(),
                                                 QString(),
                                                 QString(),
                                                 QString(),
                                                 QString(),
                                                 QString(),
                                                 QString()};

// Differs from the received footprint by the leading "T" argument, which BandToOSC always sets
// true.
const TOSCMethodFootprint EQFootprint_OutTx = {
    QStringLiteral("/out*/eq/*"),
    QStringLiteral("Tifff"),
    QStringLiteral("Equalizer Output"),
    QStringLiteral("Set output equalizers levels"),
    QStringLiteral("Live;Type;Frequency;Gain;Q"),
    QStringLiteral("Live or Edit;Filter Type (see documentation for different filter "
                   "types);Filter frequency;Filter gain (in dBs);Filter quality factor"),
    QStringLiteral("oh;m;m;m;m"),
    QStringLiteral("Output;Band"),
    QStringLiteral("Output Channel;Band Index")};

const TOSCMethodFootprint EQFootprint_InTx = {
    QStringLiteral("/in*/eq/*"),
    QStringLiteral("Tifff"),
    QStringLiteral("EQIn"),
    QStringLiteral("Set input equalizers levels"),
    QStringLiteral("Live;Type;Freq;Gain;Q"),
    QStringLiteral("Live or Edit;Filter Type (see documentation for different filter "
                   "types);Filter frequency;Filter gain (in dBs);Filter quality factor"),
    QStringLiteral("oh;m;m;m;m"),
    QStringLiteral("Input;Band"),
    QStringLiteral("Input Channel;Band Index")};

namespace {

// AMethod is replaced, not reused. The 0-based indexes go in as 1-based numbers: channel 0, band 2
// give the texts "1" and "3".
void BandToOSC(const TOSCMethodFootprint& AFootprint, ISOS* ASOS, int AIndex, int AChIndex,
               IntfPtr<IOSCMethod>& AMethod) {
    AMethod = CreateOSCMethod();
    AMethod->FromFootprint(AFootprint,
                           QStringList{QString::number(AChIndex + 1), QString::number(AIndex + 1)});
    AMethod->Parameter(0)->SetAsBool(true);
    // The filter type is sent as the integer value of its enumerator.
    AMethod->Parameter(1)->SetAsInt(static_cast<std::int32_t>(ASOS->TipoFiltro()));
    AMethod->Parameter(2)->SetAsFloat(ASOS->frec());
    AMethod->Parameter(3)->SetAsFloat(ASOS->GdB());
    AMethod->Parameter(4)->SetAsFloat(ASOS->Q());
}

void OSCToEQ(const TOSCMethodFootprint& AFootprint, IOSCServer* AServer, IOSCMethod* AMethod,
             int ANChannels, const TEQOfChannel& AEQOfChannel) {
    // With no method or no channel lookup, nothing is applied and nothing is logged.
    if (!AMethod || !AEQOfChannel) return;
    // Fewer than four arguments are logged and refused. Extra arguments pass, because only
    // parameters 0 to 3 are read.
    if (AMethod->OSCParameterCount() < 4) {
        OSCLogRefused("equaliser band arguments", [&] {
            return QStringLiteral("Equalizer band ignored: %1 has %2 arguments")
                .arg(OSCLogText(AMethod->OSCMethodAddress()))
                .arg(AMethod->OSCParameterCount());
        });
        return;
    }
    IOSCParameter* type = AMethod->Parameter(0);
    IOSCParameter* frec = AMethod->Parameter(1);
    IOSCParameter* gain = AMethod->Parameter(2);
    IOSCParameter* q = AMethod->Parameter(3);
    // A missing parameter object ends the call without a log.
    if (!type || !frec || !gain || !q) return;
    const QString from = AMethod->OSCMethodAddress();
    // Channel numbers come out 1-based and bounded by ANChannels, hence the n - 1 for the lookup.
    const std::vector<int> channels = ReceivedChannelNumbers(AMethod, AFootprint, 0, ANChannels, 0);
    // The bands a packet changes are announced, and each equaliser's sums made again, once at
    // the packet's end (at the end of this message when it comes from no packet): a packet of
    // thousands of band messages costs the bands it changes, not the messages it holds.
    for (int n : channels) {
        IEqualizer* eq = AEQOfChannel(n - 1);
        // Only a TEqualizer can take a band. Another IEqualizer, or none at all, skips this
        // channel.
        auto* block = dynamic_cast<TEqualizer*>(eq);
        if (!block) continue;
        const TReceivedChangeHold held(block, eq, AServer);
        // Bands are expanded against this equaliser's own NBands, so one band text can cover a
        // different number of bands on each channel.
        for (int k : ReceivedChannelNumbers(AMethod, AFootprint, 1, eq->NBands(), 0)) {
            // Transmission is held off for each band only, not for the whole channel.
            const TTxHold hold(AServer);
            // The arguments are read again for every band. The 0-based band index and the sender's
            // address go to ApplyBand.
            block->ApplyBand(k - 1, type->AsInt(), frec->AsFloat(), gain->AsFloat(), q->AsFloat(),
                             from);
        }
    }
}

} // namespace

// AContext is ignored by both bindings.
_EQBandToOSC EQBandToOSCOut = [](void*, ISOS* ASOS, int AIndex, int AChIndex,
                                 IntfPtr<IOSCMethod>& AMethod) {
    BandToOSC(EQFootprint_OutTx, ASOS, AIndex, AChIndex, AMethod);
};

_EQBandToOSC EQBandToOSCIn = [](void*, ISOS* ASOS, int AIndex, int AChIndex,
                                IntfPtr<IOSCMethod>& AMethod) {
    BandToOSC(EQFootprint_InTx, ASOS, AIndex, AChIndex, AMethod);
};

// Makes the init message for 0-based channel AChIndex, sent as number AChIndex + 1.
std::function<void(int, IntfPtr<IOSCMethod>&)> EQInitToOSC = [](int AChIndex,
                                                                IntfPtr<IOSCMethod>& AMethod) {
    AMethod = CreateOSCMethod();
    AMethod->FromFootprint(EQFootprint_OutInit, QStringList{QString::number(AChIndex + 1)});
    AMethod->Parameter(0)->SetAsBool(true);
};

// The output and input bindings differ only in the footprint, which decides the address pattern
// that is expanded.
_OSCToEQ OSCToEQOut = [](IOSCServer* AServer, IOSCMethod* AMethod, int ANChannels,
                         const TEQOfChannel& AEQOfChannel) {
    OSCToEQ(EQFootprint_Out, AServer, AMethod, ANChannels, AEQOfChannel);
};

_OSCToEQ OSCToEQIn = [](IOSCServer* AServer, IOSCMethod* AMethod, int ANChannels,
                        const TEQOfChannel& AEQOfChannel) {
    OSCToEQ(EQFootprint_In, AServer, AMethod, ANChannels, AEQOfChannel);
};

} // namespace korvel
