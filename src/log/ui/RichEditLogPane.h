#pragma once

#include "log/CommLog.h"

#include <QPointer>
#include <QTextEdit>

// The log pane over the main window's RichEditLog: one colour per entry,
// appended at the end without re-laying out what is already there.
class RichEditLogPane : public LogPane {
public:
    explicit RichEditLogPane(QTextEdit* edit);

    int LineCount() const override;
    void Clear() override;
    void AppendEntry(const QString& line, int colour) override;

private:
    QPointer<QTextEdit> m_edit;
};
