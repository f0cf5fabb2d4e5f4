/*
 * Checks the RTF writer and reader against each other and each against fixed data. WriteRtf turns
 * plain text into RTF with Unicode escapes and code page 949 fallbacks; ReadRtf takes RTF back to
 * plain text and decodes input without an RTF header as code page 949 text. The last test runs
 * both through slot text files on disk.
 */
#include "store/RtfText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives a UTF-8 std::string, which gtest prints readably on a mismatch and SCOPED_TRACE accepts.
std::string Show(const QString& s)
{
    return s.toUtf8().toStdString();
}

TEST(Rtf, WriteThenReadGivesTheSameText)
{
    // Line breaks here are all CR LF, the form the reader returns. The writer ends the last line
    // with \par and the reader drops one final \par, so text that ends in a line break keeps it
    // and an empty string stays empty.
    const QString texts[] = {
        QString(),
        QStringLiteral("ORVE"),
        QStringLiteral("안녕하세요 전광판"),
        QStringLiteral("첫 줄\r\n둘째 줄\r\n"),
        QStringLiteral("\r\n\r\n"),
        QStringLiteral("{중괄호} \\역슬래시\\ {{}}"),
        QStringLiteral("탭\t뒤"),
        QStringLiteral("밖 \u0E01 € é ü 😀 끝"),
        QStringLiteral("  앞뒤 공백  "),
        QStringLiteral("?가?"),
    };
    for (const QString& t : texts) {
        SCOPED_TRACE(Show(t));
        EXPECT_EQ(Show(ReadRtf(WriteRtf(t))), Show(t));
    }
}

TEST(Rtf, WriterEmitsUnicodeWithCodePageFallback)
{
    const QByteArray rtf = WriteRtf(QStringLiteral("가A\u0E01{\\}\r\nb"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0"));
    EXPECT_TRUE(rtf.contains("\\fcharset129 "));
    // Korean: two fallback bytes; outside code page 949: one '?'.
    EXPECT_TRUE(rtf.contains("\\uc2\\u-21504\\'b0\\'a1A\\uc1\\u3585?\\{\\\\\\}\\par"));
    EXPECT_TRUE(rtf.endsWith("b\\par\r\n}\r\n"));
    // Characters beyond the basic plane as a surrogate pair.
    EXPECT_TRUE(WriteRtf(QStringLiteral("😀")).contains("\\u-10179?\\u-8704?"));
}

TEST(Rtf, LineBreaksAndControlCharactersAreNormalised)
{
    struct Case {
        QString in;
        QString out;
    };
    // A lone LF and a lone CR both become CR LF, and the two control characters vanish. The last
    // input literal is split because \x1bb would be read as one hex escape.
    const Case cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\rb\n"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("a\x01\x1b" "b"), QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.in));
        EXPECT_EQ(Show(ReadRtf(WriteRtf(c.in))), Show(c.out));
    }
}

TEST(Rtf, WordProcessorFilesGiveTheirPlainText)
{
    struct Case {
        const char* file;
        QString text;
    };
    const Case cases[] = {
        // Code page 949 bytes only, font table in Korean, escaped braces.
        {"editor_cp949.rtf",
         QStringLiteral("안녕하세요 ORVE 전광판\r\n두 번째 줄: {중괄호} \\ 역슬래시\r\n\t들여쓰기")},
        // \uc2 pairs, a document code page of 1252 with Korean fonts, a
        // hyperlink field, a surrogate pair, and many ignorable groups.
        {"word_uc2.rtf",
         QStringLiteral("긴급 공지: 정전 예정\r\n점검 시간 10:00\u201312:00 (Café, €5)\r\n"
                        "안내문 \u2018확인\u2019😀")},
        // \uN with '?' and \'3f fallbacks, \line, \tab, an empty last paragraph.
        {"writer_unicode.rtf",
         QStringLiteral("ORVE 전광판 \u2014 1층\r\n에너지\r\n절약\t50%\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray data = ReadAll(QStringLiteral(ORVE_TEST_DATA "/rtf/") + c.file);
        // ReadAll gives an empty array for a file it cannot open, so a missing sample stops here
        // and not as a confusing text mismatch.
        ASSERT_FALSE(data.isEmpty());
        EXPECT_EQ(Show(ReadRtf(data)), Show(c.text));
    }
}

TEST(Rtf, ReaderDetails)
{
    struct Case {
        const char* name;
        QByteArray in;
        QString out;
    };
    const Case cases[] = {
        {"uc is scoped per group", "{\\rtf1\\uc1{\\uc2\\u44032\\'b0\\'a1}\\u44032\\'3fX}",
         QStringLiteral("가가X")},
        {"uc0 skips nothing", "{\\rtf1\\uc0\\u44032 X}", QStringLiteral("가X")},
        {"skip ends at a group end", "{\\rtf1\\uc2{\\u44032}B}", QStringLiteral("가B")},
        {"fallback control word counts as one", "{\\rtf1\\u8364\\'80\\u8364\\tab X}",
         QStringLiteral("€€X")},
        {"document code page 1252", "{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 \\'80}",
         QStringLiteral("Café €")},
        {"font charset beats the document code page",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset129 B;}}"
         "\\f1\\'c7\\'d1\\f0\\'e9}",
         QStringLiteral("한é")},
        {"unknown starred destination", "{\\rtf1 a{\\*\\unknownthing b{c}}d}", QStringLiteral("ad")},
        {"binary data is skipped", "{\\rtf1 a{\\*\\pict\\bin3 }}}}b}", QStringLiteral("ab")},
        {"par, line and source line breaks", "{\\rtf1 a\\line b\r\n\\par c\\\nd}",
         QStringLiteral("a\r\nb\r\nc\r\nd")},
        {"no final par", "{\\rtf1 abc}", QStringLiteral("abc")},
        {"only the final par is dropped", "{\\rtf1 abc\\par\\par}", QStringLiteral("abc\r\n")},
        {"symbols", "{\\rtf1 a\\~b\\-c\\_d\\emdash}", QStringLiteral("a\u00A0bc\u2011d\u2014")},
        {"unterminated document", "{\\rtf1 {abc\\'b", QStringLiteral("abc")},
        {"text after the document", "{\\rtf1 abc}def", QStringLiteral("abc")},
        {"not RTF: code page 949 text", QByteArray::fromHex("c7d1b1db0a616263"),
         QStringLiteral("한글\r\nabc")},
        {"not RTF: lower-case header is plain", "{\\RTF1 x}", QStringLiteral("{\\RTF1 x}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(ReadRtf(c.in)), Show(c.out));
    }
}

TEST(Rtf, SlotTextFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MessageData102.dat"));
    const QString text = QStringLiteral("일반문구10-03\r\n둘째 줄");
    ASSERT_TRUE(WriteSlotTextFile(path, text));
    EXPECT_TRUE(ReadAll(path).startsWith("{\\rtf1"));
    EXPECT_EQ(Show(ReadSlotTextFile(path)), Show(text));

    EXPECT_TRUE(ReadSlotTextFile(dir.filePath(QStringLiteral("missing.dat"))).isEmpty());
    EXPECT_FALSE(WriteSlotTextFile(dir.filePath(QStringLiteral("no/folder/EnvData0.dat")), text));

    // A FIFO must not block the reader.
    const QString fifo = dir.filePath(QStringLiteral("EnvData1.dat"));
    // No process opens the write end, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(ReadSlotTextFile(fifo).isEmpty());
}

}  // namespace
