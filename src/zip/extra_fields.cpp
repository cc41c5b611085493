// Extra fields: walking them, the ZIP64 field, the Unicode path field and the AES field.
#include "zip/extra_fields.h"

#include "zip/zip_file.h"
#include "zip/zip_format.h"

#include <QtEndian>

using namespace ZipFormat;

namespace
{

// One parsed field: its id, where its header begins in the extra field, and the data length its
// header declares.
struct TField {
    quint16 Id;
    qsizetype At;   // of its 4-byte header
    qsizetype Size; // of its data
};

// Calls Visit for every whole field of Extra, in order; the rest that does not parse
// starts at the returned position.
template <class F> qsizetype EachField(const QByteArray &Extra, F &&Visit)
{
    qsizetype p = 0;
    // Each field needs its 4-byte header (id, then length, both little-endian) followed by that
    // many bytes. For a 10-byte Extra holding one field of size 4, the walk visits it at 0, stops
    // at 8 because 12 would pass the end, and returns 8.
    while (p + 4 <= Extra.size()) {
        const quint16 id = qFromLittleEndian<quint16>(Extra.constData() + p);
        const qsizetype size = qFromLittleEndian<quint16>(Extra.constData() + p + 2);
        if (p + 4 + size > Extra.size())
            break;
        // A visitor returning false stops the walk at once, and the result is then -1.
        if (!Visit(TField{id, p, size}))
            return -1;
        p += 4 + size;
    }
    return p;
}

std::optional<TField> FindField(const QByteArray &Extra, quint16 Id)
{
    std::optional<TField> found;
    EachField(Extra, [&](const TField &F) {
        if (F.Id == Id)
            found = F;
        // Returning false once the field is found stops at the first match, so later fields with
        // the same id are never seen.
        return !found;
    });
    return found;
}

bool DescribesOldContent(quint16 Id)
{
    return Id == ExtraTimestamp || Id == ExtraNtfsTimes || Id == ExtraUnixOld || Id == ExtraAes ||
           Id == ExtraZip64;
}

} // namespace

namespace ExtraFields
{

std::optional<QByteArray> Find(const QByteArray &Extra, quint16 Id)
{
    const std::optional<TField> f = FindField(Extra, Id);
    if (!f)
        return std::nullopt;
    return Extra.mid(f->At + 4, f->Size);
}

QByteArray WithoutOldContentFields(const QByteArray &Extra)
{
    QByteArray kept;
    const qsizetype rest = EachField(Extra, [&](const TField &F) {
        if (!DescribesOldContent(F.Id))
            kept.append(Extra.mid(F.At, 4 + F.Size));
        return true;
    });
    // The visitor never stops the walk, so rest is a real position, and the unparsed tail goes
    // after the kept fields.
    kept.append(Extra.mid(rest));
    return kept;
}

bool ReadZip64(const QByteArray &Extra, quint8 Fields, TZip64Values &Values)
{
    const std::optional<QByteArray> data = Find(Extra, ExtraZip64);
    if (!data)
        return false;
    // Values are read into a copy and stored only when every requested value fits, so a short
    // field leaves Values as it was.
    TZip64Values read = Values;
    qsizetype p = 0;
    const auto take = [&](quint8 Bit, auto &Into) {
        using T = std::remove_reference_t<decltype(Into)>;
        // A bit not in Fields takes no bytes, so each later value moves up; with only zfOffset
        // set, the offset is read from bytes 0 to 7.
        if (!(Fields & Bit))
            return true;
        if (p + qsizetype(sizeof(T)) > data->size())
            return false;
        Into = qFromLittleEndian<T>(data->constData() + p);
        p += qsizetype(sizeof(T));
        return true;
    };
    if (!take(zfUncompressed, read.Uncompressed) || !take(zfCompressed, read.Compressed) ||
        !take(zfOffset, read.Offset) || !take(zfDisk, read.Disk))
        return false;
    Values = read;
    return true;
}

QByteArray WithZip64(const QByteArray &Extra, quint8 Fields, const TZip64Values &Values)
{
    if (!Fields)
        return Extra;
    QByteArray data;
    const auto put = [&](quint8 Bit, auto Value) {
        if (!(Fields & Bit))
            return;
        const auto le = qToLittleEndian(Value);
        data.append(reinterpret_cast<const char *>(&le), sizeof le);
    };
    put(zfUncompressed, Values.Uncompressed);
    put(zfCompressed, Values.Compressed);
    put(zfOffset, Values.Offset);
    put(zfDisk, Values.Disk);
    QByteArray field(4, Qt::Uninitialized);
    qToLittleEndian<quint16>(ExtraZip64, field.data());
    // There are at most 28 data bytes, so the length fits in 16 bits; with only the uncompressed
    // and compressed sizes, the data is 16 bytes and the field 20.
    qToLittleEndian<quint16>(quint16(data.size()), field.data() + 2);
    field += data;

    const std::optional<TField> old = FindField(Extra, ExtraZip64);
    if (!old)
        return field + Extra;
    QByteArray result = Extra;
    result.replace(old->At, 4 + old->Size, field);
    return result;
}

std::optional<QByteArray> UnicodePath(const QByteArray &Name, const QByteArray &Extra)
{
    const std::optional<QByteArray> data = Find(Extra, ExtraUnicodePath);
    // Byte 0 is the version, bytes 1 to 4 are the CRC-32 of Name, and the UTF-8 name starts at
    // byte 5.
    if (!data || data->size() < 5 || quint8(data->at(0)) != 1)
        return std::nullopt;
    if (qFromLittleEndian<quint32>(data->constData() + 1) !=
        ZipCrc32(Name.constData(), Name.size()))
        return std::nullopt;
    return data->mid(5);
}

std::optional<TAesField> FindAes(const QByteArray &Extra)
{
    const std::optional<QByteArray> data = Find(Extra, ExtraAes);
    // Vendor version (2), vendor ID (2), strength (1), actual method (2).
    if (!data || data->size() < 7)
        return std::nullopt;
    const auto *f = reinterpret_cast<const uchar *>(data->constData());
    TAesField field;
    field.VendorVersion = qFromLittleEndian<quint16>(f);
    // VendorAE needs bytes 2 and 3 to be "AE"; Known requires it.
    field.VendorAE = f[2] == 'A' && f[3] == 'E';
    field.Strength = f[4];
    field.ActualMethod = qFromLittleEndian<quint16>(f + 5);
    return field;
}

} // namespace ExtraFields
