#include "tests/support/ScreenSize.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>

namespace korvel::test {

// The platform's native interface as the offscreen platform serves it: its first own virtual
// function hands out the platform's configuration calls by name (Qt ships the class only with
// its private headers). Never made: only its calls are declared.
class TNativeInterface : public QObject {
public:
    virtual void* nativeResourceForIntegration(const QByteArray& AResource);
};

namespace {

using TGetConfiguration = QJsonObject (*)(QObject*);
using TSetConfiguration = void (*)(const QJsonObject&, QObject*);

// The object is the platform's own class, not TNativeInterface: no check of its dynamic type.
__attribute__((no_sanitize("vptr"))) void* Resource(const char* AName) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return nullptr;
    auto* native = reinterpret_cast<TNativeInterface*>(QGuiApplication::platformNativeInterface());
    return native ? native->nativeResourceForIntegration(AName) : nullptr;
}

QObject* Native() {
    return reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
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
