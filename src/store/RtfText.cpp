/*
 * Writes plain text as a small RTF document and extracts plain text from RTF, word processor
 * documents included. WriteRtf gives each non-ASCII character as a Unicode escape followed by its
 * code page 949 bytes as a fallback. RtfReader goes through the input once with a stack of group
 * states; text bytes collect in m_pending and are decoded as a run, since one character may span
 * several bytes. The slot file functions put file access around these two, and the final paragraph
 * mark that WriteRtf adds is the one the reader drops.
 */
#include "store/RtfText.h"

#include "store/Cp949.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// The code page of the platform the slot files come from: what \'hh bytes
// mean when a document does not say.
constexpr int kPlatformCodePage = 949;

// Line breaks become CR LF, TAB stays, other control characters go: the
// editor's text never holds them, and this keeps a read/write/read stable.
QString Normalize(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\r') {
            r += QLatin1String("\r\n");
            // A CR LF pair is one break; without this step it would come out as two.
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            r += QLatin1String("\r\n");
        } else if (c < 0x20 && c != u'\t') {
            continue;
        } else {
            r += QChar(c);
        }
    }
    return r;
}

// Windows charset numbers of \fcharset; 0 for those that follow the
// document's code page (ANSI, default, symbol).
int CharsetCodePage(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0;
    }
}

// Decode handles 949 before it gets here. A number without a known decoder still yields a name;
// the decoder made from it is then invalid and Decode falls back to Latin-1.
QByteArray DecoderName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 932: return "windows-31j";
    case 936: return "GBK";
    case 950: return "Big5";
    case 1361: return "johab";
    case 10000: return "macintosh";
    default: return "windows-" + QByteArray::number(codePage);
    }
}

enum class Keyword {
    Other,
    Bin,
    U,
    Uc,
    AnsiCpg,
    Mac,
    Pc,
    Pca,
    Deff,
    FontTable,
    Font,
    FontCharset,
    FontCodePage,
    Paragraph,  // a paragraph (or larger) break
    Line,
    Character,  // stands for one character
    Skipped,    // a destination whose text is not part of the plain text
};

// The default entry, Other, is what the table lookup returns for an unknown word, which is how
// ControlWord comes to ignore it. ch matters for Character only.
struct KeywordInfo {
    Keyword kind = Keyword::Other;
    char16_t ch = 0;
};

// One lookup per control word: documents of word processors hold
// thousands of them.
const QHash<QByteArray, KeywordInfo>& Keywords()
{
    // Built once, on the first call, and shared by all readers after that.
    static const QHash<QByteArray, KeywordInfo> table = [] {
        QHash<QByteArray, KeywordInfo> t;
        const std::pair<const char*, Keyword> words[] = {
            {"bin", Keyword::Bin},          {"u", Keyword::U},
            {"uc", Keyword::Uc},            {"ansicpg", Keyword::AnsiCpg},
            {"mac", Keyword::Mac},          {"pc", Keyword::Pc},
            {"pca", Keyword::Pca},          {"deff", Keyword::Deff},
            {"fonttbl", Keyword::FontTable}, {"f", Keyword::Font},
            {"fcharset", Keyword::FontCharset}, {"cpg", Keyword::FontCodePage},
            {"par", Keyword::Paragraph},    {"sect", Keyword::Paragraph},
            {"page", Keyword::Paragraph},   {"row", Keyword::Paragraph},
            {"line", Keyword::Line},
        };
        for (const auto& [name, kind] : words)
            t.insert(name, {kind, 0});
        const std::pair<const char*, char16_t> chars[] = {
            {"tab", u'\t'},        {"cell", u'\t'},       {"nestcell", u'\t'}, {"emdash", 0x2014},
            {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},    {"ltrmark", 0x200E},
            {"rtlmark", 0x200F},
        };
        for (const auto& [name, ch] : chars)
            t.insert(name, {Keyword::Character, ch});
        // Groups starting with \* are skipped as well, whatever their keyword.
        const char* const skipped[] = {
            "annotation", "atnauthor", "atnid", "author", "bkmkend", "bkmkstart", "buptim",
            "colorschememapping", "colortbl", "comment", "creatim", "datastore", "doccomm",
            "filetbl", "fldinst", "footer", "footerf", "footerl", "footerr", "footnote", "ftncn",
            "ftnsep", "ftnsepc", "aftncn", "aftnsep", "aftnsepc", "generator", "header", "headerf",
            "headerl", "headerr", "info", "keywords", "latentstyles", "listoverridetable",
            "listtable", "listtext", "nonshppict", "object", "objdata", "operator", "pgdsctbl",
            "pict", "pntext", "pntxta", "pntxtb", "printim", "private", "revtbl", "revtim",
            "rsidtbl", "rxe", "shpinst", "shprslt", "stylesheet", "subject", "tc", "template",
            "themedata", "title", "txe", "userprops", "xe", "xmlnstbl",
        };
        // insert replaces an existing entry, so a word placed in two of these lists would take its
        // meaning from the later one.
        for (const char* name : skipped)
            t.insert(name, {Keyword::Skipped, 0});
        return t;
    }();
    return table;
}

