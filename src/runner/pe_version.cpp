#include "runner/pe_version.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

// Layouts from Microsoft's PE/COFF format documentation and the VS_VERSIONINFO /
// VS_FIXEDFILEINFO documentation. All fields are little-endian.
namespace
{

constexpr quint32 PeSignature = 0x00004550; // "PE\0\0"
constexpr quint16 Pe32Magic = 0x10B;
constexpr quint16 Pe32PlusMagic = 0x20B;
constexpr quint32 ResourceDirectoryIndex = 2;
constexpr quint32 RtVersion = 16;
constexpr quint32 FixedFileInfoSignature = 0xFEEF04BD;
constexpr quint32 FixedFileInfoSize = 52;
constexpr quint32 SubdirectoryFlag = 0x80000000;
constexpr quint32 NamedEntryFlag = 0x80000000;

// A bounds-checked view of the file's bytes: every read says whether it fitted. The
// bytes are either in memory or read from the open file through a window, so that a
// large executable is not read whole, and a file that shrinks while it is read gives a
// short read (a refusal), not a fault as a mapping would.
class TBytes
{
  public:
    TBytes(const uchar *Data, quint64 Size) : FData(Data), FSize(Size) {}
    TBytes(QFile &File, quint64 Size) : FFile(&File), FSize(Size) {}

    quint64 Size() const { return FSize; }
    bool Fits(quint64 Offset, quint64 Length) const
    {
        return Offset <= FSize && Length <= FSize - Offset;
    }
    bool U16(quint64 Offset, quint16 &Out) const
    {
        uchar B[2];
        if (!Read(Offset, B, 2))
            return false;
        Out = quint16(B[0] | B[1] << 8);
        return true;
    }
    bool U32(quint64 Offset, quint32 &Out) const
    {
        uchar B[4];
        if (!Read(Offset, B, 4))
            return false;
        Out = quint32(B[0]) | quint32(B[1]) << 8 | quint32(B[2]) << 16 | quint32(B[3]) << 24;
        return true;
    }

  private:
    static constexpr qint64 WindowSize = 64 * 1024;

    bool Read(quint64 Offset, uchar *Out, int Length) const
    {
        if (!Fits(Offset, quint64(Length)))
            return false;
        if (FData) {
            std::memcpy(Out, FData + Offset, size_t(Length));
            return true;
        }
        if (Offset < FWindowStart || Offset + Length > FWindowStart + quint64(FWindow.size())) {
            FWindow.clear();
            FWindowStart = Offset;
            if (!FFile->seek(qint64(Offset)))
                return false;
            FWindow = FFile->read(WindowSize);
            if (FWindow.size() < Length)
                return false;
        }
        std::memcpy(Out, FWindow.constData() + (Offset - FWindowStart), size_t(Length));
        return true;
    }

    const uchar *FData = nullptr;
    QFile *FFile = nullptr;
    quint64 FSize;
    mutable QByteArray FWindow;
    mutable quint64 FWindowStart = 0;
};

struct TSection {
    quint32 VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// The file's sections and where a relative virtual address lies in the file.
class TImage
{
  public:
    explicit TImage(const TBytes &Bytes) : FBytes(Bytes) {}

    // Reads the headers up to the resource directory's address and size.
    bool Open(quint32 &ResourceRva, quint32 &ResourceSize)
    {
        quint16 Mz = 0;
        quint32 PeOffset = 0, Signature = 0;
        if (!FBytes.U16(0, Mz) || Mz != 0x5A4D || !FBytes.U32(0x3C, PeOffset))
            return false;
        if (!FBytes.U32(PeOffset, Signature) || Signature != PeSignature)
            return false;
        const quint64 Coff = quint64(PeOffset) + 4;
        quint16 SectionCount = 0, OptionalSize = 0, Magic = 0;
        if (!FBytes.U16(Coff + 2, SectionCount) || !FBytes.U16(Coff + 16, OptionalSize))
            return false;
        const quint64 Optional = Coff + 20;
        if (!FBytes.U16(Optional, Magic))
            return false;
        quint64 CountField = 0;
        if (Magic == Pe32Magic)
            CountField = 92;
        else if (Magic == Pe32PlusMagic)
            CountField = 108;
        else
            return false;
        quint32 DirectoryCount = 0;
        if (!FBytes.U32(Optional + CountField, DirectoryCount) ||
            DirectoryCount <= ResourceDirectoryIndex)
            return false;
        const quint64 Entry = Optional + CountField + 4 + 8 * ResourceDirectoryIndex;
        if (Entry + 8 > Optional + OptionalSize)
            return false;
        if (!FBytes.U32(Entry, ResourceRva) || !FBytes.U32(Entry + 4, ResourceSize))
            return false;

        FSectionTable = Optional + OptionalSize;
        FSectionCount = SectionCount;
        return FBytes.Fits(FSectionTable, quint64(SectionCount) * 40);
    }

    // The file offset of Rva and how many bytes from there lie inside the raw data of
    // its section and inside the file.
    bool LocateSpan(quint32 Rva, quint64 &Offset, quint64 &Available) const
    {
        for (quint32 I = 0; I < FSectionCount; ++I) {
            TSection S;
            const quint64 Header = FSectionTable + quint64(I) * 40;
            if (!FBytes.U32(Header + 8, S.VirtualSize) ||
                !FBytes.U32(Header + 12, S.VirtualAddress) || !FBytes.U32(Header + 16, S.RawSize) ||
                !FBytes.U32(Header + 20, S.RawOffset))
                return false;
            if (Rva < S.VirtualAddress || quint64(Rva) - S.VirtualAddress >= S.RawSize)
                continue;
            const quint64 Within = quint64(Rva) - S.VirtualAddress;
            Offset = quint64(S.RawOffset) + Within;
            if (!FBytes.Fits(Offset, 0))
                return false;
            Available = std::min<quint64>(S.RawSize - Within, FBytes.Size() - Offset);
            return true;
        }
        return false;
    }

