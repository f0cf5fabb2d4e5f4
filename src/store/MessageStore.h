#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Every display message the tool can send: 51 blocks (block 0 emergency,
// block b the normal page b - 1) of 3 sections. The in-memory image is laid
// out by field, not by slot, and is byte for byte the file ProtocolData.dat.
class MessageStore {
public:
    static constexpr int kBlocks = 51;
    static constexpr int kSections = 3;
    static constexpr int kSlots = kBlocks * kSections;
    static constexpr int kImageSize = 249390;

    enum class Field : int {
        DispControl,
        DispType,
        CodeKind,
        FontSize,
        EntEffect,
        EntDirect,
        LasEffect,
        LasDirect,
        Speed,
        Delay,
        StartXPos,
        StartYPos,
        EndXPos,
        EndYPos,
        BGImage,
        AssistEffect,
        TextColor,
        TextBGColor,
        MessageText,
    };
    static constexpr int kFieldCount = 19;

    // Start of the field's 153 entries in the image, and the size of one.
    static int Offset(Field f);
    static int Width(Field f);

    // block 0..50, section 0..2; -1 for anything else.
    static int SlotIndex(int block, int section);

    enum class LoadStatus {
        Read,        // the file was read (a short file leaves zeros behind)
        Defaults,    // no file: every slot holds its default
        Unreadable,  // the file is there but could not be read: the store is zero
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::Read;
        qint64 bytesRead = 0;
        // For Unreadable only: a line for the log, empty otherwise.
        QString message;
    };

    MessageStore();

    // Out-of-range slots read as 0 / empty and ignore writes.
    uint8_t Byte(Field f, int slot) const;
    void SetByte(Field f, int slot, uint8_t value);

    // Raw code page 949 bytes, up to the first zero or the field's width.
    QByteArray Text(Field f, int slot) const;
    // Zero-fills the field, then copies the text. A text longer than the
    // field is cut at the last whole character that fits.
    void SetText(Field f, int slot, const QByteArray& cp949);
    QString TextString(Field f, int slot) const;
    void SetTextString(Field f, int slot, const QString& text);

    const QByteArray& Image() const { return m_image; }

    // The folder of ProtocolData.dat and the slot text files. Load and Save
    // set it; the text file paths are built from it.
    void SetSysFolder(const QString& sysFolder) { m_sysFolder = sysFolder; }
    const QString& SysFolder() const { return m_sysFolder; }
    static QString StorePath(const QString& sysFolder);
    static QString BackupPath(const QString& sysFolder);

    LoadResult Load(const QString& sysFolder);
    // Replaces ProtocolData.dat atomically. When the last Load found the file
    // unreadable, that file is first kept as ProtocolData.dat.bak (an older
    // .bak file is replaced); if it cannot be kept, nothing is written.
    bool Save(const QString& sysFolder);
    void FillDefaults();

    QString EmergencyTextFile(int section) const;
    QString NormalTextFile(int block, int section) const;
    // EmergencyTextFile for block 0, NormalTextFile otherwise.
    QString SlotTextFile(int block, int section) const;

private:
    char* Entry(Field f, int slot);
    const char* Entry(Field f, int slot) const;

    QByteArray m_image;
    QString m_sysFolder;
    // Path of an unreadable store file that the next save must not destroy.
    QString m_keepOnSave;
};