// Plain ASCII ranges do not depend on the locale and also work for bytes above 0x7F, which are
// negative where char is signed.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Made for a single Run: the position and all state carry on from where they are and are never
// reset. It keeps a reference to the input, which must outlive it. Top() needs an open group, so
// the code checks m_groups before any path that leads there.
class RtfReader {
public:
    explicit RtfReader(const QByteArray& in) : m_in(in) {}

    QString Run()
    {
        const qsizetype n = m_in.size();
        while (m_pos < n) {
            const char c = m_in[m_pos];
            if (c == '{') {
                Flush();
                m_skip = 0;
                m_groups.push_back(m_groups.empty() ? Group{} : m_groups.back());
                ++m_pos;
            } else if (c == '}') {
                Flush();
                m_skip = 0;
                ++m_pos;
                if (!m_groups.empty())
                    m_groups.pop_back();
                if (m_groups.empty())
                    break;  // the document ends with its outermost group
            } else if (c == '\\') {
                ControlItem();
            } else if (c == '\r' || c == '\n') {
                // m_pending is not flushed here, so a two-byte character broken over two source
                // lines still decodes whole.
                ++m_pos;  // line breaks of the RTF source carry no text
            } else {
                ++m_pos;
                if (m_groups.empty())
                    continue;
                if (m_skip > 0) {
                    --m_skip;
                    continue;
                }
                if (Top().dest == Dest::Text)
                    AddByte(c);
            }
        }
        // Picks up the last run when the input ends without its closing brace.
        Flush();
        // Every paragraph, the last one too, ends with \par; the final mark
        // is the document's end, not a line break of its text.
        if (m_endsWithPar && m_out.endsWith(QLatin1String("\r\n")))
            m_out.chop(2);
        return Normalize(m_out);
    }

private:
    // Where a group's text goes: to the output, nowhere while fonts are being described, or
    // nowhere at all. No code sets a group back to Text, so everything nested in a skipped group
    // is skipped too.
    enum class Dest { Text, FontTable, Skip };
    struct Group {
        Dest dest = Dest::Text;
        int uc = 1;        // fallback units after \uN
        int font = -1;     // -1: the \deff font
        int fontDef = -1;  // font being described inside \fonttbl
    };

    Group& Top() { return m_groups.back(); }

    int CurrentCodePage()
    {
        // The group's font, or else the \deff font, selects the code page. A font that is unknown
        // or stored with 0 uses the document's code page.
        const int font = Top().font >= 0 ? Top().font : m_defaultFont;
        const auto it = m_fontCodePage.constFind(font);
        return it != m_fontCodePage.constEnd() && it.value() > 0 ? it.value() : m_docCodePage;
    }