    // The same, when Length bytes are wanted in full.
    bool Locate(quint32 Rva, quint64 Length, quint64 &Offset) const
    {
        quint64 Available = 0;
        return LocateSpan(Rva, Offset, Available) && Length <= Available;
    }

  private:
    const TBytes &FBytes;
    quint64 FSectionTable = 0;
    quint32 FSectionCount = 0;
};

// One step down the resource tree: the entry of Directory (an offset from the start of
// the resource section) with the given ID, or the first entry when Id is empty. Gives
// the entry's data field.
bool ResourceEntry(const TBytes &Bytes, quint64 Section, quint64 SectionSize, quint32 Directory,
                   std::optional<quint32> Id, quint32 &Data)
{
    quint16 Named = 0, Ids = 0;
    if (quint64(Directory) + 16 > SectionSize || !Bytes.U16(Section + Directory + 12, Named) ||
        !Bytes.U16(Section + Directory + 14, Ids))
        return false;
    const quint32 Count = quint32(Named) + Ids;
    if (quint64(Directory) + 16 + quint64(Count) * 8 > SectionSize)
        return false;
    for (quint32 I = 0; I < Count; ++I) {
        const quint64 Entry = Section + Directory + 16 + quint64(I) * 8;
        quint32 Name = 0;
        if (!Bytes.U32(Entry, Name) || !Bytes.U32(Entry + 4, Data))
            return false;
        if (!Id || (!(Name & NamedEntryFlag) && Name == *Id))
            return true;
    }
    return false;
}

std::optional<std::array<quint16, 4>> ReadVersion(const TBytes &Bytes)
{
    TImage Image(Bytes);
    quint32 ResourceRva = 0, ResourceSize = 0;
    if (!Image.Open(ResourceRva, ResourceSize) || ResourceRva == 0 || ResourceSize == 0)
        return std::nullopt;
    // Some linkers give the section's virtual size here, larger than its raw data; only
    // what the file holds counts.
    quint64 Section = 0, Available = 0;
    if (!Image.LocateSpan(ResourceRva, Section, Available))
        return std::nullopt;
    ResourceSize = quint32(std::min<quint64>(ResourceSize, Available));

    // Type, then name, then language: the first two lead to directories, the last to a
    // data entry.
    quint32 Data = 0;
    if (!ResourceEntry(Bytes, Section, ResourceSize, 0, RtVersion, Data) ||
        !(Data & SubdirectoryFlag))
        return std::nullopt;
    if (!ResourceEntry(Bytes, Section, ResourceSize, Data & ~SubdirectoryFlag, std::nullopt,
                       Data) ||
        !(Data & SubdirectoryFlag))
        return std::nullopt;
    if (!ResourceEntry(Bytes, Section, ResourceSize, Data & ~SubdirectoryFlag, std::nullopt,
                       Data) ||
        (Data & SubdirectoryFlag) || quint64(Data) + 16 > ResourceSize)
        return std::nullopt;

    // The data entry holds the address (an RVA, not a section offset) and size.
    quint32 VersionRva = 0, VersionSize = 0;
    if (!Bytes.U32(Section + Data, VersionRva) || !Bytes.U32(Section + Data + 4, VersionSize))
        return std::nullopt;
    quint64 Block = 0;
    if (!Image.Locate(VersionRva, VersionSize, Block))
        return std::nullopt;

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO" in UTF-16
    // with its terminating zero, padding to a 32-bit boundary, then the value.
    quint16 Length = 0, ValueLength = 0;
    if (!Bytes.U16(Block, Length) || !Bytes.U16(Block + 2, ValueLength))
        return std::nullopt;
    if (Length > VersionSize || ValueLength < FixedFileInfoSize)
        return std::nullopt;
    static const char16_t Key[] = u"VS_VERSION_INFO";
    constexpr quint64 KeyChars = sizeof Key / sizeof Key[0]; // with the zero
    for (quint64 I = 0; I < KeyChars; ++I) {
        quint16 C = 0;
        if (!Bytes.U16(Block + 6 + 2 * I, C) || C != Key[I])
            return std::nullopt;
    }
    const quint64 Value = (6 + 2 * KeyChars + 3) & ~quint64(3);
    if (Value + FixedFileInfoSize > Length)
        return std::nullopt;
    quint32 Signature = 0, Ms = 0, Ls = 0;
    if (!Bytes.U32(Block + Value, Signature) || Signature != FixedFileInfoSignature ||
        !Bytes.U32(Block + Value + 8, Ms) || !Bytes.U32(Block + Value + 12, Ls))
        return std::nullopt;
    return std::array<quint16, 4>{quint16(Ms >> 16), quint16(Ms & 0xFFFF), quint16(Ls >> 16),
                                  quint16(Ls & 0xFFFF)};
}

} // namespace

std::optional<std::array<quint16, 4>> ReadPeFileVersion(const QByteArray &Image)
{
    return ReadVersion(
        TBytes(reinterpret_cast<const uchar *>(Image.constData()), quint64(Image.size())));
}

std::optional<std::array<quint16, 4>> ReadPeFileVersion(const QString &FileName)
{
    // Only regular files: opening a pipe for reading would wait for a writer.
    if (!QFileInfo(FileName).isFile())
        return std::nullopt;
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly) || File.isSequential() || File.size() <= 0)
        return std::nullopt;
    return ReadVersion(TBytes(File, quint64(File.size())));
}
