// A scheduler file from hostile bytes: it either loads or is refused; a refused file leaves
// the scheduler's events as they were; a loaded one saves a document that loads back to the
// same document.
#include "apps/korvel512/EventsLauncher.h"
#include "foundation/SafeCall.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

QByteArray Saved(const TEventsLauncher& ALauncher) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    ALauncher.SaveToStream(b);
    return b.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RegisterSchedulerEventTypes();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TEventsLauncher launcher;
    TEvent* kept = launcher.AddEvent(0);
    if (!kept) std::abort();
    try {
        launcher.LoadFromBytes(input);
    } catch (const Exception&) {
        if (launcher.EventsCount() != 1 || launcher.getEvents(0) != kept) std::abort();
        return 0;
    }
    if (launcher.EventsCount() > TEventsLauncher::MaxEventsInFile) std::abort();
    for (int i = 0; i < launcher.EventsCount(); ++i) {
        TEvent* e = launcher.getEvents(i);
        (void)e->Details();
        (void)e->Schedule().ToString();
    }
    const QByteArray first = Saved(launcher);
    TEventsLauncher again;
    again.LoadFromBytes(first);
    if (again.EventsCount() != launcher.EventsCount() || Saved(again) != first) std::abort();
    return 0;
}
