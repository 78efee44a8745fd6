// Test doubles of the USB registry: an event source standing in for udev (devices attached
// at start, arrivals and removals delivered through the event loop like the udev monitor's),
// and a listener that records what it is told.
#pragma once

#include "transport/Linux.USB.h"

#include <memory>
#include <vector>

namespace korvel::test {

struct TFakeUSBBus : std::enable_shared_from_this<TFakeUSBBus> {
    std::vector<TUSBEventRecord> Attached;
    IUSBEventSource::TEvent OnEvent;
    bool Started = false;

    static TUSBEventRecord Record(std::uint16_t AVID, std::uint16_t APID, const QString& ASerial);
    // Queues an "add" / "remove" of the device on the GUI thread's event loop.
    void Plug(const TUSBEventRecord& ARecord);
    void Unplug(const TUSBEventRecord& ARecord);
};

class TFakeUSBEventSource : public IUSBEventSource {
public:
    explicit TFakeUSBEventSource(std::shared_ptr<TFakeUSBBus> ABus) : FBus(std::move(ABus)) {}
    ~TFakeUSBEventSource() override { FBus->OnEvent = nullptr; }
    void Start(TEvent AOnEvent) override {
        FBus->OnEvent = std::move(AOnEvent);
        FBus->Started = true;
    }
    std::vector<TUSBEventRecord> Enumerate() override { return FBus->Attached; }

private:
    std::shared_ptr<TFakeUSBBus> FBus;
};

// Binds CreateUSBEventSource to a fake over ABus for the life of the object and restores it.
class TUSBSourceBinding {
public:
    explicit TUSBSourceBinding(std::shared_ptr<TFakeUSBBus> ABus);
    ~TUSBSourceBinding();

private:
    std::function<std::unique_ptr<IUSBEventSource>()> FSaved;
};

struct TUSBEvent {
    TUSBAction Action;
    TUSBDeviceInfo Info;
};

class TRecordingUSBListener : public TIaAObject, public virtual IUSBListener {
    KORVEL_INTERFACES(TIaAObject, IUSBListener)
public:
    explicit TRecordingUSBListener(int ATag = 0, std::vector<int>* AOrder = nullptr)
        : FTag(ATag), FOrder(AOrder) {}
    void USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) override;

    std::vector<TUSBEvent> Events;
    std::function<void(TUSBAction, const TUSBDeviceInfo&)> OnNotify;

private:
    int FTag;
    std::vector<int>* FOrder;
};

} // namespace korvel::test
