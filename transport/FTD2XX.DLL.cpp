/*
 * Keeps one process-wide table of FTDI entry points and the handle of the library they came from.
 * Load opens the library and fills each slot by symbol name, Unload empties the table before
 * closing the library, and UseFTDIFunctions swaps the table without touching the handle.
 * GetFTDeviceCount calls through Need, so an empty slot raises instead of jumping to null.
 */
#include "transport/FTD2XX.DLL.h"

#include "foundation/SafeCall.h"

#include <dlfcn.h>

namespace korvel {

namespace {

TFTDIFunctions gFunctions;
void* gLibrary = nullptr;

// With no library open every slot is set to nullptr, as is one whose name dlsym cannot find, so
// Loaded then reports false.
template <class F> void Bind(F& ASlot, const char* AName) {
    ASlot = gLibrary ? reinterpret_cast<F>(dlsym(gLibrary, AName)) : nullptr;
}

} // namespace

void TFTD2XX_DLL::Load(const char* ALibraryName) {
    // Unload runs first, so a second Load closes the earlier library and starts from an empty
    // table.
    Unload();
    gLibrary = dlopen(ALibraryName, RTLD_NOW | RTLD_LOCAL);
    // A failed dlopen is only logged; the Bind calls below still run and leave every slot empty.
    if (!gLibrary) qWarning("FTDI: %s not loaded: %s", ALibraryName, dlerror());
    Bind(gFunctions.ftdi_new, "ftdi_new");
    Bind(gFunctions.ftdi_free, "ftdi_free");
    Bind(gFunctions.ftdi_usb_find_all, "ftdi_usb_find_all");
    Bind(gFunctions.ftdi_list_free, "ftdi_list_free");
    Bind(gFunctions.ftdi_usb_get_strings, "ftdi_usb_get_strings");
    Bind(gFunctions.ftdi_usb_open_dev, "ftdi_usb_open_dev");
    Bind(gFunctions.ftdi_usb_close, "ftdi_usb_close");
    Bind(gFunctions.ftdi_set_baudrate, "ftdi_set_baudrate");
    Bind(gFunctions.ftdi_set_line_property, "ftdi_set_line_property");
    Bind(gFunctions.ftdi_setflowctrl, "ftdi_setflowctrl");
    Bind(gFunctions.ftdi_setflowctrl_xonxoff, "ftdi_setflowctrl_xonxoff");
    Bind(gFunctions.ftdi_setdtr, "ftdi_setdtr");
    Bind(gFunctions.ftdi_setrts, "ftdi_setrts");
    Bind(gFunctions.ftdi_set_latency_timer, "ftdi_set_latency_timer");
    Bind(gFunctions.ftdi_read_data, "ftdi_read_data");
    Bind(gFunctions.ftdi_write_data, "ftdi_write_data");
    Bind(gFunctions.ftdi_get_error_string, "ftdi_get_error_string");
}

void TFTD2XX_DLL::Unload() {
    // The table is emptied before dlclose so no slot points into an unmapped library; this also
    // drops a table installed by UseFTDIFunctions.
    gFunctions = TFTDIFunctions{};
    if (gLibrary) dlclose(gLibrary);
    gLibrary = nullptr;
}

bool TFTD2XX_DLL::Loaded() {
    const TFTDIFunctions& f = gFunctions;
    return f.ftdi_new && f.ftdi_free && f.ftdi_usb_find_all && f.ftdi_list_free &&
           f.ftdi_usb_get_strings && f.ftdi_usb_open_dev && f.ftdi_usb_close &&
           f.ftdi_set_baudrate && f.ftdi_set_line_property && f.ftdi_setflowctrl &&
           f.ftdi_setflowctrl_xonxoff && f.ftdi_setdtr && f.ftdi_setrts &&
           f.ftdi_set_latency_timer && f.ftdi_read_data && f.ftdi_write_data &&
           f.ftdi_get_error_string;
}

void TFTD2XX_DLL::UseFTDIFunctions(const TFTDIFunctions& AFunctions) {
    gFunctions = AFunctions;
}

const TFTDIFunctions& TFTD2XX_DLL::Functions() {
    return gFunctions;
}

void TFTD2XX_DLL::RaiseMissing() {
    throw Exception(QString::fromLatin1(FTD2XX_MISSING));
}

int TFTD2XX_DLL::GetFTDeviceCount(int AVID, int APID) {
    const TFTDIFunctions& f = gFunctions;
    // A failed ftdi_new counts as no chips rather than raising.
    ftdi_context* ctx = Need(f.ftdi_new)();
    if (!ctx) return 0;
    ftdi_device_list* list = nullptr;
    const int n = Need(f.ftdi_usb_find_all)(ctx, &list, AVID, APID);
    if (list) Need(f.ftdi_list_free)(&list);
    Need(f.ftdi_free)(ctx);
    // A negative status from ftdi_usb_find_all is reported as 0 chips.
    return n < 0 ? 0 : n;
}

QString TFTD2XX_DLL::ErrorText(const char* ACall, int AStatus, ftdi_context* AContext) {
    QString text = QString::fromLatin1(ACall) + QStringLiteral(" - error %1").arg(AStatus);
    // The slot is read directly, not through Need, so a missing ftdi_get_error_string only
    // shortens the text: ("ftdi_set_baudrate", -1) gives "ftdi_set_baudrate - error -1".
    if (AContext && gFunctions.ftdi_get_error_string)
        if (const char* s = gFunctions.ftdi_get_error_string(AContext); s && *s)
            text += QStringLiteral(": ") + QString::fromLocal8Bit(s);
    return text;
}

} // namespace korvel
