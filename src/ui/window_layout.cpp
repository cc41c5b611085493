/*
 * Reads and writes the window's layout as an INI file through QSettings, and fits a remembered
 * geometry onto a screen. Lists of numbers are stored as comma-joined text, so Joined and Numbers
 * must stay each other's inverse for the size and the column widths. Load gives up on a file
 * without a usable size; otherwise each key that cannot be read keeps its default. Save creates
 * the state folder first. FitToScreen does not touch the file and works on whatever Load returned.
 */
#include "ui/window_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace
{

QString StateFolder()
{
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask, and the default
    // under the home is used instead.
    const QString State = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(State))
        return State;
    const QString Home = QDir::homePath();
    return Home.isEmpty() ? QString() : Home + QStringLiteral("/.local/state");
}

QString Joined(const QList<int> &Numbers)
{
    QStringList Texts;
    for (int N : Numbers)
        Texts << QString::number(N);
    return Texts.join(QLatin1Char(','));
}

// One part that is not a whole number of at least zero empties the whole list. "800, 600" gives
// {800, 600}, "800,,600" also gives {800, 600} because empty parts are skipped, and "800,-1" gives
// {}.
QList<int> Numbers(const QString &Text)
{
    QList<int> Numbers;
    for (const QString &Part : Text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool Ok = false;
        const int N = Part.trimmed().toInt(&Ok);
        if (!Ok || N < 0)
            return {};
        Numbers << N;
    }
    return Numbers;
}

} // namespace

QString TWindowLayout::FileName()
{
    const QString Folder = StateFolder();
    return Folder.isEmpty() ? QString() : Folder + QStringLiteral("/Bundlewick/window.ini");
}

std::optional<TWindowLayout> TWindowLayout::Load(const QString &File)
{
    if (File.isEmpty() || !QFileInfo(File).isFile())
        return std::nullopt;
    QSettings Ini(File, QSettings::IniFormat);
    const QList<int> Size = Numbers(Ini.value(QStringLiteral("Window/Size")).toString());
    // A size needs exactly two numbers, neither of them zero; anything else counts as a first
    // start.
    if (Size.size() != 2 || Size[0] == 0 || Size[1] == 0)
        return std::nullopt;
    TWindowLayout Layout;
    Layout.Size = QSize(Size[0], Size[1]);
    // Position is parsed here rather than by Numbers because a window on a screen left of or above
    // the primary one has negative coordinates.
    const QStringList Position =
        Ini.value(QStringLiteral("Window/Position")).toString().split(QLatin1Char(','));
    bool OkX = false, OkY = false;
    if (Position.size() == 2) {
        const int X = Position[0].trimmed().toInt(&OkX), Y = Position[1].trimmed().toInt(&OkY);
        if (OkX && OkY)
            Layout.Position = QPoint(X, Y);
    }
    Layout.Maximized = Ini.value(QStringLiteral("Window/Maximized")).toBool();
    // A stored page outside the window's four pages is clamped, so 9 reads as 3 and -1 as 0.
    Layout.Page = qBound(0, Ini.value(QStringLiteral("Window/Page")).toInt(), 3);
    Layout.ProjectColumns = Numbers(Ini.value(QStringLiteral("Projects/Columns")).toString());
    Layout.ZIPFileColumns = Numbers(Ini.value(QStringLiteral("ZIPFiles/Columns")).toString());
    Layout.ZIPSortColumn = qMax(0, Ini.value(QStringLiteral("ZIPFiles/SortColumn")).toInt());
    // A missing or unknown order reads as descending.
    Layout.ZIPSortAscending =
        Ini.value(QStringLiteral("ZIPFiles/SortOrder")).toString() == QLatin1String("ascending");
    return Layout;
}

bool TWindowLayout::Save(const QString &File) const
{
    if (File.isEmpty() || !QDir().mkpath(QFileInfo(File).absolutePath()))
        return false;
    QSettings Ini(File, QSettings::IniFormat);
    Ini.setValue(QStringLiteral("Window/Size"), Joined({Size.width(), Size.height()}));
    if (Position)
        Ini.setValue(QStringLiteral("Window/Position"), Joined({Position->x(), Position->y()}));
    Ini.setValue(QStringLiteral("Window/Maximized"), Maximized);
    Ini.setValue(QStringLiteral("Window/Page"), Page);
    Ini.setValue(QStringLiteral("Projects/Columns"), Joined(ProjectColumns));
    Ini.setValue(QStringLiteral("ZIPFiles/Columns"), Joined(ZIPFileColumns));
    Ini.setValue(QStringLiteral("ZIPFiles/SortColumn"), ZIPSortColumn);
    Ini.setValue(QStringLiteral("ZIPFiles/SortOrder"),
                 ZIPSortAscending ? QStringLiteral("ascending") : QStringLiteral("descending"));
    // sync writes the file now, so that status can report whether the write failed.
    Ini.sync();
    return Ini.status() == QSettings::NoError;
}

// Example with Available at (0,0), 1920x1080: Wanted 800x600 at (1500,100) would reach past x
// 1919, so it is centred at (560,240). Wanted 2400x1200 is first cut down to 1920x1080.
QRect FitToScreen(QSize Wanted, const std::optional<QPoint> &Position, const QRect &Available)
{
    const QSize Size = Wanted.boundedTo(Available.size());
    QRect Place(Position.value_or(QPoint()), Size);
    if (!Position || !Available.contains(Place))
        Place.moveCenter(Available.center());
    return Place;
}
