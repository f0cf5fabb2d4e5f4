#pragma once

// A main window living in a temporary application folder, and a helper that
// presses the button of the next message box, for tests that drive the
// window as a user would.

#include "app/TFormMain.h"
#include "log/ui/TFormMessage.h"
#include "store/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

inline AppPaths TempAppPaths(const QTemporaryDir& dir)
{
    AppPaths p;
    p.appDir = dir.path() + QLatin1Char('/');
    p.sysDir = p.appDir + QStringLiteral("Sys");
    p.logDir = p.appDir + QStringLiteral("Log");
    p.iniPath = p.appDir + QStringLiteral("orve-simulator.ini");
    QDir().mkpath(p.sysDir);
    QDir().mkpath(p.logDir);
    return p;
}

// Watches for message boxes and presses their Yes button, recording their
// texts. Lives as long as the test needs it.
class BoxPresser : public QObject {
public:
    BoxPresser()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<TFormMessage*>(w);
                if (!box || !box->isVisible())
                    continue;
                auto* yes = box->findChild<QPushButton*>(QStringLiteral("btnYes"));
                if (!yes || !yes->isVisible())
                    continue;
                auto* label = box->findChild<QWidget*>(QStringLiteral("laMessage"));
                m_texts << (label ? label->property("text").toString() : QString());
                yes->click();
            }
        });
        m_timer.start();
    }
    const QStringList& texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    QTimer m_timer;
    QStringList m_texts;
};

}  // namespace testsupport
