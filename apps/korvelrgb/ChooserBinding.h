// Binds the six-channel console's chooser seam to the program's output-device chooser and
// Art-Net options dialog.
#pragma once

namespace korvel {

void BindDeviceChooser();

} // namespace korvel
