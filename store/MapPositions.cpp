// The map centre and the five saved positions in the settings file.

#include "store/Dmf.h"

#include "store/IniFile.h"

#include <QDir>

#include <algorithm>

namespace {

const QString kSettingsName = QStringLiteral("ridewatch.ini");
const QString kMap = QStringLiteral("MAP");

// The default corners lie 2000 apart on both axes (316885 - 314885 and 550917 - 548917), and they
// serve the centre and the five slots alike.
constexpr qint32 kDefaultMinx = 314885;
constexpr qint32 kDefaultMiny = 548917;
constexpr qint32 kDefaultMaxx = 316885;
constexpr qint32 kDefaultMaxy = 550917;

QString SlotSection(int n)
{
    return QStringLiteral("SAVEMAP") + QString::number(n);
}

// A missing key reads as an empty string, which toInt rejects just like "12.5" or a number beyond
// the int range, so all of these give defaultValue.
qint32 ReadInt(const IniFile& ini, const QString& section, const char* key, qint32 defaultValue)
{
    bool ok = false;
    const int value = ini.value(section, QLatin1String(key)).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void WriteSlot(IniFile& ini, int n, const SavedPosition& slot)
{
    const QString section = SlotSection(n);
    ini.setValue(section, QStringLiteral("MINX"), QString::number(slot.MINX));
    ini.setValue(section, QStringLiteral("MINY"), QString::number(slot.MINY));
    ini.setValue(section, QStringLiteral("MAXX"), QString::number(slot.MAXX));
    ini.setValue(section, QStringLiteral("MAXY"), QString::number(slot.MAXY));
}

}  // namespace

// An exact spelling wins at once. Otherwise the variants are sorted, so the choice does not depend
// on the listing order: of "Ridewatch.ini" and "RIDEWATCH.INI" the second is taken, as capitals
// sort first. With no match the path names a file that save() will create.
QString FindSettingsFile(const QString& dir)
{
    const QDir folder(dir);
    QStringList matches;
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (name == kSettingsName)
            return folder.filePath(name);
        if (name.compare(kSettingsName, Qt::CaseInsensitive) == 0)
            matches << name;
    }
    if (matches.isEmpty())
        return folder.filePath(kSettingsName);
    std::sort(matches.begin(), matches.end());
    return folder.filePath(matches.first());
}

QString Tdmf::iniPath() const
{
    return FindSettingsFile(m_settingsDir);
}

void Tdmf::IniRead()
{
    const IniFile ini = IniFile::load(iniPath());
    Minx = ReadInt(ini, kMap, "MINX", kDefaultMinx);
    Miny = ReadInt(ini, kMap, "MINY", kDefaultMiny);
    Maxx = ReadInt(ini, kMap, "MAXX", kDefaultMaxx);
    Maxy = ReadInt(ini, kMap, "MAXY", kDefaultMaxy);
    for (int n = 1; n <= 5; ++n) {
        SavedPosition& slot = SaveMapArray[n];
        const QString section = SlotSection(n);
        // An absent slot takes the default corners, while a stored 0 stays 0.
        slot.MINX = ReadInt(ini, section, "MINX", kDefaultMinx);
        slot.MINY = ReadInt(ini, section, "MINY", kDefaultMiny);
        slot.MAXX = ReadInt(ini, section, "MAXX", kDefaultMaxx);
        slot.MAXY = ReadInt(ini, section, "MAXY", kDefaultMaxy);
    }
    // A centre of 0 would put the map off the country; slots may be 0 (an empty button).
    if (Minx == 0) Minx = kDefaultMinx;
    // Each coordinate is replaced by itself; text that is no number already became the default in
    // ReadInt.
    if (Miny == 0) Miny = kDefaultMiny;
    if (Maxx == 0) Maxx = kDefaultMaxx;
    if (Maxy == 0) Maxy = kDefaultMaxy;
}

void Tdmf::IniWrite()
{
    // One centre coordinate at or below 0 stops the whole write, slots included, so the file keeps
    // its earlier values.
    if (Minx <= 0 || Miny <= 0 || Maxx <= 0 || Maxy <= 0)
        return;
    // Loaded afresh rather than kept from IniRead, so lines changed in the file since then survive
    // the save.
    IniFile ini = IniFile::load(iniPath());
    ini.setValue(kMap, QStringLiteral("MINX"), QString::number(Minx));
    ini.setValue(kMap, QStringLiteral("MINY"), QString::number(Miny));
    ini.setValue(kMap, QStringLiteral("MAXX"), QString::number(Maxx));
    ini.setValue(kMap, QStringLiteral("MAXY"), QString::number(Maxy));
    for (int n = 1; n <= 5; ++n)
        WriteSlot(ini, n, SaveMapArray[n]);
    ini.save();  // failures are silent by design: the values stay in memory
}

bool Tdmf::StoreSavedPosition(int n, qint32 x, qint32 y)
{
    if (n < 1 || n > 5)
        return false;
    // A point is kept as a rectangle without extent: x 314885, y 548917 gives MINX = MAXX = 314885
    // and MINY = MAXY = 548917.
    SaveMapArray[n] = SavedPosition{x, y, x, y};
    // Written at once: the operator has been told the position is saved.
    IniFile ini = IniFile::load(iniPath());
    // Only this slot's section changes; the centre is left for IniWrite.
    WriteSlot(ini, n, SaveMapArray[n]);
    ini.save();
    return true;
}
