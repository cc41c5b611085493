// The extra fields of ZIP records (APPNOTE 4.5, 4.6): finding a field by its id,
// leaving out the fields that describe an entry's old content, the ZIP64 extended
// information field (4.5.3), the Info-ZIP Unicode path field (4.6.9) and the WinZip AES
// field (AE-1, AE-2).
//
// An extra field is a run of (id, length, data) fields; a tail that does not parse as
// one is kept as it is and never read. Nothing here throws.
// Thread: any; no shared state.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace ExtraFields
{

// The data of the first field Id in Extra; nothing when there is none.
std::optional<QByteArray> Find(const QByteArray &Extra, quint16 Id);

// Extra without the fields that describe an entry's old content: the times of other
// tools (0x5455, 0x000A, 0x5855), which every tool prefers to the MS-DOS stamp, an AES
// field (0x9901), which new encrypted content brings itself, and the ZIP64 field
// (0x0001), which holds the old sizes.
QByteArray WithoutOldContentFields(const QByteArray &Extra);

// The values a ZIP64 field may hold, in the order it holds them.
struct TZip64Values {
    quint64 Uncompressed = 0;
    quint64 Compressed = 0;
    quint64 Offset = 0;
    quint32 Disk = 0;
};

// Reads the values of Fields (TZip64Field bits) from the ZIP64 field of Extra into
// Values; the field holds exactly those, in the order of the bits. False when the field
// is missing or too short for them (Values unchanged then).
bool ReadZip64(const QByteArray &Extra, quint8 Fields, TZip64Values &Values);

// Extra with its ZIP64 field holding exactly the values of Fields: the first ZIP64 field
// is replaced where it lies, or one is put in front when there is none. Fields 0 gives
// Extra unchanged.
QByteArray WithZip64(const QByteArray &Extra, quint8 Fields, const TZip64Values &Values);

// Bytes a ZIP64 field of every value takes (its header included).
inline constexpr qsizetype Zip64Room = 4 + 8 + 8 + 8 + 4;

// The UTF-8 name of the Unicode path field of a record named Name, when that field
// belongs to Name (version 1 and the CRC-32 of Name); nothing otherwise. A tool that
// renames an entry without knowing the field leaves it stale, and readers then ignore it.
std::optional<QByteArray> UnicodePath(const QByteArray &Name, const QByteArray &Extra);

// The WinZip AES field (0x9901): its vendor version (1: AE-1, which keeps the CRC-32;
// 2: AE-2, which stores none), vendor ID ("AE"), key strength (1 to 3: AES-128, -192,
// -256) and the compression method of the data before it was encrypted.
struct TAesField {
    quint16 VendorVersion = 0;
    bool VendorAE = false;
    quint8 Strength = 0;
    quint16 ActualMethod = 0;
    // A version, vendor and strength that this program reads.
    bool Known() const
    {
        return (VendorVersion == 1 || VendorVersion == 2) && VendorAE && Strength >= 1 &&
               Strength <= 3;
    }
};

// The AES field of Extra; nothing when Extra holds none of its full 7 bytes.
std::optional<TAesField> FindAes(const QByteArray &Extra);

} // namespace ExtraFields
