/*
 * Binds each model and block class to the editor form class created for it. The block forms are
 * bound first, since the model forms embed them. Two Quillex classes share TFormQXReceiver.
 */
#include "devices/ModelForms.h"

#include "blocks/BlockForms.h"
#include "devices/Fasmer26N.h"
#include "devices/Fasmer26NForm.h"
#include "devices/Orbin1.h"
#include "devices/Orbin1Form.h"
#include "devices/Pel5.Form.h"
#include "devices/PelSerial.h"
#include "devices/PelSerialForm.h"
#include "devices/Pel_DMX_Rx.h"
#include "devices/QXReceiver.h"
#include "devices/QXReceiverForm.h"
#include "devices/QXSender.h"
#include "devices/Tramor.h"
#include "devices/TramorForm.h"

namespace korvel {

void BindModelForms() {
    BindBlockForms();
    BindFormClass<TOT_DMXRx, TFormPel5>();
    BindFormClass<TOT_PelGPIOBase, TFormPelSerial>();
    BindFormClass<TQuillexSenderCommon, TFormQXReceiver>();
    BindFormClass<TQXR_2_Lite, TFormQXReceiver>();
    BindFormClass<TCustomTramor, TFormTramor>();
    BindFormClass<TOrbinBase, TFormOrbin1>();
    BindFormClass<TFasmer26N, TFormFasmer26N>();
}

} // namespace korvel
