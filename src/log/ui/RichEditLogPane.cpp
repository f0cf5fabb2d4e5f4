/*
 * Shows log entries in a read-only text edit, each in its own colour, and keeps the view at the
 * newest line. AppendEntry splits an entry at its line breaks into text blocks, so LineCount
 * counts lines, not entries. The edit is held by a guarded pointer: once it is destroyed,
 * appending and clearing do nothing and the count is 0.
 */
#include "log/ui/RichEditLogPane.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QColor FromColorRef(int colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

RichEditLogPane::RichEditLogPane(QTextEdit* edit) : m_edit(edit)
{
    if (!m_edit)
        return;
    m_edit->setReadOnly(true);
    m_edit->setAcceptRichText(false);
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Hundreds of appended lines would otherwise pile up as undo steps.
    m_edit->setUndoRedoEnabled(false);
}

int RichEditLogPane::LineCount() const
{
    if (!m_edit)
        return 0;
    const QTextDocument* doc = m_edit->document();
    // An empty document still has one block, so it needs its own case to count as 0.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void RichEditLogPane::Clear()
{
    if (m_edit)
        m_edit->clear();
}

void RichEditLogPane::AppendEntry(const QString& line, int colour)
{
    if (!m_edit)
        return;
    QTextDocument* doc = m_edit->document();
    QTextCharFormat format;
    format.setForeground(FromColorRef(colour));

    // The pair stands first so that a Windows break splits once instead of leaving an extra empty
    // line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QStringList parts = line.split(breaks);

    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool first = doc->isEmpty();
    for (const QString& part : parts) {
        // An empty document's one block takes the first part; inserting a block here would leave a
        // blank line on top.
        if (first) {
            cursor.setBlockCharFormat(format);
            first = false;
        } else {
            cursor.insertBlock(QTextBlockFormat(), format);
        }
        cursor.insertText(part, format);
    }
    cursor.endEditBlock();

    // Only the new end needs laying out to find the bottom.
    QScrollBar* bar = m_edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}
