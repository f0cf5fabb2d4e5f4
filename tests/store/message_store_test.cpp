/*
 * Checks the fixed-size binary message store: load, save, default contents, bounded text fields,
 * slot numbers and file names. The load tests put a store file in a temporary folder, or leave it
 * out, call Load and compare Image() byte by byte, so the layout on disk is pinned as well as the
 * accessors. The last test follows the state that a failed Load leaves for the next Save, which
 * first moves the unreadable entry to the backup path.
 */
#include "store/MessageStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using F = MessageStore::Field;

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_* needs a void function; a failure ends this helper but not the calling test. The data is
// flushed when f closes on return, so callers can read the path at once.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(gen.bounded(256));
    return out;
}

// Also true for an empty array, which the checks on a completely filled field or image rely on.
bool AllZero(const QByteArray& bytes)
{
    return bytes.count('\0') == bytes.size();
}

// Random bytes are not meaningful records, so a Load or Save that decoded, cleaned or re-encoded a
// field would show as a difference.
TEST(MessageStore, SaveAndLoadKeepEveryByte)
{
    QTemporaryDir a, b;
    const QByteArray original = RandomBytes(MessageStore::kImageSize, 7);
    WriteAll(MessageStore::StorePath(a.path()), original);

    MessageStore store;
    EXPECT_EQ(store.Load(a.path()).status, MessageStore::LoadStatus::Read);
    ASSERT_EQ(store.Image(), original);
    ASSERT_TRUE(store.Save(b.path()));
    EXPECT_EQ(ReadAll(MessageStore::StorePath(b.path())), original);

    MessageStore again;
    const auto r = again.Load(b.path());
    EXPECT_EQ(r.status, MessageStore::LoadStatus::Read);
    EXPECT_EQ(r.bytesRead, MessageStore::kImageSize);
    EXPECT_EQ(again.Image(), original);
}

TEST(MessageStore, MissingFileGivesDefaultsInCp949)
{
    QTemporaryDir dir;
    MessageStore store;
    const auto r = store.Load(dir.path());
    EXPECT_EQ(r.status, MessageStore::LoadStatus::Defaults);
    EXPECT_TRUE(r.message.isEmpty());

    // Raw bytes at the places existing store files have them.
    const QByteArray& img = store.Image();
    // Slot 0 of MessageText starts at 172890. Four Korean characters take 8 bytes and the digits
    // 2, so the two bytes after them show the zero fill.
    EXPECT_EQ(img.mid(172890, 12), QByteArray::fromHex("b1e4b1deb9aeb1b83031") + QByteArray(2, '\0'));
    // Slot 152 lies 152 * 500 = 76000 bytes further on, which pins the 500-byte width as well.
    EXPECT_EQ(img.mid(172890 + 152 * 500, 13), QByteArray::fromHex("c0cfb9ddb9aeb1b835302d3033"));
    EXPECT_EQ(img.mid(612, 8), QByteArray::fromHex("c8bfb0fabef8c0bd"));
    EXPECT_EQ(img.mid(3672, 9), QByteArray::fromHex("b9e6c7e220bef8c0bd"));

    EXPECT_EQ(store.TextString(F::MessageText, 0), QStringLiteral("긴급문구01"));
    EXPECT_EQ(store.TextString(F::MessageText, 2), QStringLiteral("긴급문구03"));
    // Slots 0 to 2 hold the emergency texts, so normal texts start at slot 3. Slot 32 is 29 places
    // further: 29 / 3 = 9 remainder 2, which the one-based text shows as 10-03.
    EXPECT_EQ(store.TextString(F::MessageText, 3), QStringLiteral("일반문구01-01"));
    EXPECT_EQ(store.TextString(F::MessageText, 32), QStringLiteral("일반문구10-03"));
    EXPECT_EQ(store.TextString(F::MessageText, 152), QStringLiteral("일반문구50-03"));

    for (int slot = 0; slot < MessageStore::kSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(store.Byte(F::DispControl, slot), 1);
        EXPECT_EQ(store.Byte(F::FontSize, slot), 1);
        for (F f : {F::DispType, F::CodeKind, F::StartXPos, F::StartYPos, F::EndXPos, F::EndYPos,
                    F::BGImage, F::AssistEffect})
            EXPECT_EQ(store.Byte(f, slot), 0);
        EXPECT_EQ(store.Text(F::Speed, slot), "20");
        EXPECT_EQ(store.Text(F::Delay, slot), "2");
        EXPECT_EQ(store.Text(F::TextColor, slot), "1");
        EXPECT_EQ(store.Text(F::TextBGColor, slot), "0");
        EXPECT_EQ(store.TextString(F::LasEffect, slot), QStringLiteral("효과없음"));
        EXPECT_EQ(store.TextString(F::LasDirect, slot), QStringLiteral("방향 없음"));
    }
}

