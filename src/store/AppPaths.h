#pragma once

#include <QString>

// Where the tool keeps its files: the executable's folder (settings file
// beside the executable, Sys and Log below it), or the per-user data folder
// when the executable's folder cannot be written (an installed copy).
struct AppPaths {
    QString appDir;    // with a trailing '/'
    QString sysDir;    // appDir + "Sys"
    QString logDir;    // appDir + "Log"
    QString iniPath;   // settings file
    bool perUser = false;
};

// exePath: the running executable. baseName names the settings file
// ("orve-simulator" gives orve-simulator.ini), so the command-line tool finds
// the simulator's file by the same rule.
AppPaths ResolveAppPaths(const QString& exePath, const QString& baseName);

// Creates Sys and Log when missing (one level; failures are left to the
// file operations that follow) and makes appDir the current directory.
void PrepareAppFolders(const AppPaths& paths);
