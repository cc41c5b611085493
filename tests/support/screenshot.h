// Screenshots of windows for review by eye: each call writes NAME-light.png,
// NAME-dark.png and NAME-scale2.png into the build folder's screenshots/ (the folder
// BW_SCREENSHOTS names), rendering the widget in a light and a dark palette and at a
// device pixel ratio of 2. The widget's own palette is restored afterwards.
#pragma once

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace bwtest
{

inline QPalette DarkPalette()
{
    QPalette P;
    const QColor Window(45, 45, 48), Base(30, 30, 30), Text(230, 230, 230);
    P.setColor(QPalette::Window, Window);
    P.setColor(QPalette::WindowText, Text);
    P.setColor(QPalette::Base, Base);
    P.setColor(QPalette::AlternateBase, Window);
    P.setColor(QPalette::Text, Text);
    P.setColor(QPalette::Button, Window);
    P.setColor(QPalette::ButtonText, Text);
    P.setColor(QPalette::ToolTipBase, Base);
    P.setColor(QPalette::ToolTipText, Text);
    P.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    P.setColor(QPalette::Highlight, QColor(42, 130, 218));
    P.setColor(QPalette::HighlightedText, Qt::white);
    P.setColor(QPalette::Link, QColor(110, 170, 255));
    P.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    P.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    P.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return P;
}

inline QString ScreenshotPath(const QString &File)
{
    QDir().mkpath(QStringLiteral(BW_SCREENSHOTS));
    return QStringLiteral(BW_SCREENSHOTS "/") + File;
}

// A label turns its rich text into a document once, with the link colour of the
// application's palette at that moment; a palette set later must reach the text too,
// as it does when a desktop theme is in force before the window is made.
inline void RelayoutLabels(QWidget &Widget)
{
    for (QLabel *Label : Widget.findChildren<QLabel *>())
        if (const QString Text = Label->text(); Qt::mightBeRichText(Text)) {
            Label->clear(); // setText of the same text changes nothing
            Label->setText(Text);
        }
}

inline QPixmap Render(QWidget &Widget, qreal Ratio)
{
    Widget.ensurePolished();
    QPixmap Pixmap(Widget.size() * Ratio);
    Pixmap.setDevicePixelRatio(Ratio);
    Pixmap.fill(Widget.palette().color(QPalette::Window));
    Widget.render(&Pixmap);
    return Pixmap;
}

// Writes the three screenshots; true when all three were written.
inline bool SaveScreenshots(QWidget &Widget, const QString &Name)
{
    bool Ok = Render(Widget, 1).save(ScreenshotPath(Name + QStringLiteral("-light.png")));
    Ok = Render(Widget, 2).save(ScreenshotPath(Name + QStringLiteral("-scale2.png"))) && Ok;
    const bool OwnPalette = Widget.testAttribute(Qt::WA_SetPalette);
    const QPalette Own = Widget.palette();
    const QPalette Application = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    Widget.setPalette(DarkPalette()); // reaches the children at once
    RelayoutLabels(Widget);
    Ok = Render(Widget, 1).save(ScreenshotPath(Name + QStringLiteral("-dark.png"))) && Ok;
    QApplication::setPalette(Application);
    Widget.setPalette(OwnPalette ? Own : QPalette());
    RelayoutLabels(Widget);
    return Ok;
}

} // namespace bwtest
