/*
 * Produces version strings in three independent ways that share only EVersionError.
 * IncrementVersion raises the last dotted number, which ReadInt32 parses. ExtractVersionByRegExp
 * runs a PCRE2 match over text, such as that from ReadVersionText. GetFileVersion reads the four
 * PE version numbers, formats them with FormatFileVersion, then strips markers with
 * RemoveVersionMarkers. FormatFileVersion walks the format once, handing each directive to
 * ParseDirective and its number to Convert.
 */
#include "runner/version_info.h"

#include "settings/text_lines.h"

#include "runner/pcre_regex.h"
#include "runner/pe_version.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <climits>
#include <optional>

namespace
{

// The value of a number in the increment's syntax, or nullopt. Values beyond the signed
// 32-bit range are not numbers there.
std::optional<qint64> ReadInt32(const QString &Text)
{
    qsizetype I = 0;
    // Only spaces are skipped, not tabs.
    while (I < Text.size() && Text[I] == u' ')
        ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-'))
        Negative = Text[I++] == u'-';
    int Base = 10;
    // "$1F" and "0x1F" both read as 31. A bare "$" or "0x" leaves no digits and fails at the next
    // check.
    if (I < Text.size() && Text[I] == u'$') {
        Base = 16;
        ++I;
    } else if (I + 1 < Text.size() && Text[I] == u'0' &&
               (Text[I + 1] == u'x' || Text[I + 1] == u'X')) {
        Base = 16;
        I += 2;
    }
    // Empty text, or a sign or prefix with nothing after it, is not a number.
    if (I == Text.size())
        return std::nullopt;
    qint64 Value = 0;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text[I].unicode();
        const int Digit = C >= u'0' && C <= u'9'                 ? C - u'0'
                          : Base == 16 && C >= u'a' && C <= u'f' ? C - u'a' + 10
                          : Base == 16 && C >= u'A' && C <= u'F' ? C - u'A' + 10
                                                                 : -1;
        if (Digit < 0)
            return std::nullopt;
        Value = Value * Base + Digit;
        // The bound INT_MAX + 1 lets "-2147483648" through and stops runaway digit strings long
        // before qint64 could overflow.
        if (Value > qint64(INT_MAX) + 1)
            return std::nullopt;
    }
    if (Negative)
        Value = -Value;
    // A magnitude of INT_MAX + 1 survives the loop but passes only with a minus sign:
    // "+2147483648" is rejected here.
    if (Value > INT_MAX || Value < INT_MIN)
        return std::nullopt;
    return Value;
}

} // namespace

QString IncrementVersion(const QString &Version)
{
    // With no "." Dot is -1, so Prefix is empty and the whole text is read: "7" gives "8", and
    // "1.2.$ff" gives "1.2.256".
    const qsizetype Dot = Version.lastIndexOf(QLatin1Char('.'));
    const QString Prefix = Version.left(Dot + 1);
    const std::optional<qint64> Last = ReadInt32(Version.mid(Dot + 1));
    if (!Last)
        return Version;
    // The new number is plain decimal, so "1.09" becomes "1.10".
    return Prefix + QString::number(*Last + 1);
}

