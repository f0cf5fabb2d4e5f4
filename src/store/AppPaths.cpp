/*
 * Picks the folder for the tool's files by creating and removing a probe file beside the
 * executable, then derives every path from that choice. ResolveAppPaths must run first:
 * PrepareAppFolders takes its result and creates just the two subfolders, not their parent.
 */
#include "store/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool FolderWritable(const QString& dir)
{
    // QFileInfo::isWritable follows permission bits only; a read-only mount
    // or an install owned by another user is caught by really trying.
    QFile probe(dir + QStringLiteral(".orve-write-probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

}  // namespace

AppPaths ResolveAppPaths(const QString& exePath, const QString& baseName)
{
    AppPaths p;
    QString dir = QFileInfo(exePath).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!FolderWritable(dir)) {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty())
            data = QDir::homePath() + QStringLiteral("/.local/share");
        dir = data + QLatin1Char('/') + baseName + QLatin1Char('/');
        // mkpath creates every missing level, so the one-level mkdir calls in PrepareAppFolders
        // find a parent to work in.
        QDir().mkpath(dir);
        p.perUser = true;
    }
    p.appDir = dir;
    p.sysDir = dir + QStringLiteral("Sys");
    p.logDir = dir + QStringLiteral("Log");
    p.iniPath = dir + baseName + QStringLiteral(".ini");
    return p;
}

void PrepareAppFolders(const AppPaths& paths)
{
    QDir().mkdir(paths.sysDir);
    QDir().mkdir(paths.logDir);
    QDir::setCurrent(paths.appDir);
}
