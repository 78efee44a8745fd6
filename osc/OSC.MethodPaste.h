// The "OSC_METHOD" clipboard content as a method. The bytes come from any program that put
// something under that name, so they are read within fixed bounds and refused as a whole with
// a message for the operator.
#pragma once

#include "osc/Intf.OSC.h"

namespace korvel {

// The largest clipboard content taken, in bytes (a stored method is a few kilobytes).
inline constexpr qsizetype OSCMethodPasteMaxBytes = 1 << 20;
// The most arguments and name parameters a pasted method may carry.
inline constexpr int OSCMethodPasteMaxParameters = 256;
inline constexpr int OSCMethodPasteMaxNameParameters = 32;

// Loads the method from the clipboard bytes. False, with the reason in AError and the method
// left as it was, for content that is too large, not XML, not a whole method, beyond the
// bounds above, or with a name-parameter value that is no range or a range of more values than
// a range may hold.
bool DecodeOSCMethodPaste(const QByteArray& ABytes, IOSCMethod* AMethod, QString& AError);

// The same from the clipboard. False with an empty AError when the clipboard holds no
// "OSC_METHOD" content; false with the reason when it holds content that is refused.
bool PasteOSCMethodFromClipboard(IOSCMethod* AMethod, QString& AError);

} // namespace korvel
