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

// Where the line that ends at End (at its line break, or at the end of Text) begins.
qsizetype LineStart(QByteArrayView Text, qsizetype End)
{
    while (End > 0 && Text[End - 1] != '\n' && Text[End - 1] != '\r')
        --End;
    return End;
}

// Where the line before the one that begins at Start (> 0) ends: CR LF is one break.
qsizetype PreviousLineEnd(QByteArrayView Text, qsizetype Start)
{
    return Start >= 2 && Text[Start - 1] == '\n' && Text[Start - 2] == '\r' ? Start - 2 : Start - 1;
}

// Cut is the beginning of Line, or Line followed by more.
bool Begins(QByteArrayView Cut, const QString &Line, bool MayGoOn)
{
    const QLatin1StringView Text(Cut);
    if (Text.size() > Line.size())
        return MayGoOn && Text.startsWith(Line, Qt::CaseInsensitive);
    return QStringView(Line).startsWith(Text, Qt::CaseInsensitive);
}

// Where the unfinished tail of an append begins in Body (the text after the byte-order
// mark), or Body.size() when it has none. An append writes the entries numbered on from
// the last count C, each line by line in ascending number, and then its count, the
// highest of those numbers. So walking back from the end, the tail holds lines of
// entries whose numbers fall by at most one from line to line down to C + 1, right
// after the count line C; its last line may be cut short, anywhere in an entry line
// numbered as the next or in the count line it never finished.
qsizetype UnfinishedTail(QByteArrayView Body, const QString &Prefix)
{
    const QByteArray PrefixText = Prefix.toLatin1();
    const QLatin1StringView Name(PrefixText);
    qsizetype Start = Body.size();
    QByteArrayView Cut;
    if (!EndsWithBreak(Body)) {
        Start = LineStart(Body, Body.size());
        Cut = Body.sliced(Start);
    }
    int Lowest = 0, Highest = 0;
    while (Start > 0) {
        const qsizetype End = PreviousLineEnd(Body, Start);
        const qsizetype Begin = LineStart(Body, End);
        const QByteArrayView Line = Body.sliced(Begin, End - Begin);
        if (IsCountLine(Line, Prefix)) {
            const int Count =
                StrToIntDef(QString::fromLatin1(Line.sliced(Line.indexOf('=') + 1)), -1);
            if (Count < 0 || (Highest > 0 && Lowest != Count + 1) ||
                (Highest == 0 && Cut.isEmpty()))
                return Body.size();
            if (Cut.isEmpty())
                return Start;
            const auto EntryHead = [&](int Number) {
                return Prefix + QLatin1Char('[') + QString::number(Number) + QLatin1String("].");
            };
            if (Highest == 0)
                return Begins(Cut, EntryHead(Count + 1), true) ? Start : Body.size();
            const bool Fits =
                Begins(Cut, EntryHead(Highest), true) ||
                Begins(Cut, EntryHead(Highest + 1), true) ||
                Begins(Cut, CountName(Prefix) + QLatin1Char('=') + QString::number(Highest), false);
            return Fits ? Start : Body.size();
        }
        const qsizetype Equal = Line.indexOf('=');
        const int Number = Equal < 0 ? 0 : RecordNumberOf(Line.first(Equal), Name);
        if (Number == 0 || (Highest > 0 && Number != Lowest && Number != Lowest - 1))
            return Body.size();
        if (Highest == 0)
            Highest = Number;
        Lowest = Number;
        Start = Begin;
    }
    return Body.size(); // no count line: nothing like an append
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
    FFileSize = Stored.Size;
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
    // A file with an unfinished tail is read whole until a save cuts it off: the facts
    // say nothing of a tail.
    const TFileStamp Now = FileStampOf(FileName);
    if (!FKnown || Now.Missing || Now.Device != FDevice || Now.Inode != FInode ||
        Now.Size != FSize || FFileSize != FSize)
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
    if (!ReadWhole(FileName, Prefix, Load))
        return false;
    SaveFacts(FileName);
    return true;
}

bool TRegisterFile::Load(const QString &FileName, const QString &Prefix,
                         const std::function<void(const TStateKeys &)> &Load)
{
    TRegisterFile Register;
    return Register.ReadWhole(FileName, Prefix, Load);
}