    void AddByte(char b)
    {
        const int cp = CurrentCodePage();
        // A run holds bytes of one code page only, so a change closes it before the new byte is
        // added.
        if (!m_pending.isEmpty() && cp != m_pendingCodePage)
            Flush();
        m_pendingCodePage = cp;
        m_pending += b;
    }

    QString Decode(const QByteArray& bytes, int codePage)
    {
        if (codePage == 949)
            return cp949::ToUnicode(bytes);
        auto it = m_decoders.find(codePage);
        // One decoder is kept for each code page, and an invalid one is kept too, so an unknown
        // name is looked up only once.
        if (it == m_decoders.end())
            it = m_decoders
                     .emplace(codePage, QStringDecoder(DecoderName(codePage).constData(),
                                                       QStringDecoder::Flag::Stateless))
                     .first;
        if (it->second.isValid())
            return it->second.decode(bytes);
        return QString::fromLatin1(bytes);
    }

    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        const QString s = Decode(m_pending, m_pendingCodePage);
        m_pending.clear();
        // Bytes that decode to nothing leave m_endsWithPar alone, because the output still ends
        // with the same paragraph mark.
        if (!s.isEmpty()) {
            m_out += s;
            m_endsWithPar = false;
        }
    }

    void Emit(char16_t c)
    {
        if (Top().dest != Dest::Text)
            return;
        // Bytes still waiting come earlier in the document, so they must reach the output before c
        // does.
        Flush();
        m_out += QChar(c);
        m_endsWithPar = false;
    }

    void Break(bool paragraph)
    {
        if (Top().dest != Dest::Text)
            return;
        Flush();
        m_out += QLatin1String("\r\n");
        // Remembers which kind of break came last: Run removes a final paragraph mark but keeps a
        // final \line.
        m_endsWithPar = paragraph;
    }

    // At a backslash: one control word or control symbol.
    void ControlItem()
    {
        const qsizetype n = m_in.size();
        ++m_pos;
        if (m_pos >= n)
            return;
        const char c = m_in[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < n && IsLetter(m_in[m_pos]))
            ++m_pos;
        // Only the stored word is cut at 32 letters; m_pos has passed all of it. Every word in the
        // table is shorter, so a cut word cannot match one by accident.
        const QByteArray word = m_in.mid(start, std::min<qsizetype>(m_pos - start, 32));
        bool negative = false;
        // A minus sign belongs to the parameter only when a digit follows; otherwise it is
        // ordinary text.
        if (m_pos + 1 < n && m_in[m_pos] == '-' && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        bool hasParam = false;
        long long value = 0;
        while (m_pos < n && IsDigit(m_in[m_pos])) {
            hasParam = true;
            // Digits beyond this limit are consumed but not added, which keeps value from
            // overflowing; the clamp below then brings it into int range.
            if (value < LLONG_MAX / 100)
                value = value * 10 + (m_in[m_pos] - '0');
            ++m_pos;
        }
        // One space ends the control word and is not text; a second one is.
        if (m_pos < n && m_in[m_pos] == ' ')
            ++m_pos;
        if (negative)
            value = -value;
        const int param = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
        if (m_groups.empty())
            return;
        ControlWord(word, hasParam, param);
    }

    void ControlSymbol(char c)
    {
        if (c == '\'') {
            int byte = -1;
            const qsizetype n = m_in.size();
            // The digits are consumed before the checks below, so they never turn up as text even
            // when the byte is dropped. A single digit is accepted; with none, byte stays -1 and
            // nothing is added.
            if (m_pos < n && HexValue(m_in[m_pos]) >= 0) {
                byte = HexValue(m_in[m_pos++]);
                if (m_pos < n && HexValue(m_in[m_pos]) >= 0)
                    byte = byte * 16 + HexValue(m_in[m_pos++]);
            }
            if (m_groups.empty())
                return;
            // The whole \'hh is one fallback unit, whatever its length in the source.
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            if (byte >= 0 && Top().dest == Dest::Text)
                AddByte(static_cast<char>(byte));
            return;
        }
        if (m_groups.empty())
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Added to the byte run instead of emitted, because in code pages such as 932 a
            // backslash or brace can be the second byte of a character.
            if (Top().dest == Dest::Text)
                AddByte(c);
            break;
        case '*':
            Top().dest = Dest::Skip;
            break;
        case '~':
            Emit(0x00A0);
            break;
        case '_':
            Emit(0x2011);
            break;
        case '\r':
        case '\n':
            // A backslash before a source line break means the same as \par. With CR LF, this
            // takes the CR and Run passes over the LF.
            Break(true);
            break;
        default:
            break;  // \- optional hyphen, \: index subentry, \| formula
        }
    }

    void ControlWord(const QByteArray& w, bool hasParam, int param)
    {
        const KeywordInfo info = Keywords().value(w);
        if (info.kind == Keyword::Bin) {
            // Binary data follows; it is one unit of a \uN fallback too.
            const qsizetype len = hasParam && param > 0 ? param : 0;
            // Raw data has to be jumped even inside a fallback, or braces in it would be read as
            // groups. The limit keeps a too large length from moving past the end of the input.
            m_pos += std::min<qsizetype>(len, m_in.size() - m_pos);
            if (m_skip > 0)
                --m_skip;
            return;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        // The reference stays valid throughout the switch, since nothing called from it adds or
        // removes groups.
        Group& g = Top();
        switch (info.kind) {
        case Keyword::U:
            if (hasParam)
                Emit(static_cast<char16_t>(static_cast<uint16_t>(param)));
            m_skip = g.uc;
            break;
        case Keyword::Uc:
            g.uc = std::clamp(param, 0, 255);
            break;
        case Keyword::AnsiCpg:
            if (param > 0)
                m_docCodePage = param;
            break;
        case Keyword::Mac:
            m_docCodePage = 10000;
            break;
        case Keyword::Pc:
            m_docCodePage = 437;
            break;
        case Keyword::Pca:
            m_docCodePage = 850;
            break;
        case Keyword::Deff:
            m_defaultFont = param;
            break;
        case Keyword::FontTable:
            // A font table inside a skipped group stays skipped, so its fonts are not recorded.
            if (g.dest != Dest::Skip)
                g.dest = Dest::FontTable;
            break;
        case Keyword::Font:
            // The same word has two uses: inside the font table it starts the description of a
            // font, in text it selects one.
            if (g.dest == Dest::FontTable)
                g.fontDef = param;
            else if (g.dest == Dest::Text)
                g.font = param;
            break;
        case Keyword::FontCharset:
            // An entry already there is kept, while \cpg below always overwrites. So an explicit
            // code page wins over the charset in whichever order the two appear.
            if (g.dest == Dest::FontTable && g.fontDef >= 0 && !m_fontCodePage.contains(g.fontDef))
                m_fontCodePage.insert(g.fontDef, CharsetCodePage(param));
            break;
        case Keyword::FontCodePage:
            if (g.dest == Dest::FontTable && g.fontDef >= 0)
                m_fontCodePage.insert(g.fontDef, param);
            break;
        case Keyword::Paragraph:
            Break(true);
            break;
        case Keyword::Line:
            Break(false);
            break;
        case Keyword::Character:
            Emit(info.ch);
            break;
        case Keyword::Skipped:
            g.dest = Dest::Skip;
            break;
        case Keyword::Bin:
        case Keyword::Other:
            break;
        }
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    QString m_out;
    // Text bytes not decoded yet, all belonging to m_pendingCodePage.
    QByteArray m_pending;
    int m_pendingCodePage = kPlatformCodePage;
    int m_docCodePage = kPlatformCodePage;
    int m_defaultFont = 0;
    // Font number to code page; 0 stands for a charset that follows the document.
    QHash<int, int> m_fontCodePage;
    std::map<int, QStringDecoder> m_decoders;
    int m_skip = 0;
    // True while the output ends with a paragraph break and nothing has come after it.
    bool m_endsWithPar = false;
};

const char kHex[] = "0123456789abcdef";

// Code page 949 bytes of every non-ASCII character of the text, converted in
// one go: one conversion per character costs more than the rest of the write.
QHash<char16_t, QByteArray> Fallbacks(const QString& plain)
{
    QString distinct;
    QHash<char16_t, QByteArray> out;
    for (QChar ch : plain) {
        const char16_t c = ch.unicode();
        // Half of a surrogate pair has no code page 949 form.
        if (c < 0x7F || QChar::isSurrogate(c) || out.contains(c))
            continue;
        // The empty entry marks the character as seen, so distinct holds each one once; the loop
        // at the end fills in the bytes.
        out.insert(c, QByteArray());
        distinct += ch;
    }
    const QByteArray bytes = cp949::FromUnicode(distinct);
    // Each character becomes exactly one code page 949 character ('?' when
    // it has none); should that not hold, convert one by one.
    QList<QByteArray> parts;
    // Cuts the converted bytes back into characters, so that parts[i] belongs to distinct[i].
    for (int pos = 0; pos < bytes.size();) {
        const int len = cp949::CharLength(bytes, pos);
        parts.append(bytes.mid(pos, len));
        pos += len;
    }
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        QByteArray fb = parts.size() == distinct.size() ? parts[i] : cp949::FromUnicode(distinct.mid(i, 1));
        out[distinct[i].unicode()] = fb.isEmpty() ? QByteArray("?") : fb;
    }
    return out;
}

}  // namespace

