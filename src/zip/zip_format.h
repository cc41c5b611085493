// The ZIP format's numbers (APPNOTE 4.3, 4.4, 4.5; AES as the AE-2 format defines it):
// record signatures and sizes, general-purpose flags, compression methods, extra field
// ids and the version written. For the files of src/zip only; other code speaks of
// entries, never of these numbers (zip_file.h takes its records' defaults from here).
#pragma once

#include <QtGlobal>

namespace ZipFormat
{

// Record signatures ("PK" and two bytes), as read little-endian.
inline constexpr quint32 LocalSignature = 0x04034B50;
inline constexpr quint32 CentralSignature = 0x02014B50;
inline constexpr quint32 EndSignature = 0x06054B50;
inline constexpr quint32 Zip64LocatorSignature = 0x07064B50;
inline constexpr quint32 Zip64EndSignature = 0x06064B50;
inline constexpr quint32 DataDescriptorSignature = 0x08074B50;

// Fixed sizes of the records, without their names, extra fields and comments.
inline constexpr qint64 LocalRecordSize = 30;
inline constexpr qint64 CentralRecordSize = 46;
inline constexpr qint64 EndRecordSize = 22;
inline constexpr qint64 Zip64LocatorSize = 20;
inline constexpr qint64 Zip64EndRecordSize = 56; // version 1, without extensible data

// A 32-bit size or offset of this value (a 16-bit disk number of 0xFFFF) says that the
// value itself is in the record's ZIP64 extra field (APPNOTE 4.5.3).
inline constexpr quint64 Marker32 = 0xFFFFFFFF;
inline constexpr quint16 Marker16 = 0xFFFF;

// General-purpose flags.
inline constexpr quint16 FlagEncrypted = 0x0001;
inline constexpr quint16 FlagDataDescriptor = 0x0008;
inline constexpr quint16 FlagUtf8Name = 0x0800;

// Compression methods.
inline constexpr quint16 MethodStored = 0;
inline constexpr quint16 MethodDeflate = 8;
inline constexpr quint16 MethodAes = 99;
// The deflate level of every entry written, whether zlib streams it or libdeflate
// compresses it whole.
inline constexpr int DeflateLevel = 6;

// Extra field ids.
inline constexpr quint16 ExtraZip64 = 0x0001;
inline constexpr quint16 ExtraNtfsTimes = 0x000A;
inline constexpr quint16 ExtraTimestamp = 0x5455;
inline constexpr quint16 ExtraUnixOld = 0x5855;
inline constexpr quint16 ExtraAes = 0x9901;
inline constexpr quint16 ExtraUnicodePath = 0x7075;

// "Version needed to extract" and "made by" (low byte) written: 2.0, deflate.
inline constexpr quint16 VersionWritten = 20;
// "Version needed" of a record that uses ZIP64 (4.5) and of the ZIP64 end record.
inline constexpr quint16 VersionZip64 = 45;
// From this "version needed" on, a ZIP64 end record describes an encrypted central
// directory (APPNOTE 7.3).
inline constexpr quint16 VersionCentralEncryption = 62;

} // namespace ZipFormat
