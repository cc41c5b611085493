// Damaging an archive's finished temporary file between writing and testing, as a
// faulty disk, cable or driver would: the bytes a test of the archive must catch.
#pragma once

#include "zip/zip_stream.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

namespace bwtest
{

// The finished temporary file of Archive, opened for reading and writing through the
// writer's own descriptor.
inline bool OpenTemporary(const TZipStreamWriter &Archive, QFile &File)
{
    File.setFileName(QStringLiteral("/proc/self/fd/%1").arg(Archive.TemporaryHandle()));
    return File.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

// Flips the bits of the byte at From in File.
inline void FlipByte(QFile &File, qint64 From)
{
    char c = 0;
    ASSERT_TRUE(File.seek(From) && File.getChar(&c)) << From;
    ASSERT_TRUE(File.seek(From) && File.putChar(char(c ^ 0x5A))) << From;
    ASSERT_TRUE(File.flush());
}

// Flips one byte of the stored data of the entry Name of Archive, At bytes into it
// (negative: counted from its end).
inline void DamageEntry(const TZipStreamWriter &Archive, const QByteArray &Name, qint64 At)
{
    const TZipDirectory &directory = Archive.Directory();
    const int i = directory.FindEntry(Name);
    ASSERT_GE(i, 0) << Name.toStdString();
    QFile file;
    ASSERT_TRUE(OpenTemporary(Archive, file)) << file.errorString().toStdString();
    const TFileHeader &central = directory.CentralDirectory[size_t(i)];
    const qint64 local = qint64(central.RelativeOffsetOfLocalHeader);
    ASSERT_TRUE(file.seek(local + 26));
    const QByteArray lengths = file.read(4);
    ASSERT_EQ(lengths.size(), 4);
    const qint64 data = local + 30 + qFromLittleEndian<quint16>(lengths.constData()) +
                        qFromLittleEndian<quint16>(lengths.constData() + 2);
    const qint64 size = qint64(central.CommonFileHeader.CompressedSize);
    FlipByte(file, data + (At >= 0 ? At : size + At));
}

} // namespace bwtest
