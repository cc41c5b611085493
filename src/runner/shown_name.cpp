/*
 * Escapes control characters in names for log text. ShownName copies text unchanged up to its
 * first control character, then escapes each one after it. ShownBytes walks raw bytes, passing
 * each valid UTF-8 sequence through ShownName and writing any other byte as a hex escape.
 */
#include "runner/shown_name.h"

#include <QStringDecoder>

namespace
{

bool IsControl(char16_t c)
{
    // Tests single UTF-16 code units, so surrogates and all other characters pass unchanged.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// Zero-padded with upper-case digits: ("\\x", 0x1B, 2) gives "\x1B".
QString Hex(const char *Prefix, uint Value, int Digits)
{
    return QLatin1String(Prefix) +
           QStringLiteral("%1").arg(Value, Digits, 16, QLatin1Char('0')).toUpper();
}

void AppendShown(QString &Out, QChar c)
{
    switch (c.unicode()) {
    case '\t':
        Out += QLatin1String("\\t");
        return;
    case '\n':
        Out += QLatin1String("\\n");
        return;
    case '\r':
        Out += QLatin1String("\\r");
        return;
    default:
        break;
    }
    if (c.unicode() >= 0x80)
        Out += Hex("\\u", c.unicode(), 4);
    else
        Out += Hex("\\x", c.unicode(), 2);
}

// Length of the valid UTF-8 sequence at Bytes[At], or 0 when the byte starts none.
qsizetype ValidSequence(const QByteArray &Bytes, qsizetype At)
{
    const uchar lead = uchar(Bytes[At]);
    const qsizetype length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC2 ? 2
                                            : 0;
    // Continuation bytes and the overlong leads 0xC0 and 0xC1 start nothing. A sequence cut off by
    // the end of the bytes is also rejected.
    if (length == 0 || At + length > Bytes.size())
        return 0;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder(QByteArrayView(Bytes.constData() + At, length));
    // Decoding the candidate alone lets the decoder reject bad continuation bytes, overlong forms
    // and out-of-range leads.
    return decoder.hasError() ? 0 : length;
}

} // namespace

QString ShownName(const QString &Text)
{
    qsizetype first = 0;
    while (first < Text.size() && !IsControl(Text[first].unicode()))
        ++first;
    // Returns the input itself when nothing needs escaping.
    if (first == Text.size())
        return Text;
    QString out = Text.left(first);
    for (qsizetype i = first; i < Text.size(); ++i) {
        if (IsControl(Text[i].unicode()))
            AppendShown(out, Text[i]);
        else
            out += Text[i];
    }
    return out;
}

QString ShownBytes(const QByteArray &Bytes)
{
    QString out;
    for (qsizetype i = 0; i < Bytes.size();) {
        const qsizetype n = ValidSequence(Bytes, i);
        if (n == 0) {
            out += Hex("\\x", uchar(Bytes[i]), 2);
            ++i;
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            out += ShownName(decoder(QByteArrayView(Bytes.constData() + i, n)));
            i += n;
        }
    }
    return out;
}
