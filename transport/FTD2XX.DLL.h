// The FTDI driver library, bound at run time: libftdi1 is loaded by name at start-up and
// every entry point is looked up then. A missing library or entry point leaves its slot
// empty; each call through an empty slot raises "Read FFT_D2XX library when not found!" and
// the program goes on without FTDI devices.
//
// The function table is the seam: tests install a table of their own (fake chips that take
// writes and hand out bytes) with UseFTDIFunctions.
#pragma once

#include <libftdi1/ftdi.h>

#include <QString>

namespace korvel {

inline constexpr const char* FTD2XX_LIBRARY_NAME = "libftdi1.so.2";
inline constexpr const char* FTD2XX_MISSING = "Read FFT_D2XX library when not found!";

struct TFTDIFunctions {
    ftdi_context* (*ftdi_new)() = nullptr;
    void (*ftdi_free)(ftdi_context*) = nullptr;
    int (*ftdi_usb_find_all)(ftdi_context*, ftdi_device_list**, int vendor, int product) = nullptr;
    void (*ftdi_list_free)(ftdi_device_list**) = nullptr;
    int (*ftdi_usb_get_strings)(ftdi_context*, libusb_device*, char* manufacturer, int mnf_len,
                                char* description, int desc_len, char* serial,
                                int serial_len) = nullptr;
    int (*ftdi_usb_open_dev)(ftdi_context*, libusb_device*) = nullptr;
    int (*ftdi_usb_close)(ftdi_context*) = nullptr;
    int (*ftdi_set_baudrate)(ftdi_context*, int baudrate) = nullptr;
    int (*ftdi_set_line_property)(ftdi_context*, ftdi_bits_type, ftdi_stopbits_type,
                                  ftdi_parity_type) = nullptr;
    int (*ftdi_setflowctrl)(ftdi_context*, int flowctrl) = nullptr;
    int (*ftdi_setflowctrl_xonxoff)(ftdi_context*, unsigned char xon, unsigned char xoff) = nullptr;
    int (*ftdi_setdtr)(ftdi_context*, int state) = nullptr;
    int (*ftdi_setrts)(ftdi_context*, int state) = nullptr;
    int (*ftdi_set_latency_timer)(ftdi_context*, unsigned char latency) = nullptr;
    int (*ftdi_read_data)(ftdi_context*, unsigned char* buf, int size) = nullptr;
    int (*ftdi_write_data)(ftdi_context*, const unsigned char* buf, int size) = nullptr;
    const char* (*ftdi_get_error_string)(ftdi_context*) = nullptr;
};

class TFTD2XX_DLL {
public:
    // Loads the library and looks every entry point up; errors leave the slots empty.
    static void Load(const char* ALibraryName = FTD2XX_LIBRARY_NAME);
    static void Unload();
    // True when every entry point was found.
    static bool Loaded();
    // Replaces the table (tests); the loaded library, if any, stays loaded until Unload.
    static void UseFTDIFunctions(const TFTDIFunctions& AFunctions);
    static const TFTDIFunctions& Functions();

    // The entry point, or the exception "Read FFT_D2XX library when not found!".
    template <class F> static F Need(F AEntry) {
        if (!AEntry) RaiseMissing();
        return AEntry;
    }

    // Number of attached chips of the pair (0403/6001 by default).
    static int GetFTDeviceCount(int AVID = 0x0403, int APID = 0x6001);
    // The text of a failed call: the call's name and a text for the status code.
    static QString ErrorText(const char* ACall, int AStatus, ftdi_context* AContext);

private:
    [[noreturn]] static void RaiseMissing();
};

} // namespace korvel
