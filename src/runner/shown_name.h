// File names as the log and the status line show them.
//
// A file name may hold any byte but "/" and NUL: a line feed would fake a log line of
// its own, an ESC would drive the terminal that shows the log. Control characters are
// therefore shown escaped, C-style, wherever a name reaches a log or status text; the
// rest of the text stays as it is, so ordinary names read unchanged.
//
// Thread: reentrant.
#pragma once

#include <QByteArray>
#include <QString>

// Text with every control character escaped: "\t", "\n", "\r", other C0 characters
// and DEL as "\xHH", C1 characters (U+0080 to U+009F) as "\u00HH". Nothing else changes,
// so escaping twice gives the same text.
QString ShownName(const QString &Text);

// Raw bytes of a name that is not valid UTF-8: valid UTF-8 sequences are shown as
// their characters (controls escaped as above), every other byte as "\xHH".
QString ShownBytes(const QByteArray &Bytes);
