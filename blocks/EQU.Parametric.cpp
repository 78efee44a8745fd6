/*
 * Builds the parametric equaliser block. The constructor hands the base TEqualizer its creators,
 * gain maker and frequency generator, then attaches an editor form and names the instance.
 * CreateEQParametric wraps construction as an IEqualizer. InitializeEQParametric registers an XML
 * constructor that rebuilds the block from the default creators.
 */
#include "blocks/EQU.Parametric.h"
#include "blocks/Gains.Intf.h"

namespace korvel {

TEQParametric::TEQParametric(const TCreateRec& ANHCreators, _CreateGain AGainCreator,
                             IFrequencyGenerator* AFrequencyGen)
    : TEqualizer(ANHCreators, std::move(AGainCreator), AFrequencyGen) {
    // The form is made only when the creators supply CreateForm, and the block keeps the raw
    // pointer taken from the returned handle.
    if (ANHCreators.CreateForm)
        FForm = ANHCreators.CreateForm(this, BoundFormClass<TEQParametric>()).get();
    if (FInstance) {
        FInstance->SetInstanceTypeName(QStringLiteral("EQ Parametric"));
        FInstance->SetInstanceDescription(
            QStringLiteral("Parametric Equalizer with N bands mono / stereo"));
    }
}

// Blocks made by class name (stored shows, pastes) take the program's gains.
_CreateGain EqualizerGainCreator = [] { return CreateGain ? CreateGain() : IntfPtr<IGain>(); };

_CreateEQParametric CreateEQParametric = [](const TCreateRec& ANHCreators, _CreateGain AGainCreator,
                                            IFrequencyGenerator* AFrequencyGen) {
    return IntfPtr<IEqualizer>(
        TIaAObject::Create<TEQParametric>(ANHCreators, std::move(AGainCreator), AFrequencyGen)
            .get());
};

void InitializeEQParametric() {
    static bool done = false;
    if (done) return;
    done = true;
    // The registered constructor ignores the node and builds a block with the default creators. It
    // sets AObj to the object's identity, and leaves AObj untouched when the result is not a
    // TIaAObject.
    RegisterXMLConstructor(XMLClassOf<TEQParametric>(), [](IXMLNode*, IntfPtr<IInterface>& AObj) {
        IntfPtr<IEqualizer> eq =
            CreateEQParametric(DefaultVQCreators(), EqualizerGainCreator, GetFrequencyGen());
        if (auto* object = dynamic_cast<TIaAObject*>(eq.get()))
            AObj = IntfPtr<IInterface>(object->Identity());
    });
}

} // namespace korvel
