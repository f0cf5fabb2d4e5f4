/*
 * Checks the plain conversions behind the board commands, with no window, link or board involved.
 * A position in the signal list becomes a two-byte pair, a date and time becomes a seven-byte
 * record, a reply becomes display text, and typed text becomes a page count. Results depend on the
 * arguments alone, so the tests can run in any order.
 */
#include "commands/BoardCommands.h"
#include "i18n/LanguageTable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

TEST(SignalPair, EveryItemMapsToItsValue)
{
    const QStringList& items = boardcmd::SignalItems();
    // Stops here on a wrong size, since the positions used below run up to 30.
    ASSERT_EQ(items.size(), 31);
    EXPECT_EQ(Hex(boardcmd::SignalPair(0)), "00 F1");   // None
    EXPECT_EQ(Hex(boardcmd::SignalPair(1)), "00 F0");   // On
    EXPECT_EQ(Hex(boardcmd::SignalPair(2)), "00 00");   // Off
    EXPECT_EQ(Hex(boardcmd::SignalPair(-1)), "01 00");  // typed text
    // A numbered item sends its own number: the table and the texts agree.
    for (int p = 3; p < items.size(); ++p) {
        const QByteArray pair = boardcmd::SignalPair(p);
        // The cast matters from 128 up: the item 230 is the byte E6, which a signed char would
        // read as -26.
        EXPECT_EQ(static_cast<uint8_t>(pair[0]), items[p].toInt()) << "position " << p;
        EXPECT_EQ(pair[1], 0);
    }
    EXPECT_EQ(Hex(boardcmd::SignalPair(0) + boardcmd::SignalPair(30)), "00 F1 E6 00");
}

// The bytes are year, month, day, weekday, hour, minute and second, two decimal digits in each, so
// 59 is sent as hex 59. The weekday runs from 1 for Monday to 7 for Sunday, and the year keeps its
// last two digits, so 2000 becomes 00.
TEST(BoardTime, RecordIsPackedDecimalFromOneReading)
{
    struct Case {
        QDateTime at;
        const char* hex;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 20), QTime(14, 5, 9)), "26 12 20 07 14 05 09"},   // Sunday
        {QDateTime(QDate(2026, 12, 21), QTime(0, 0, 0)), "26 12 21 01 00 00 00"},    // Monday
        {QDateTime(QDate(2026, 12, 26), QTime(23, 59, 59)), "26 12 26 06 23 59 59"}, // Saturday
        {QDateTime(QDate(2000, 1, 1), QTime(9, 8, 7)), "00 01 01 06 09 08 07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(boardcmd::BoardTimeRecord(c.at)), QString::fromLatin1(c.hex));
}

TEST(BoardTime, DisplayTextInBothLanguages)
{
    // The folder stays empty, so both tables answer with their built-in texts.
    QTemporaryDir dir;
    LanguageTable english;
    english.Load(dir.path(), QStringLiteral("english"));
    LanguageTable korean;
    korean.Load(dir.path(), QStringLiteral("korea"));

    const QByteArray reply = QByteArray::fromHex("26122007140509");
    EXPECT_EQ(boardcmd::FormatBoardTime(reply, english), QStringLiteral("26-12-20 (Sun) 14:05:09"));
    EXPECT_EQ(boardcmd::FormatBoardTime(reply, korean), QStringLiteral("26-12-20 (일) 14:05:09"));

    // Each half byte is added to the character '0'. In 1A the second half is 10, which gives ':',
    // the character after '9'; hence "1:" for the minutes.
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"26122000140509", "26-12-20 (Sun) 14:05:09"},  // day 0 reads as Sunday
        {"26122009140509", "26-12-20 (Mon) 14:05:09"},  // 8 and above: Monday
        {"26122003141A09", "26-12-20 (Wed) 14:1::09"},  // digits are not checked
        {"2612", "26-12-00 (Sun) 00:00:00"},            // short reply reads zeros
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardcmd::FormatBoardTime(QByteArray::fromHex(c.hex), english), QString::fromUtf8(c.text));
}

TEST(PageCount, TypedTextMustBeOneToFifty)
{
    EXPECT_EQ(BoardCommands::ParsePageCount(QStringLiteral("20")), 20);
    EXPECT_EQ(BoardCommands::ParsePageCount(QStringLiteral(" 50 ")), 50);
    for (const char* bad : {"0", "51", "-3", "abc", "", "12x", "2.5"})
        EXPECT_FALSE(BoardCommands::ParsePageCount(QString::fromLatin1(bad))) << bad;
}

}  // namespace
