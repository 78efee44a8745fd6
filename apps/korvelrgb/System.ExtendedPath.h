// The application-data folders of the six-channel consoles, and the search-path routine they
// export.
//
// On Linux the per-user folder is the XDG configuration home (~/.config) and the folder that
// all programs of the family share is the XDG data home (~/.local/share): KorvelRGB and Korvel6
// keep their "options.ini" in ~/.local/share/Ostrel/Korvel/.
#pragma once

#include <QString>

namespace korvel {

// The base folders, ending in "/"; empty when the system names none.
QString GetGenericAppDataPath();
QString GetGenericSharedAppDataPath();

// Base + Company + "/" + Product + "/", created with every missing parent. The folder is
// returned in either case; when it could not be created, AError (if given) says why.
QString GetAppDataPath(const QString& Company, const QString& Product, QString* AError = nullptr);
QString GetSharedAppDataPath(const QString& Company, const QString& Product,
                             QString* AError = nullptr);

// Appends an absolute folder to this process's PATH. An empty or relative folder, or one that
// is already on the path, is not added (an empty PATH entry would mean the current folder).
// True when PATH holds the folder afterwards.
bool AddDirToPath(const QString& Dir);

// Called once by KorvelRGB's and Korvel6's start-up: keeps the exported C forms of these
// routines in the program.
int KeepExtendedPathExports() noexcept;

} // namespace korvel