// Load copies min(file size, image size) bytes to the front of the image. An empty file still
// counts as Read, 1000 bytes leave the rest zero, and 5000 surplus bytes are dropped; none of the
// three brings in defaults.
TEST(MessageStore, ShortEmptyAndLongFilesFillFromTheStart)
{
    const qsizetype sizes[] = {0, 1000, MessageStore::kImageSize + 5000};
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QByteArray file = RandomBytes(size, 11);
        WriteAll(MessageStore::StorePath(dir.path()), file);

        MessageStore store;
        store.FillDefaults();  // nothing of it may survive a load
        const auto r = store.Load(dir.path());
        EXPECT_EQ(r.status, MessageStore::LoadStatus::Read);
        const qsizetype used = std::min<qsizetype>(size, MessageStore::kImageSize);
        EXPECT_EQ(r.bytesRead, used);
        ASSERT_EQ(store.Image().size(), MessageStore::kImageSize);
        EXPECT_EQ(store.Image().left(used), file.left(used));
        EXPECT_TRUE(AllZero(store.Image().mid(used)));
    }
}

TEST(MessageStore, TextFieldsZeroFillAndCutWholeCharacters)
{
    MessageStore store;
    const QByteArray twenty = "ABCDEFGHIJKLMNOPQRST";
    // Slots 4 and 6 are filled to the last byte first, so a write to slot 5 that ran over either
    // edge would change them.
    store.SetText(F::Speed, 4, twenty);
    store.SetText(F::Speed, 6, twenty);

    store.SetText(F::Speed, 5, twenty);
    EXPECT_EQ(store.Text(F::Speed, 5), twenty);
    store.SetText(F::Speed, 5, "abc");
    EXPECT_EQ(store.Text(F::Speed, 5), "abc");
    EXPECT_EQ(store.Image().mid(MessageStore::Offset(F::Speed) + 5 * 20, 20),
              QByteArray("abc") + QByteArray(17, '\0'));

    const QByteArray ga = QByteArray::fromHex("b0a1");  // one two-byte character
    struct Case {
        F field;
        QByteArray in;
        QByteArray stored;
    };
    // In a 20-byte field 18 + 2 fits exactly, with no terminator, while 19 + 2 would split the
    // character, so only 19 bytes are kept. In a 500-byte field 499 leaves one byte, too few for a
    // character, and 498 leaves room for one of the two.
    const Case cases[] = {
        {F::Speed, QByteArray(18, 'x') + ga, QByteArray(18, 'x') + ga},
        {F::Speed, QByteArray(19, 'x') + ga, QByteArray(19, 'x')},
        {F::Speed, twenty + "UVW", twenty},
        {F::MessageText, QByteArray(499, 'y') + ga + ga, QByteArray(499, 'y')},
        {F::MessageText, QByteArray(498, 'y') + ga + ga, QByteArray(498, 'y') + ga},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        store.SetText(c.field, 5, c.in);
        EXPECT_EQ(store.Text(c.field, 5), c.stored);
        const QByteArray raw =
            store.Image().mid(MessageStore::Offset(c.field) + 5 * MessageStore::Width(c.field),
                              MessageStore::Width(c.field));
        EXPECT_TRUE(AllZero(raw.mid(c.stored.size())));
    }
    // Neighbours untouched by the long writes.
    EXPECT_EQ(store.Text(F::Speed, 4), twenty);
    EXPECT_EQ(store.Text(F::Speed, 6), twenty);
    EXPECT_EQ(store.Byte(F::TextColor, 0), 0);

    // Out-of-range slots are ignored, never written past the image.
    store.SetText(F::MessageText, MessageStore::kSlots, "zz");
    store.SetByte(F::DispControl, -1, 9);
    EXPECT_EQ(store.Text(F::MessageText, MessageStore::kSlots), QByteArray());
    EXPECT_EQ(store.Image().size(), MessageStore::kImageSize);
}

