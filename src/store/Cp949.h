#pragma once

#include <QByteArray>
#include <QString>

// Code page 949 (Unified Hangul Code), the 8-bit encoding of every text the
// original platform stored: store fields, slot text files, language files.
// Conversion goes through glibc iconv: Qt's own "CP949" codec is IBM's table
// and maps many characters differently.
namespace cp949 {

// Characters outside the code page become '?'.
QByteArray FromUnicode(const QString& text);
// Invalid byte sequences become U+FFFD.
QString ToUnicode(const QByteArray& bytes);
// Bytes of one character starting at bytes[pos]: 2 for a lead byte
// (0x81..0xFE) followed by a trail byte, else 1.
int CharLength(const QByteArray& bytes, int pos);
// The longest prefix of at most maxBytes that ends on a character boundary.
QByteArray CutAtCharBoundary(const QByteArray& bytes, int maxBytes);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(const QByteArray& bytes);

}  // namespace cp949