QByteArray WriteRtf(const QString& plain)
{
    // Font charset 129 makes readers without Unicode support take the
    // \'hh fallbacks as code page 949 and pick a Korean font.
    QByteArray out =
        "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 Malgun Gothic;}}\r\n"
        "\\uc1\\pard\\f0\\fs20 ";
    int uc = 1;
    const QHash<char16_t, QByteArray> fallbacks = Fallbacks(plain);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char16_t c = plain[i].unicode();
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < plain.size() && plain[i + 1] == u'\n')
                ++i;
            // The line break ends the control word and carries no text itself, so no space is
            // needed after \par.
            out += "\\par\r\n";
            continue;
        }
        if (c == u'\t') {
            // The space ends the control word; without it a following "x" would make \tabx, a
            // different word.
            out += "\\tab ";
            continue;
        }
        if (c < 0x20)
            continue;
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        if (c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        const QByteArray fb = fallbacks.value(c, QByteArray("?"));
        if (fb.size() != uc) {
            uc = static_cast<int>(fb.size());
            out += "\\uc" + QByteArray::number(uc);
        }
        // RTF parameters are signed 16-bit.
        out += "\\u" + QByteArray::number(static_cast<int16_t>(c));
        if (fb == "?") {
            out += '?';
        } else {
            for (char b : fb) {
                // The cast matters where char is signed: a byte like 0xB0 would be negative and
                // index outside kHex.
                const auto u = static_cast<unsigned char>(b);
                out += "\\'";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            }
        }
    }
    // The reader removes one final paragraph mark, so this one must be written even when the text
    // ends with a break: "a" plus a line break gives two \par and reads back with its break.
    out += "\\par\r\n}\r\n";
    return out;
}

QString ReadRtf(const QByteArray& data)
{
    // Anything without the RTF opening is taken as plain code page 949 text.
    if (!data.startsWith("{\\rtf"))
        return Normalize(cp949::ToUnicode(data));
    return RtfReader(data).Run();
}

bool WriteSlotTextFile(const QString& path, const QString& text)
{
    const QByteArray rtf = WriteRtf(text);
    QSaveFile file(path);
    // Unbuffered, so that write() reports what the system really took.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(rtf) != rtf.size()) {
        file.cancelWriting();
        return false;
    }
    // The file at path is replaced only here, so an earlier failure leaves its old content in
    // place.
    return file.commit();
}

QString ReadSlotTextFile(const QString& path)
{
    // A FIFO or device under that name would block the reader.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    // A file that cannot be opened gives the same empty text as a missing or an empty one; callers
    // cannot tell them apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadRtf(file.readAll());
}
