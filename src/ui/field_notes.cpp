/*
 * Makes the labels beside fields: Hint also gives Field that text as its accessible description,
 * Note starts hidden and mouse-selectable, and ShowNote hides it again on empty text.
 */
#include "ui/field_notes.h"

#include <QLabel>
#include <QWidget>

QLabel *Hint(const QString &Text, QWidget *Field, QWidget *Parent)
{
    auto *Label = new QLabel(Text, Parent);
    Label->setWordWrap(true);
    Field->setAccessibleDescription(Text);
    return Label;
}

QLabel *Note(const QString &Name, QWidget *Parent)
{
    auto *Label = new QLabel(Parent);
    Label->setObjectName(Name);
    Label->setWordWrap(true);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label->hide();
    return Label;
}

void ShowNote(QLabel *Label, const QString &Text)
{
    Label->setText(Text);
    Label->setVisible(!Text.isEmpty());
}
