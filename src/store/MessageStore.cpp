/*
 * Holds all message slots in one fixed-size byte image that is read from and written to disk as it
 * stands. MakeLayout derives each field's offset from the widths at compile time, and the typed
 * reads and writes reach their bytes through Entry, which refuses slots out of range. The string
 * versions convert to and from code page 949 on top of the raw text calls. Load notes the path of
 * a file it could not read, and the next Save to that path moves the file aside before writing.
 */
#include "store/MessageStore.h"

#include "store/Cp949.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <cstring>

namespace {

// A field's 153 entries lie next to each other; the entry of slot s starts at offset + s * width.
struct Layout {
    int offset;
    int width;
};

// Indexed by the value of Field, so the order here must match the enum. Changing a width or the
// order moves every later field in the file.
constexpr std::array<int, MessageStore::kFieldCount> kWidths = {
    1, 1, 1, 1,              // DispControl, DispType, CodeKind, FontSize
    20, 20, 20, 20, 20, 20,  // EntEffect .. Delay
    1, 1, 1, 1, 1, 1,        // StartXPos .. AssistEffect
    500, 500, 500,           // TextColor, TextBGColor, MessageText
};

// Each field starts where the one before it ends. The four one-byte fields take 4 * 153 = 612
// bytes, so EntEffect starts at 612; the six 20-byte fields take 18360 more, so StartXPos starts
// at 18972.
constexpr std::array<Layout, MessageStore::kFieldCount> MakeLayout()
{
    std::array<Layout, MessageStore::kFieldCount> out{};
    int offset = 0;
    for (int i = 0; i < MessageStore::kFieldCount; ++i) {
        out[static_cast<size_t>(i)] = {offset, kWidths[static_cast<size_t>(i)]};
        offset += kWidths[static_cast<size_t>(i)] * MessageStore::kSlots;
    }
    return out;
}

constexpr auto kLayout = MakeLayout();

constexpr const Layout& At(MessageStore::Field f)
{
    return kLayout[static_cast<size_t>(f)];
}

// The file format is fixed by existing ProtocolData.dat files.
static_assert(At(MessageStore::Field::EntEffect).offset == 612);
static_assert(At(MessageStore::Field::Delay).offset == 15912);
static_assert(At(MessageStore::Field::StartXPos).offset == 18972);
static_assert(At(MessageStore::Field::AssistEffect).offset == 19737);
static_assert(At(MessageStore::Field::TextColor).offset == 19890);
static_assert(At(MessageStore::Field::TextBGColor).offset == 96390);
static_assert(At(MessageStore::Field::MessageText).offset == 172890);
// The last field must end exactly at the end of the image: 172890 + 500 * 153 = 249390.
static_assert(At(MessageStore::Field::MessageText).offset + 500 * MessageStore::kSlots ==
              MessageStore::kImageSize);

const QString kStoreName = QStringLiteral("ProtocolData.dat");

}  // namespace

int MessageStore::Offset(Field f)
{
    return At(f).offset;
}

int MessageStore::Width(Field f)
{
    return At(f).width;
}

int MessageStore::SlotIndex(int block, int section)
{
    if (block < 0 || block >= kBlocks || section < 0 || section >= kSections)
        return -1;
    // Block 2, section 1 is slot 2 * 3 + 1 = 7; the last slot is 50 * 3 + 2 = 152.
    return block * kSections + section;
}

MessageStore::MessageStore() : m_image(kImageSize, '\0') {}

// Null for a slot out of range, which the callers test. data() detaches the image from copies
// taken through Image(), so those keep their old bytes.
char* MessageStore::Entry(Field f, int slot)
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    return m_image.data() + At(f).offset + slot * At(f).width;
}

const char* MessageStore::Entry(Field f, int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    return m_image.constData() + At(f).offset + slot * At(f).width;
}

uint8_t MessageStore::Byte(Field f, int slot) const
{
    const char* p = Entry(f, slot);
    return p ? static_cast<uint8_t>(*p) : 0;
}

void MessageStore::SetByte(Field f, int slot, uint8_t value)
{
    if (char* p = Entry(f, slot))
        *p = static_cast<char>(value);
}

QByteArray MessageStore::Text(Field f, int slot) const
{
    const char* p = Entry(f, slot);
    if (!p)
        return {};
    const int width = At(f).width;
    // A text that fills its field has no terminating zero, so the search stops at the width, which
    // is then the length.
    const void* zero = std::memchr(p, 0, static_cast<size_t>(width));
    const int len = zero ? static_cast<int>(static_cast<const char*>(zero) - p) : width;
    return QByteArray(p, len);
}

void MessageStore::SetText(Field f, int slot, const QByteArray& cp949)
{
    char* p = Entry(f, slot);
    if (!p)
        return;
    const int width = At(f).width;
    // Clearing the whole entry first keeps the tail of a longer old text from showing up behind a
    // shorter new one.
    std::memset(p, 0, static_cast<size_t>(width));
    // Never keep half of a two-byte character: it would turn the next
    // reader's last character into garbage.
    const QByteArray fit = cp949::CutAtCharBoundary(cp949, width);
    // With width 20, one ASCII character and ten two-byte ones make 21 bytes; 19 are copied and
    // the last byte of the entry stays zero.
    std::memcpy(p, fit.constData(), static_cast<size_t>(fit.size()));
}

QString MessageStore::TextString(Field f, int slot) const
{
    return cp949::ToUnicode(Text(f, slot));
}

void MessageStore::SetTextString(Field f, int slot, const QString& text)
{
    SetText(f, slot, cp949::FromUnicode(text));
}

QString MessageStore::StorePath(const QString& sysFolder)
{
    return QDir(sysFolder).filePath(kStoreName);
}

