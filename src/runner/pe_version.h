// The fixed file version of a Windows PE file (DLL or EXE, PE32 or PE32+), read by our
// own parser so that no Windows function is needed.
//
// Walks the optional header's resource directory entry to the resource section, takes
// type 16 (RT_VERSION) and in it the first name and the first language, and reads the
// VS_FIXEDFILEINFO of the VS_VERSIONINFO root block (signature 0xFEEF04BD). Every
// offset and size read from the file is checked against the file before use, so a
// damaged or hostile file gives nullopt, never a read outside the file.
//
// Thread: reentrant.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// Major, minor, release and build of the file version (dwFileVersionMS high and low
// half, dwFileVersionLS high and low half). nullopt when the file is not a regular file,
// cannot be read, is not a PE file, or has no well-formed version resource.
std::optional<std::array<quint16, 4>> ReadPeFileVersion(const QString &FileName);

// The same over the bytes of a file already in memory.
std::optional<std::array<quint16, 4>> ReadPeFileVersion(const QByteArray &Image);
