// A fixture with a fresh temporary folder for each test, removed after it.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TTempFolderTest : public ::testing::Test
{
  protected:
    // A path inside the folder (the file need not exist).
    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    QTemporaryDir Dir;
};
