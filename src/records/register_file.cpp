#include "records/register_file.h"

#include "records/out_zip_file.h"
#include "settings/file_error.h"
#include "settings/save_file.h"

#include <QFile>

#include <sys/stat.h>

namespace
{

QString CountName(const QString &Prefix)
{
    return Prefix + QLatin1Char('N');
}

bool EndsWithBreak(QByteArrayView Bytes)
{
    return Bytes.isEmpty() || Bytes.endsWith('\n') || Bytes.endsWith('\r');
}

// A count line is superseded by the last one; it alone is worth nothing.
bool IsCountLine(QByteArrayView Line, const QString &Prefix)
{
    const qsizetype Equal = Line.indexOf('=');
    return Equal == Prefix.size() + 1 &&
           QLatin1StringView(Line.first(Equal)).compare(CountName(Prefix), Qt::CaseInsensitive) ==
               0;
}

} // namespace

bool TRegisterFile::Read(const QString &FileName, const QString &Prefix,
                         const std::function<void(const TStateKeys &)> &Load)
{
    FKnown = false;
    QByteArray Bytes;
    if (!ReadWholeFile(FileName, Bytes))
        return false;
    CheckStateUtf8(Bytes, FileName);
    struct stat St {
    };
    const bool Stated = ::stat(QFile::encodeName(FileName).constData(), &St) == 0;
    const qsizetype Size = Bytes.size();
    const qsizetype Body = Size - StateTextBody(Bytes).size();
    const bool Ends = EndsWithBreak(Bytes);
    const TStateKeys Keys(RegisterSchema(Prefix), std::move(Bytes), Body, bool(Load));
    FLines = 0;
    FHasCount = false;
    FCountLines = 0;
    FHighest = 0;
    Learn(Keys, 0);
    Check(FileName, Prefix);
    if (Load)
        Load(Keys);
    // Known only when the file still is what was read; otherwise the next append reads it
    // whole again.
    FKnown = Stated && St.st_size == Size;
    FDevice = St.st_dev;
    FInode = St.st_ino;
    FSize = Size;
    FEndsWithBreak = Ends;
    return true;
}

void TRegisterFile::Learn(const TStateKeys &Keys, int LineOffset)
{
    const QString Count = CountName(Keys.Schema().Prefix);
    if (Keys.Contains(Count)) {
        FHasCount = true;
        FCountText = Keys.Value(Count);
        FCountLine = LineOffset + Keys.LineOf(Count);
    }
    FCountLines += Keys.CountLines();
    if (Keys.HighestRecord() > 0 && Keys.HighestRecord() >= FHighest) {
        FHighest = Keys.HighestRecord();
        FHighestName = Keys.HighestRecordName();
        FHighestLine = LineOffset + Keys.HighestRecordLine();
    }
    FLines = LineOffset + Keys.LineCount();
}

void TRegisterFile::Check(const QString &FileName, const QString &Prefix) const
{
    CheckCount(FileName, CountName(Prefix), FHasCount ? FCountText : QString(), FCountLine,
               FHighest, FHighestName, FHighestLine);
}

void TRegisterFile::Refresh(const QString &FileName, const QString &Prefix)
{
    struct stat St {
    };
    if (::stat(QFile::encodeName(FileName).constData(), &St) != 0) {
        FKnown = false;
        return;
    }
    if (!FKnown || !FEndsWithBreak || quint64(St.st_dev) != FDevice ||
        quint64(St.st_ino) != FInode || St.st_size < FSize) {
        Read(FileName, Prefix);
        return;
    }
    if (St.st_size == FSize)
        return;
    // Only the tail is new: check it together with what the file held before it.
    RefuseSpecialFile(FileName);
    QFile File(FileName);
    QByteArray Tail;
    if (File.open(QIODevice::ReadOnly) && File.seek(FSize))
        Tail = File.read(St.st_size - FSize);
    if (File.error() != QFileDevice::NoError || Tail.size() != St.st_size - FSize)
        throw EFileError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, File.errorString()));
    CheckStateUtf8(Tail, FileName, FLines + 1);
    const bool Ends = EndsWithBreak(Tail);
    FKnown = false; // until the tail proved sound
    Learn(TStateKeys(RegisterSchema(Prefix), Tail, 0, false), FLines);
    Check(FileName, Prefix);
    FKnown = true;
    FSize = St.st_size;
    FEndsWithBreak = Ends;
}

bool TRegisterFile::Append(const QString &FileName, const QString &Prefix,
                           const TOutZIPFileList &List, int First)
{
    Refresh(FileName, Prefix);
    if (!FKnown)
        return false;
    if (First >= List.Count())
        return true;
    const int Count = StrToIntDef(FCountText, 0);
    const int Total = Count + List.Count() - First;
    TStateWriter Writer(false);
    TKeySink Sink(Writer);
    List.SaveEntriesToKeys(Sink, Prefix, First, Count + 1);
    Writer.Line(CountName(Prefix), QString::number(Total));
    if (FCountLines >= 64 && qint64(FCountLines) * 8 > Total) {
        Compact(FileName, Prefix, Writer.Bytes());
        return true;
    }
    QByteArray Bytes = Writer.TakeBytes();
    if (!FEndsWithBreak)
        Bytes.prepend("\r\n", 2);
    AppendToFile(FileName, Bytes, FSize);
    Refresh(FileName, Prefix); // learns the own tail
    return true;
}

void TRegisterFile::Compact(const QString &FileName, const QString &Prefix, const QByteArray &Added)
{
    QByteArray Bytes;
    if (!ReadWholeFile(FileName, Bytes))
        throw EFileError(QStringLiteral("Cannot read the file \"%1\"").arg(FileName));
    TStateWriter Writer;
    QByteArray Out = Writer.TakeBytes();
    Out.reserve(Bytes.size() + Added.size());
    ForEachStateLine(StateTextBody(Bytes), [&](QByteArrayView Line) {
        if (IsCountLine(Line, Prefix))
            return;
        Out.append(Line);
        Out.append("\r\n", 2);
    });
    Out.append(Added);
    SaveFileWhole(FileName, Out, false);
    Read(FileName, Prefix);
}
