// The window's own state between starts: its size, position and maximised state, the
// active page, the column widths of both lists and the register's sort. It is kept apart
// from the user's data, in "window.ini" in $XDG_STATE_HOME/Bundlewick (default
// ~/.local/state), so that moving the settings to another machine never carries a
// window size along and a layout never reaches the settings' merges.
//
// Thread: the GUI thread only.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

struct TWindowLayout {
    QSize Size;
    std::optional<QPoint> Position;
    bool Maximized = false;
    int Page = 0;
    QList<int> ProjectColumns; // device-independent pixels; empty: sized to contents
    QList<int> ZIPFileColumns;
    int ZIPSortColumn = 0;
    bool ZIPSortAscending = false;

    // "window.ini" in the folder above; empty when there is no home to put it in.
    static QString FileName();
    // The layout of File; nullopt when the file is missing or holds no size (a first
    // start). Values that cannot be read keep their defaults.
    static std::optional<TWindowLayout> Load(const QString &File);
    // Writes File (and its folder); false when that failed.
    bool Save(const QString &File) const;
};

// Where a window of Wanted size (and position, when known) goes so that it lies within
// Available (a screen's area less its panels) whole: the size is cut down to Available,
// and a position that would put any part outside it is replaced by the centre.
QRect FitToScreen(QSize Wanted, const std::optional<QPoint> &Position, const QRect &Available);
