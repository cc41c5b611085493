// The texts the editing windows show beside their fields: a hint that stays, and a note
// under an edit that shows only while it has something to say.
//
// Thread: the GUI thread only.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// A hint under or beside Field, in the text's own colour (a dimmed hint is hard to
// read); a screen reader says it as Field's description.
QLabel *Hint(const QString &Text, QWidget *Field, QWidget *Parent);
// A note under an edit, named Name (tests find it by that name), hidden until ShowNote
// gives it a text.
QLabel *Note(const QString &Name, QWidget *Parent);
// Shows Text in Label, or hides Label when Text is empty.
void ShowNote(QLabel *Label, const QString &Text);