QString MessageStore::BackupPath(const QString& sysFolder)
{
    return StorePath(sysFolder) + QStringLiteral(".bak");
}

MessageStore::LoadResult MessageStore::Load(const QString& sysFolder)
{
    m_sysFolder = sysFolder;
    // Forgets an unreadable file of an earlier Load, so that its path cannot affect a Save that
    // follows this one.
    m_keepOnSave.clear();
    m_image.fill('\0');

    const QString path = StorePath(sysFolder);
    const QFileInfo info(path);
    LoadResult result;

    auto unreadable = [&](const QString& reason) {
        m_keepOnSave = path;
        result.status = LoadStatus::Unreadable;
        // The two-argument arg fills all markers in one pass, so a percent sign and digit inside
        // the reason are left alone.
        result.message = QStringLiteral("%1 could not be read (%2); the messages start empty "
                                        "and the file will be kept as %1.bak when they are saved")
                             .arg(kStoreName, reason);
        return result;
    };

    // exists() follows links and is false for a dangling one. The second test keeps such a link
    // from passing as a missing file; it ends up as unreadable below.
    if (!info.exists() && !info.isSymLink()) {
        FillDefaults();
        result.status = LoadStatus::Defaults;
        return result;
    }
    // Opening a FIFO or a device would block or read endlessly.
    if (!info.isFile())
        return unreadable(info.isDir() ? QStringLiteral("it is a folder")
                                       : QStringLiteral("it is not a regular file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    char* dst = m_image.data();
    // A read may return less than asked for, so it repeats until the image is full or the file
    // ends. Bytes beyond kImageSize are not read.
    while (result.bytesRead < kImageSize) {
        const qint64 n = file.read(dst + result.bytesRead, kImageSize - result.bytesRead);
        if (n < 0)
            return unreadable(file.errorString());
        if (n == 0)
            break;
        result.bytesRead += n;
    }
    return result;
}

bool MessageStore::Save(const QString& sysFolder)
{
    m_sysFolder = sysFolder;
    const QString path = StorePath(sysFolder);

    // The move is needed only when saving over the very path that failed to load. A save to
    // another folder leaves m_keepOnSave set for later.
    if (!m_keepOnSave.isEmpty() && m_keepOnSave == path) {
        const QFileInfo info(path);
        // The file may have gone since Load, and then there is nothing to keep.
        if (info.exists() || info.isSymLink()) {
            const QString bak = BackupPath(sysFolder);
            // An older backup file gives way; a folder of that name is
            // left alone, and then the rename fails and nothing is written.
            const QFileInfo bakInfo(bak);
            if (bakInfo.isSymLink() || bakInfo.isFile())
                QFile::remove(bak);
            if (!QDir().rename(path, bak))
                return false;
        }
        // Cleared only once the old file is out of the way, so a failed rename is tried again by
        // the next Save. If the write below fails, a repeated Save does not touch the backup
        // again.
        m_keepOnSave.clear();
    }

    QSaveFile file(path);
    // Unbuffered, so that write() reports what the system really took.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(m_image) != m_image.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Sets every field of every slot, so nothing of the earlier content remains. The two shared texts
// are encoded once rather than for each of the 153 slots.
void MessageStore::FillDefaults()
{
    const QByteArray noEffect = cp949::FromUnicode(QStringLiteral("효과없음"));
    const QByteArray noDirection = cp949::FromUnicode(QStringLiteral("방향 없음"));
    for (int block = 0; block < kBlocks; ++block) {
        for (int section = 0; section < kSections; ++section) {
            const int slot = SlotIndex(block, section);
            SetByte(Field::DispControl, slot, 1);
            SetByte(Field::DispType, slot, 0);
            SetByte(Field::CodeKind, slot, 0);
            SetByte(Field::FontSize, slot, 1);
            SetText(Field::EntEffect, slot, noEffect);
            SetText(Field::EntDirect, slot, noDirection);
            SetText(Field::LasEffect, slot, noEffect);
            SetText(Field::LasDirect, slot, noDirection);
            SetText(Field::Speed, slot, "20");
            SetText(Field::Delay, slot, "2");
            for (Field f : {Field::StartXPos, Field::StartYPos, Field::EndXPos, Field::EndYPos,
                            Field::BGImage, Field::AssistEffect})
                SetByte(f, slot, 0);
            SetText(Field::TextColor, slot, "1");
            SetText(Field::TextBGColor, slot, "0");
            // Block 0, section 0 gives 긴급문구01; block 3, section 1 gives 일반문구03-02. Sections are
            // shown counting from 1, while blocks keep their own number.
            const QString text =
                block == 0 ? QStringLiteral("긴급문구0%1").arg(section + 1)
                           : QStringLiteral("일반문구%1-%2")
                                 .arg(block, 2, 10, QLatin1Char('0'))
                                 .arg(section + 1, 2, 10, QLatin1Char('0'));
            SetTextString(Field::MessageText, slot, text);
        }
    }
}

QString MessageStore::EmergencyTextFile(int section) const
{
    return QDir(m_sysFolder).filePath(QStringLiteral("EnvData%1.dat").arg(section));
}

QString MessageStore::NormalTextFile(int block, int section) const
{
    // Numbers are not padded: block 12, section 1 gives MessageData121.dat. Names stay distinct
    // because a valid section is a single digit, always the last one.
    return QDir(m_sysFolder).filePath(QStringLiteral("MessageData%1%2.dat").arg(block).arg(section));
}

QString MessageStore::SlotTextFile(int block, int section) const
{
    return block == 0 ? EmergencyTextFile(section) : NormalTextFile(block, section);
}
