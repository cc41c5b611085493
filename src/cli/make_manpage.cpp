// Writes the manual page of a program from the option table that its "--help" prints:
//   bw_manpage bundlewick|bundlewick-cli FILE
// The page is dated by SOURCE_DATE_EPOCH when set (a reproducible build), else today.
#include "startup/option_table.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bw_manpage bundlewick|bundlewick-cli FILE\n");
        return 2;
    }
    const QString Name = QString::fromLocal8Bit(argv[1]);
    const TProgram Program = Name == ProgramName(TProgram::Cli) ? TProgram::Cli : TProgram::Window;
    bool Ok = false;
    const qint64 Epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&Ok);
    const QDate Date =
        Ok ? QDateTime::fromSecsSinceEpoch(Epoch, Qt::UTC).date() : QDate::currentDate();
    QFile Out(QString::fromLocal8Bit(argv[2]));
    if (!Out.open(QIODevice::WriteOnly) ||
        Out.write(ManPage(Program, Date.toString(Qt::ISODate)).toUtf8()) < 0 || !Out.flush()) {
        std::fprintf(stderr, "bw_manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
