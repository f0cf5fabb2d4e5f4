#include "store/Cp949.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace cp949 {
namespace {

// Converts with iconv, replacing each unconvertible input unit by `bad`.
// inUnit is the size of one input unit to skip on an invalid sequence.
QByteArray Convert(const char* to, const char* from, const QByteArray& in, size_t inUnit,
                   const QByteArray& bad)
{
    QByteArray out;
    if (in.isEmpty())
        return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    out.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<qsizetype>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one unit of input and mark it.
            size_t skip = std::min(inUnit, srcLeft);
            src += skip;
            srcLeft -= skip;
            out.append(bad);
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<qsizetype>(dst - buf));
    iconv_close(cd);
    return out;
}

}  // namespace

QByteArray FromUnicode(const QString& text)
{
    // Go through UTF-32 so that one unconvertible character is one unit,
    // surrogate pairs included.
    QList<uint> ucs4 = text.toUcs4();
    QByteArray in(reinterpret_cast<const char*>(ucs4.constData()),
                  static_cast<qsizetype>(ucs4.size() * sizeof(uint)));
    return Convert("CP949", "UTF-32LE", in, 4, QByteArray("?"));
}

QString ToUnicode(const QByteArray& bytes)
{
    QByteArray utf8 = Convert("UTF-8", "CP949", bytes, 1, QByteArray("\xEF\xBF\xBD"));
    return QString::fromUtf8(utf8);
}

int CharLength(const QByteArray& bytes, int pos)
{
    if (pos < 0 || pos >= bytes.size())
        return 0;
    auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead >= 0x81 && lead <= 0xFE && pos + 1 < bytes.size())
        return 2;
    return 1;
}

QByteArray CutAtCharBoundary(const QByteArray& bytes, int maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    int pos = 0;
    while (pos < bytes.size()) {
        int len = CharLength(bytes, pos);
        if (pos + len > maxBytes)
            break;
        pos += len;
    }
    return bytes.left(pos);
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = dec.decode(bytes);
    return !dec.hasError();
}

}  // namespace cp949
