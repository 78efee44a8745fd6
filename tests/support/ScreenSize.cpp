#include "tests/support/ScreenSize.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

namespace korvel::test {

namespace {

// The offscreen platform's calls that read and replace its configuration (its screens among
// it); each takes the platform's native interface.
using TGetConfiguration = QJsonObject (*)(QObject*);
using TSetConfiguration = void (*)(const QJsonObject&, QObject*);

QPlatformNativeInterface* Native() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

void* Resource(const char* AName) {
    QPlatformNativeInterface* native = Native();
    return native ? native->nativeResourceForIntegration(AName) : nullptr;
}

bool Configure(const QJsonObject& AConfiguration) {
    auto set = reinterpret_cast<TSetConfiguration>(Resource("setConfiguration"));
    if (!set) return false;
    set(AConfiguration, Native());
    // The screen's change reaches its QScreen as a window system event.
    QGuiApplication::processEvents();
    return true;
}

} // namespace

TScreenSize::TScreenSize(QSize ASize) {
    auto get = reinterpret_cast<TGetConfiguration>(Resource("configuration"));
    if (!get) return;
    FOld = get(Native());
    QJsonObject config = FOld;
    QJsonArray screens = config[QStringLiteral("screens")].toArray();
    if (screens.isEmpty()) return;
    QJsonObject first = screens.first().toObject();
    first[QStringLiteral("width")] = ASize.width();
    first[QStringLiteral("height")] = ASize.height();
    screens.replace(0, first);
    config[QStringLiteral("screens")] = screens;
    FApplied = Configure(config) && QGuiApplication::primaryScreen()->size() == ASize;
}

TScreenSize::~TScreenSize() {
    if (!FOld.isEmpty()) Configure(FOld);
}

} // namespace korvel::test
