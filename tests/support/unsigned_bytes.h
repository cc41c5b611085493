// The C interfaces of the crypto code take and fill bytes as unsigned char; these view a
// QByteArray's bytes that way.
#pragma once

#include <QByteArray>

inline const unsigned char *U(const QByteArray &B)
{
    return reinterpret_cast<const unsigned char *>(B.constData());
}
inline unsigned char *U(QByteArray &B)
{
    return reinterpret_cast<unsigned char *>(B.data());
}
