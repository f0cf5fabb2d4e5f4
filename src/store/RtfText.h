#pragma once

#include <QByteArray>
#include <QString>

// Slot text files hold the message editor's content as an RTF document
// whose plain text is the message. Only the plain text matters here: the
// writer emits a minimal document any word processor opens, the reader
// extracts the text of documents written by word processors.
//
// Plain text model: line breaks are CR LF, TAB is kept, other control
// characters are dropped.

// Non-ASCII characters go out as \uN with their code page 949 bytes as the
// fallback, so readers with or without Unicode support get the same text.
QByteArray WriteRtf(const QString& plain);

// A document that does not start with "{\rtf" is taken as plain code page
// 949 text. The paragraph mark that ends a document is not part of its text,
// so ReadRtf(WriteRtf(t)) == t for every t in the plain text model.
QString ReadRtf(const QByteArray& data);

// Atomic replace; false when any step fails.
bool WriteSlotTextFile(const QString& path, const QString& text);
// Empty when the file is missing, unreadable or not a regular file.
QString ReadSlotTextFile(const QString& path);