bool ExtractVersionByRegExp(const QString &Text, const QString &RegExp, QString *Version)
{
    const TPcreCode Code(RegExp, PCRE2_UTF);
    if (!Code)
        throw EVersionError(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                                .arg(RegExp, Code.ErrorMessage())
                                .arg(qulonglong(Code.ErrorOffset())));
    TPcreMatch Data;
    // The match runs on UTF-8 bytes, so its offsets are byte offsets, and the result is cut from
    // Subject rather than from Text.
    const QByteArray Subject = Text.toUtf8();
    // PCRE2_NOTEMPTY rejects empty matches and searches on: "\d*" over "v12" gives "12" instead of
    // nothing at the start.
    const int Rc = Data.Run(Code, Subject, PCRE2_NOTEMPTY);
    if (Rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (Rc < 0)
        throw EVersionError(
            QStringLiteral("Regular expression \"%1\" failed: %2").arg(RegExp, PcreMessage(Rc)));
    // \K can put the start of the reported match after its end.
    if (Data.End() <= Data.Start())
        return false;
    *Version =
        QString::fromUtf8(Subject.constData() + Data.Start(), qsizetype(Data.End() - Data.Start()));
    return true;
}

QString ReadVersionText(const QString &Path)
{
    const QFileInfo Info(Path);
    // Checked before opening, so a folder gives its own message instead of an open failure.
    if (Info.isDir())
        throw EVersionError(QStringLiteral("Version file \"%1\" is a folder.").arg(Path));
    // Opening a pipe or device for reading could wait for ever.
    if (Info.exists() && !Info.isFile())
        throw EVersionError(QStringLiteral("Version file \"%1\" is not a regular file.").arg(Path));
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EVersionError(
            QStringLiteral("Unable to read version file \"%1\": %2").arg(Path, File.errorString()));
    QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw EVersionError(
            QStringLiteral("Unable to read version file \"%1\": %2").arg(Path, File.errorString()));
    // A UTF-8 byte-order mark is cut before decoding so it does not begin the first line.
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    const QString Text = QString::fromUtf8(Bytes);

    const QStringList Lines = SplitTextLines(Text);
    // A text with no lines gives an empty string; otherwise the last line ends with CR LF too.
    return Lines.isEmpty() ? QString()
                           : Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

namespace
{

// The cap on width and precision keeps the padding Convert builds small and keeps ReadField's int
// from overflowing.
constexpr int MaxField = 1024;

[[noreturn]] void NotFourIntegers(const QString &Format)
{
    throw EVersionError(
        QStringLiteral("Version format \"%1\" does not fit four integers").arg(Format));
}

// Precision -1 means none was given, which differs from an explicit ".0" in Convert.
struct TDirective {
    bool Left = false, Plus = false, Space = false, Alt = false, Zero = false;
    int Width = 0;
    int Precision = -1;
    char16_t Conversion = 0;
};

// Reads a run of decimal digits at Pos; -1 past MaxField.
int ReadField(const QString &Format, qsizetype &Pos)
{
    int Value = 0;
    while (Pos < Format.size() && Format[Pos] >= u'0' && Format[Pos] <= u'9') {
        Value = Value * 10 + (Format[Pos++].unicode() - u'0');
        // The check runs after each digit, so a long run of digits stops at the first value past
        // 1024.
        if (Value > MaxField)
            return -1;
    }
    return Value;
}

// Parses the directive after a "%" (Pos on the character after it) up to and with its
// conversion letter.
TDirective ParseDirective(const QString &Format, qsizetype &Pos)
{
    TDirective D;
    // As in C, flags may repeat and come in any order before the width.
    for (; Pos < Format.size(); ++Pos) {
        const char16_t C = Format[Pos].unicode();
        if (C == u'-')
            D.Left = true;
        else if (C == u'+')
            D.Plus = true;
        else if (C == u' ')
            D.Space = true;
        else if (C == u'#')
            D.Alt = true;
        else if (C == u'0')
            D.Zero = true;
        else
            break;
    }
    D.Width = ReadField(Format, Pos);
    if (D.Width < 0)
        throw EVersionError(
            QStringLiteral("Version format \"%1\": field width too large").arg(Format));
    if (Pos < Format.size() && Format[Pos] == u'.') {
        ++Pos;
        D.Precision = ReadField(Format, Pos);
        if (D.Precision < 0)
            throw EVersionError(
                QStringLiteral("Version format \"%1\": precision too large").arg(Format));
    }
    // A "%" at the very end fails here; a "*" width or a length modifier becomes the conversion
    // character and fails in the switch.
    if (Pos >= Format.size())
        NotFourIntegers(Format);
    D.Conversion = Format[Pos++].unicode();
    switch (D.Conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
        return D;
    default:
        NotFourIntegers(Format);
    }
}

// One converted number, following the C rules for these conversions.
QString Convert(const TDirective &D, quint16 Value)
{
    const bool Signed = D.Conversion == u'd' || D.Conversion == u'i';
    const int Base = D.Conversion == u'o'                             ? 8
                     : (D.Conversion == u'x' || D.Conversion == u'X') ? 16
                                                                      : 10;
    QString Digits = QString::number(Value, Base);
    if (D.Conversion == u'X')
        Digits = Digits.toUpper();
    // As in C, precision 0 with the value 0 prints no digits: "%.0d" of 0 gives "".
    if (D.Precision == 0 && Value == 0)
        Digits.clear();
    if (D.Precision > Digits.size())
        Digits.prepend(QString(D.Precision - Digits.size(), QLatin1Char('0')));
    QString Prefix;
    if (Signed && D.Plus)
        Prefix = QStringLiteral("+");
    else if (Signed && D.Space)
        Prefix = QStringLiteral(" ");
    // An alternate octal gets its leading zero in the digits, after the precision: 8 with "%#o"
    // gives "010", and 0 with "%#.0o" gives "0".
    if (D.Alt && D.Conversion == u'o' && !Digits.startsWith(QLatin1Char('0')))
        Digits.prepend(QLatin1Char('0'));
    // "0x" or "0X" is added only for a non-zero value.
    if (D.Alt && Value != 0 && Base == 16)
        Prefix += D.Conversion == u'X' ? QStringLiteral("0X") : QStringLiteral("0x");
    // "%+5d" of 42 has prefix "+" and digits "42", so Pad is 2 and the result is "  +42".
    const qsizetype Pad = D.Width - Prefix.size() - Digits.size();
    if (Pad <= 0)
        return Prefix + Digits;
    if (D.Left)
        return Prefix + Digits + QString(Pad, QLatin1Char(' '));
    // Zero padding goes between the prefix and the digits, and only when no precision is given:
    // "%#06x" of 255 gives "0x00ff".
    if (D.Zero && D.Precision < 0)
        return Prefix + QString(Pad, QLatin1Char('0')) + Digits;
    return QString(Pad, QLatin1Char(' ')) + Prefix + Digits;
}

} // namespace

QString FormatFileVersion(const QString &Format, quint16 Major, quint16 Minor, quint16 Release,
                          quint16 Build)
{
    const std::array<quint16, 4> Values{Major, Minor, Release, Build};
    QString Out;
    std::size_t Next = 0;
    qsizetype Pos = 0;
    while (Pos < Format.size()) {
        const QChar C = Format[Pos++];
        if (C != u'%') {
            Out += C;
            continue;
        }
        // "%%" gives one "%" and takes no value.
        if (Pos < Format.size() && Format[Pos] == u'%') {
            Out += C;
            ++Pos;
            continue;
        }
        const TDirective D = ParseDirective(Format, Pos);
        // Values are used in the order Major, Minor, Release, Build; a fifth conversion throws.
        if (Next >= Values.size())
            NotFourIntegers(Format);
        Out += Convert(D, Values[Next++]);
    }
    return Out;
}

QString RemoveVersionMarkers(const QString &Formatted)
{
    QString Out;
    const qsizetype N = Formatted.size();
    qsizetype I = 0;
    while (I < N) {
        const QChar C = Formatted[I++];
        // A "?" that ends the text is kept as an ordinary character.
        if (C != u'?' || I == N) {
            Out += C;
            continue;
        }
        // "1.2?.0" gives "1.2", while "1.2?.3" gives "1.2.3" because only the "?" goes.
        if (I + 1 < N && Formatted[I] == u'.' && Formatted[I + 1] == u'0') {
            I += 2;
        } else if (Formatted[I] == u'0') {
            ++I;
            if (I < N && Formatted[I] == u'.')
                ++I;
        }
    }
    return Out;
}

bool GetFileVersion(const QString &FileName, const QString &Format, QString *Version)
{
    // Cleared first, so a false return always leaves an empty text.
    Version->clear();
    const std::optional<std::array<quint16, 4>> Numbers = ReadPeFileVersion(FileName);
    if (!Numbers)
        return false;
    const auto &V = *Numbers;
    *Version = RemoveVersionMarkers(FormatFileVersion(Format, V[0], V[1], V[2], V[3]));
    return true;
}