// Page 0 is the emergency page and pages 1 to 50 are normal, with blocks 0 to 2 each, so the index
// is page * 3 + block: 10 * 3 + 2 = 32. Page 51 and block 3 are just outside and give -1.
TEST(MessageStore, SlotIndexAndTextFileNames)
{
    EXPECT_EQ(MessageStore::SlotIndex(0, 0), 0);
    EXPECT_EQ(MessageStore::SlotIndex(9 + 1, 2), 32);  // normal page index 9
    EXPECT_EQ(MessageStore::SlotIndex(50, 2), 152);
    EXPECT_EQ(MessageStore::SlotIndex(51, 0), -1);
    EXPECT_EQ(MessageStore::SlotIndex(0, 3), -1);

    MessageStore store;
    store.SetSysFolder(QStringLiteral("/tmp/app/Sys"));
    // Page and block are joined without a separator. The block is a single digit, so the last
    // digit is the block: 102 is page 10, block 2.
    EXPECT_EQ(store.NormalTextFile(10, 2), QStringLiteral("/tmp/app/Sys/MessageData102.dat"));
    EXPECT_EQ(store.NormalTextFile(1, 0), QStringLiteral("/tmp/app/Sys/MessageData10.dat"));
    EXPECT_EQ(store.NormalTextFile(50, 2), QStringLiteral("/tmp/app/Sys/MessageData502.dat"));
    EXPECT_EQ(store.EmergencyTextFile(1), QStringLiteral("/tmp/app/Sys/EnvData1.dat"));
    EXPECT_EQ(store.SlotTextFile(0, 2), QStringLiteral("/tmp/app/Sys/EnvData2.dat"));
    EXPECT_EQ(store.SlotTextFile(10, 2), store.NormalTextFile(10, 2));
}

TEST(MessageStore, SaveIntoMissingFolderFails)
{
    QTemporaryDir dir;
    MessageStore store;
    EXPECT_FALSE(store.Save(dir.filePath(QStringLiteral("no/such/folder"))));
}

// A store file that is there but cannot be read must not be replaced by the
// zero-filled store on the next save.
TEST(MessageStore, UnreadableFileIsKeptAsBackupOnSave)
{
    // Three ways a path can exist and still not be readable as a store file: a directory, a named
    // pipe without a writer, and a file with no permission bits.
    enum Kind { Folder, Fifo, NoPermission };
    for (Kind kind : {Folder, Fifo, NoPermission}) {
        SCOPED_TRACE(kind);
        if (kind == NoPermission && geteuid() == 0)
            continue;  // root reads the file anyway
        QTemporaryDir dir;
        const QString path = MessageStore::StorePath(dir.path());
        const QString bak = MessageStore::BackupPath(dir.path());
        // A backup is there already, so Save has to replace it rather than give up or keep the old
        // one.
        WriteAll(bak, "older backup");
        switch (kind) {
        case Folder:
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ProtocolData.dat")));
            WriteAll(path + QStringLiteral("/inside"), "kept");
            break;
        case Fifo:
            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case NoPermission:
            WriteAll(path, "user messages");
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
            break;
        }

        MessageStore store;
        const auto r = store.Load(dir.path());
        EXPECT_EQ(r.status, MessageStore::LoadStatus::Unreadable);
        EXPECT_TRUE(r.message.contains(QStringLiteral("ProtocolData.dat.bak"))) << r.message.toStdString();
        EXPECT_TRUE(AllZero(store.Image()));  // no defaults over a lost file

        store.SetByte(F::DispControl, 0, 1);
        ASSERT_TRUE(store.Save(dir.path()));
        const QFileInfo kept(bak);
        switch (kind) {
        case Folder:
            EXPECT_TRUE(kept.isDir());
            EXPECT_EQ(ReadAll(bak + QStringLiteral("/inside")), "kept");
            break;
        case Fifo:
            EXPECT_TRUE(kept.exists() && !kept.isFile() && !kept.isDir());
            break;
        case NoPermission:
            // The moved file still has mode 0, so the permission bits must be restored before its
            // content can be read.
            chmod(QFile::encodeName(bak).constData(), 0600);
            EXPECT_EQ(ReadAll(bak), "user messages");
            break;
        }
        EXPECT_EQ(ReadAll(path), store.Image());

        // Only the first save after the failed load moves the file away.
        ASSERT_TRUE(store.Save(dir.path()));
        // A second move would put the store file written by the first save at the backup path: the
        // user's text would be gone, or a regular file would stand where the folder or pipe is
        // expected.
        if (kind == NoPermission)
            EXPECT_EQ(ReadAll(bak), "user messages");
        else
            EXPECT_FALSE(QFileInfo(bak).isFile());
        MessageStore reloaded;
        EXPECT_EQ(reloaded.Load(dir.path()).status, MessageStore::LoadStatus::Read);
        EXPECT_EQ(reloaded.Byte(F::DispControl, 0), 1);
    }
}

}  // namespace
