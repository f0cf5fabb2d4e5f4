/*
 * Starts the windowed program: a second instance shows a notice and ends with exit code 0, while
 * the first resolves its folders and runs the main window until the event loop ends.
 */
#include "app/SingleInstance.h"
#include "app/TFormMain.h"
#include "store/AppPaths.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    // Declared in main's own scope, so it lives until the event loop has returned.
    SingleInstance guard;
    if (!guard.TryAcquire()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                        QStringLiteral("Now, Program is running!"), QMessageBox::Ok);
        // Scripted runs (the test suite) cannot press OK.
        bool ok = false;
        // An unset or non-numeric variable leaves ok false, and the box then waits for a click.
        const int autoClose = qEnvironmentVariableIntValue("ORVE_NOTICE_AUTOCLOSE_MS", &ok);
        if (ok && autoClose > 0)
            QTimer::singleShot(autoClose, &box, &QMessageBox::accept);
        box.exec();
        return 0;
    }

    const AppPaths paths = ResolveAppPaths(QCoreApplication::applicationFilePath(),
                                           QStringLiteral("orve-simulator"));
    PrepareAppFolders(paths);

    TFormMain window(paths);
    window.FormCreate();
    window.show();
    app.exec();
    return 0;
}
