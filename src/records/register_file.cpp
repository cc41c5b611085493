#include "records/register_file.h"

#include "records/out_zip_file.h"
#include "settings/file_error.h"
#include "settings/save_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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

QString TRegisterFile::FactsFileName(const QString &FileName)
{
    const QFileInfo Info(FileName);
    return Info.absolutePath() + QStringLiteral("/.") + Info.fileName() +
           QStringLiteral(".checked");
}

// One line of numbers, then the count's text and the highest key's name, each on a line
// of its own (a checked count is a number; a key name holds no line break).
bool TRegisterFile::LoadFacts(const QString &FileName)
{
    const TFileStamp Now = FileStampOf(FileName);
    QFile File(FactsFileName(FileName));
    if (Now.Missing || !File.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> Lines = File.read(4096).split('\n');
    if (Lines.size() != 5 || !Lines[4].isEmpty())
        return false;
    const QList<QByteArray> Numbers = Lines[0].split(' ');
    if (Numbers.size() != 13 || Numbers[0] != "1")
        return false;
    qint64 V[12];
    for (int I = 0; I < 12; ++I) {
        bool Ok = false;
        V[I] = Numbers[I + 1].toLongLong(&Ok);
        if (!Ok)
            return false;
    }
    const TFileStamp Stored{false, quint64(V[0]), quint64(V[1]), V[2], V[3], V[4]};
    if (!(Stored == Now))
        return false;
    FDevice = Stored.Device;
    FInode = Stored.Inode;
    FSize = Stored.Size;
    FLines = int(V[5]);
    FEndsWithBreak = V[6] != 0;
    FCountLines = int(V[7]);
    FHasCount = V[8] != 0;
    FCountLine = int(V[9]);
    FHighest = int(V[10]);
    FHighestLine = int(V[11]);
    FCountText = QString::fromUtf8(Lines[1]);
    FHighestName = QString::fromUtf8(Lines[2]);
    if (!Lines[3].isEmpty())
        return false;
    FKnown = true;
    return true;
}

// Not needed for anything but speed: written without a sync, and a file that cannot be
// written is left out. It counts only while the register is byte for byte as it was.
void TRegisterFile::SaveFacts(const QString &FileName) const
{
    const TFileStamp Now = FileStampOf(FileName);
    if (!FKnown || Now.Missing || Now.Device != FDevice || Now.Inode != FInode || Now.Size != FSize)
        return;
    QByteArray Text = "1";
    for (qint64 V : {qint64(Now.Device), qint64(Now.Inode), Now.Size, Now.Seconds, Now.Nanoseconds,
                     qint64(FLines), qint64(FEndsWithBreak), qint64(FCountLines), qint64(FHasCount),
                     qint64(FCountLine), qint64(FHighest), qint64(FHighestLine)})
        Text += ' ' + QByteArray::number(V);
    Text += '\n' + FCountText.toUtf8() + '\n' + FHighestName.toUtf8() + "\n\n";
    if (Text.count('\n') != 4)
        return;
    const QByteArray Facts = QFile::encodeName(FactsFileName(FileName));
    const QByteArray Temporary = Facts + '.' + QByteArray::number(qint64(::getpid())) + ".new";
    QFile File(QFile::decodeName(Temporary));
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Text) == Text.size() &&
        File.flush())
        std::rename(Temporary.constData(), Facts.constData());
    else
        File.remove();
}

bool TRegisterFile::Read(const QString &FileName, const QString &Prefix,
                         const std::function<void(const TStateKeys &)> &Load)
{
    FKnown = false;
    if (!Load && LoadFacts(FileName))
        return true;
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
    SaveFacts(FileName);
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
    SaveFacts(FileName);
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
