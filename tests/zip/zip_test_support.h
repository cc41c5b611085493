// Helpers shared by the ZIP engine tests: archives in memory, little-endian field
// reads, and running the peer ZIP tools that judge whole archives.
#pragma once

#include "zip/zip_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

namespace ZipTest
{

inline QByteArray RandomBytes(qsizetype Size, quint32 Seed = 1)
{
    QByteArray b(Size, Qt::Uninitialized);
    QRandomGenerator rng(Seed);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

inline QByteArray SaveToBytes(TZipFile &Zip)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Zip.SaveToStream(buffer);
    return bytes;
}

inline void LoadFromBytes(TZipFile &Zip, const QByteArray &Bytes)
{
    QByteArray copy = Bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Zip.LoadFromStream(buffer);
}

inline quint16 U16(const QByteArray &B, qsizetype At)
{
    return qFromLittleEndian<quint16>(B.constData() + At);
}
inline quint32 U32(const QByteArray &B, qsizetype At)
{
    return qFromLittleEndian<quint32>(B.constData() + At);
}
inline void PutU16(QByteArray &B, qsizetype At, quint16 V)
{
    qToLittleEndian<quint16>(V, B.data() + At);
}
inline void PutU32(QByteArray &B, qsizetype At, quint32 V)
{
    qToLittleEndian<quint32>(V, B.data() + At);
}

// An archive with one deflated entry per (name, content) pair.
inline TZipFileEx MakeArchive(const QList<QPair<QByteArray, QByteArray>> &Entries)
{
    TZipFileEx zip;
    for (const auto &e : Entries) {
        zip.AddFile(e.first, 0);
        zip.SetUncompressed(zip.Count() - 1, e.second);
    }
    return zip;
}

struct TToolResult {
    int ExitCode = -1;
    QString Output; // standard output and error together
};

// Runs a peer tool; the test fails (never skips) when the tool is not installed.
inline TToolResult RunTool(const QString &Program, const QStringList &Args,
                           const QString &WorkDir = QString(),
                           const QByteArray &Input = QByteArray())
{
    TToolResult result;
    const QString path = QStandardPaths::findExecutable(Program);
    if (path.isEmpty()) {
        ADD_FAILURE() << "The peer tool " << Program.toStdString() << " is not installed.";
        return result;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!WorkDir.isEmpty())
        p.setWorkingDirectory(WorkDir);
    p.start(path, Args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << Program.toStdString() << " did not start.";
        return result;
    }
    if (!Input.isEmpty())
        p.write(Input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << Program.toStdString() << " did not finish.";
        return result;
    }
    result.Output = QString::fromUtf8(p.readAll());
    result.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

} // namespace ZipTest
