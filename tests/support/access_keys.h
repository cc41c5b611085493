// Access keys (the underlined letter of "&Add...") of one window or dialog, so that a
// test can find two controls that answer the same Alt+letter: the key then only moves
// the focus between them and triggers neither.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

namespace bwtest
{

// The access key of a caption: the character after a single "&" ("&&" is a plain "&"),
// lower-cased; empty when the caption has none.
inline QString AccessKeyOf(const QString &Caption)
{
    for (qsizetype i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != QLatin1Char('&'))
            continue;
        if (Caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return Caption.mid(i + 1, 1).toLower();
    }
    return {};
}

// Every access key of Window that more than one control answers, each with the captions
// that share it ("d: &DLL/EXE file version... | A&dd..."). Only controls that are shown
// with Window count (a page that is not shown answers no key); controls of dialogs that
// are windows of their own are not Window's. The window must have been shown.
inline QStringList SharedAccessKeys(QWidget &Window)
{
    QMap<QString, QStringList> ByKey;
    const auto Note = [&](QWidget *Control, const QString &Caption) {
        if (Control->window() != &Window || !Control->isVisibleTo(&Window))
            return;
        const QString Key = AccessKeyOf(Caption);
        if (!Key.isEmpty())
            ByKey[Key] << Caption;
    };
    for (QAbstractButton *Button : Window.findChildren<QAbstractButton *>())
        Note(Button, Button->text());
    for (QLabel *Label : Window.findChildren<QLabel *>())
        if (Label->buddy())
            Note(Label, Label->text());
    for (QGroupBox *Group : Window.findChildren<QGroupBox *>())
        if (Group->isCheckable())
            Note(Group, Group->title());
    for (QTabBar *Tabs : Window.findChildren<QTabBar *>())
        for (int i = 0; i < Tabs->count(); ++i)
            Note(Tabs, Tabs->tabText(i));
    QStringList Shared;
    for (auto It = ByKey.cbegin(); It != ByKey.cend(); ++It)
        if (It.value().size() > 1)
            Shared << It.key() + QStringLiteral(": ") + It.value().join(QStringLiteral(" | "));
    return Shared;
}

} // namespace bwtest
