#pragma once

#include <QStringList>

// orve-cli: one board command without a window. Exit codes: 0 success,
// 1 failure (link or exchange), 2 usage error. args excludes the program name.
int RunCli(const QStringList& args, const QString& exePath);

QString CliUsage();
