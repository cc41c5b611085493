// Reading and writing whole files in tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <stdexcept>

// The file's bytes, or the text "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
inline QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

// Writes Bytes as the whole file, making its folders first. Throws std::runtime_error
// (which fails the test) when the file cannot be written whole.
inline void WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write test file " + Path.toStdString());
}
