/*
 * Builds per-user and shared application-data folder paths under Qt's standard writable locations,
 * creating them when missing, and can append a folder to this process's PATH. Each public path is
 * made of a base from QStandardPaths, then Company and Product, each given a trailing "/".
 */
#include "apps/korvelrgb/System.ExtendedPath.h"

#include "apps/korvelrgb/EnvironmentVars.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvel {

namespace {

QString WithDelimiter(const QString& path) {
    // An empty part adds nothing, so an empty Company gives base + "Product/".
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

QString Base(QStandardPaths::StandardLocation where) {
    return WithDelimiter(QStandardPaths::writableLocation(where));
}

QString MakeFolder(const QString& base, const QString& Company, const QString& Product,
                   QString* AError) {
    const QString folder = base + WithDelimiter(Company) + WithDelimiter(Product);
    if (AError) AError->clear();
    // The whole path is made: on a clean machine not even the base exists yet.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder) && AError)
        *AError = QStringLiteral("Cannot create the folder \"%1\".").arg(folder);
    return folder;
}

} // namespace

QString GetGenericAppDataPath() {
    return Base(QStandardPaths::GenericConfigLocation);
}
QString GetGenericSharedAppDataPath() {
    return Base(QStandardPaths::GenericDataLocation);
}

QString GetAppDataPath(const QString& Company, const QString& Product, QString* AError) {
    return MakeFolder(GetGenericAppDataPath(), Company, Product, AError);
}

QString GetSharedAppDataPath(const QString& Company, const QString& Product, QString* AError) {
    return MakeFolder(GetGenericSharedAppDataPath(), Company, Product, AError);
}

bool AddDirToPath(const QString& Dir) {
    QString dir = Dir;
    // Trailing slashes are stripped but a lone "/" is kept, so "/opt/x//" becomes "/opt/x".
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    // ":" is PATH's separator, so a folder holding one would read back as two entries.
    if (dir.isEmpty() || QDir::isRelativePath(dir) || dir.contains(QLatin1Char(':'))) return false;
    const QString path = GetEnvVarValue(QStringLiteral("PATH"));
    const QStringList entries = path.split(QLatin1Char(':'));
    // "/opt/x" and "/opt/x/" both count as already present.
    if (entries.contains(dir) || entries.contains(dir + QLatin1Char('/'))) return true;
    // The entries already there stay exactly as they are.
    return SetEnvVarValue(QStringLiteral("PATH"),
                          path.isEmpty() ? dir : path + QLatin1Char(':') + dir) == 0;
}

} // namespace korvel
