/*
 * Fills a chooser seam with callbacks that create the search-devices form, show it modally, watch
 * its renames and edit the Art-Net subnet and universe, then installs the seam with
 * SetDeviceChooserSeam.
 */
#include "apps/korvelrgb/ChooserBinding.h"

#include "apps/korvelrgb/Main.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/SearchDevs.h"

namespace korvel {

void BindDeviceChooser() {
    TDeviceChooserSeam seam;
    // The small console has no page of outputs to pick from at start: the first output found
    // becomes the active one.
    seam.Create = [](QWidget* AOwner, std::function<void()> AChanged) -> QWidget* {
        auto* chooser = new TFormSearchDevs(AOwner);
        SetSearchDevsForm(chooser);
        chooser->SetAutoActivate(true);
        // An empty AChanged is allowed; the handler then does nothing.
        chooser->SetOnActiveDeviceChanged([AChanged](TFormSearchDevs*) {
            if (AChanged) AChanged();
        });
        return chooser;
    };
    seam.ShowModal = [](QWidget* AChooser, std::function<void()> AChanged) {
        auto* chooser = qobject_cast<TFormSearchDevs*>(AChooser);
        if (!chooser) return;
        // Rebinding before exec makes this call's AChanged the one that runs, replacing the
        // handler set at creation.
        chooser->SetOnActiveDeviceChanged([AChanged](TFormSearchDevs*) {
            if (AChanged) AChanged();
        });
        chooser->exec();
    };
    seam.WatchRenames = [](QWidget* AChooser, std::function<void()> ARenamed) {
        if (auto* chooser = qobject_cast<TFormSearchDevs*>(AChooser))
            chooser->SetOnActiveDeviceRenamed([ARenamed](TFormSearchDevs*) {
                if (ARenamed) ARenamed();
            });
    };
    seam.EditArtNetOptions = [](QWidget* AOwner, int& ASubnet, int& AUniverse) {
        TFormArtNetOptions dialog(AOwner);
        dialog.SetSubnet(ASubnet);
        dialog.SetUniverse(AUniverse);
        // A cancelled dialog leaves ASubnet and AUniverse untouched and returns false.
        if (dialog.exec() != QDialog::Accepted) return false;
        ASubnet = dialog.Subnet();
        AUniverse = dialog.Universe();
        return true;
    };
    SetDeviceChooserSeam(std::move(seam));
}

} // namespace korvel