bool TRegisterFile::ReadWhole(const QString &FileName, const QString &Prefix,
                              const std::function<void(const TStateKeys &)> &Load)
{
    FKnown = false;
    QByteArray Bytes;
    if (!ReadWholeFile(FileName, Bytes))
        return false;
    struct stat St {
    };
    const bool Stated = ::stat(QFile::encodeName(FileName).constData(), &St) == 0;
    const qsizetype Size = Bytes.size();
    const qsizetype Body = Size - StateTextBody(Bytes).size();
    const auto Examine = [&](qsizetype Kept) {
        const QByteArray Text = Kept == Size ? Bytes : Bytes.first(Kept);
        CheckStateUtf8(Text, FileName);
        TStateKeys Keys(RegisterSchema(Prefix), Text, Body, bool(Load));
        FLines = 0;
        FHasCount = false;
        FCountLines = 0;
        FHighest = 0;
        Learn(Keys, 0);
        Check(FileName, Prefix);
        return Keys;
    };
    // A file that passes the check and ends with a line break holds no unfinished tail
    // (its entries would lie above the last count), so the tail is looked for only when
    // one of them fails: a file checks in one pass.
    qsizetype Kept = Size;
    bool Looked = false;
    const auto LookForTail = [&] {
        Looked = true;
        Kept = Body + UnfinishedTail(QByteArrayView(Bytes).sliced(Body), Prefix);
    };
    if (!EndsWithBreak(Bytes))
        LookForTail();
    std::optional<TStateKeys> Keys;
    try {
        Keys.emplace(Examine(Kept));
    } catch (const EFileError &) {
        if (Looked)
            throw;
        LookForTail();
        if (Kept == Size)
            throw;
        Keys.emplace(Examine(Kept));
    }
    if (Load)
        Load(*Keys);
    // Known only when the file still is what was read; otherwise the next append reads it
    // whole again.
    FKnown = Stated && St.st_size == Size;
    FDevice = St.st_dev;
    FInode = St.st_ino;
    FSize = Kept;
    FFileSize = Size;
    FEndsWithBreak = EndsWithBreak(QByteArrayView(Bytes).first(Kept));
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
    if (!FKnown || FFileSize != FSize || !FEndsWithBreak || quint64(St.st_dev) != FDevice ||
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
    // Every append ends its lines: a tail without a line break at its end, or one that
    // fails the check, may end in an append cut short, which only a reading of the whole
    // file can tell from damage.
    FKnown = false; // until the tail proved sound
    bool Sound = EndsWithBreak(Tail);
    if (Sound) {
        try {
            CheckStateUtf8(Tail, FileName, FLines + 1);
            Learn(TStateKeys(RegisterSchema(Prefix), Tail, 0, false), FLines);
            Check(FileName, Prefix);
        } catch (const EFileError &) {
            Sound = false;
        }
    }
    if (!Sound) {
        Read(FileName, Prefix);
        return;
    }
    FKnown = true;
    FSize = St.st_size;
    FFileSize = FSize;
}

bool TRegisterFile::Append(const QString &FileName, const QString &Prefix,
                           const TOutZIPFileList &List, int First)
{
    Refresh(FileName, Prefix);
    if (!FKnown)
        return false;
    if (First >= List.Count()) {
        if (FFileSize > FSize) { // nothing to add, but the file is made well formed again
            AppendToFile(FileName, {}, FFileSize, FSize);
            FFileSize = FSize;
            Refresh(FileName, Prefix);
            SaveFacts(FileName);
        }
        return true;
    }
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
    AppendToFile(FileName, Bytes, FFileSize, FSize);
    FFileSize = FSize;
    Refresh(FileName, Prefix); // learns the own tail
    SaveFacts(FileName);
    return true;
}

void TRegisterFile::Compact(const QString &FileName, const QString &Prefix, const QByteArray &Added)
{
    QByteArray Bytes;
    if (!ReadWholeFile(FileName, Bytes))
        throw EFileError(QStringLiteral("Cannot read the file \"%1\"").arg(FileName));
    Bytes.truncate(FSize); // without an unfinished tail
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
