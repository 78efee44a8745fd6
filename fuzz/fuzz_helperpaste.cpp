// The paste paths of the device helper forms, from hostile clipboard text. The first byte picks
// the path, the rest is the clipboard's content:
// - even: a preset paste into the current preset of a device model. Whatever the text, the
//   bank is no part of a preset: the preset names stay, and a refused text leaves the current
//   preset's stored state as it was;
// - odd: a device paste. The text is read and checked first; a refused text leaves the device
//   untouched, a load the device refuses puts its settings back exactly, and settings that
//   loaded save, and load into a second device, as the same text.
#include "FuzzDeviceInput.h"
#include "blocks/VQ.DevicesHelperForm.h"
#include "blocks/VQ.Form.ConnectionEdit.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Preseteable.h"
#include "tests/blocks/HelperModel.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

using TFuzzModel = helpertest::THelperModel;

// A model in a consistent state: its current preset holds what it shows.
IntfPtr<TFuzzModel> NewModel() {
    static const bool ready = [] {
        fuzz::QuietApplication("fuzz_helperpaste");
        TDeviceTiming timing = Timing<TDeviceTiming>();
        timing.PresetPauseScalePercent = 0;
        SetTiming(timing);
        return true;
    }();
    (void)ready;
    auto model = helpertest::NewHelperModel(4);
    model->Level = 3;
    model->Instance()->SetModified(true);
    model->Instance()->SetModified(false);
    for (int i = 0; i < TFuzzModel::PresetCount; ++i)
        model->Bank->getPresets(i)->SetName(QStringLiteral("Preset %1").arg(i + 1));
    return model;
}

QByteArray Stored(TFuzzModel* AModel) {
    IntfPtr<IXMLNode> info = AModel->Bank->PresetCurrent()->PresetInfo();
    if (!info) return {};
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    info->SaveToStream(stream);
    return bytes;
}

QStringList Names(TFuzzModel* AModel) {
    QStringList r;
    for (int i = 0; i < TFuzzModel::PresetCount; ++i)
        r << AModel->Bank->getPresets(i)->Name();
    return r;
}

void PastePreset(const QByteArray& AText) {
    auto model = NewModel();
    const QStringList names = Names(model.get());
    const QByteArray stored = Stored(model.get());
    QByteArray text = AText;
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return;
    }
    try {
        PastePresetInstance(model->Bank, model->Instance(), node.get(), ProgramVersion());
    } catch (const Exception&) {
        if (Stored(model.get()) != stored) std::abort();
    }
    if (Names(model.get()) != names) std::abort();
}

void PasteDevice(const QByteArray& AText) {
    auto model = NewModel();
    const QByteArray before = SaveDeviceSettings(model->Device());
    IntfPtr<IXMLNode> node;
    try {
        node = ReadDeviceSettings(AText);
    } catch (const EDeviceSettings&) {
        if (SaveDeviceSettings(model->Device()) != before) std::abort();
        return;
    }
    try {
        LoadDeviceSettings(model->Device(), node.get(), ProgramVersion());
    } catch (const EDeviceSettings&) {
        if (SaveDeviceSettings(model->Device()) != before) std::abort();
        return;
    }
    // What loaded saves, and a second device reads it back as the same text.
    const QByteArray after = SaveDeviceSettings(model->Device());
    auto copy = NewModel();
    LoadDeviceSettings(copy->Device(), ReadDeviceSettings(after).get(), ProgramVersion());
    if (SaveDeviceSettings(copy->Device()) != after) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        PasteDevice(text);
    else
        PastePreset(text);
    return 0;
}
