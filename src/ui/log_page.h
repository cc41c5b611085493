// The "Log" page: the report of the current run in a fixed-width font, one line per
// logged text, with Find (next and previous), Copy, Save and a filter that shows the
// failure lines only. New lines keep the view at the bottom while it is at the bottom
// (a line wider than the view included), so a user reading earlier lines is not pulled
// away and one watching the end never loses it.
//
// Thread: the GUI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TMainActions;

class TLogPage : public QWidget
{
  public:
    TLogPage(TMainActions &Actions, QWidget *Parent);

    // Appends one line (a text with line breaks stays one entry of the log). A failure
    // line is marked (bold, in the failure colour) without any text added to it.
    void Append(const QString &Line, bool Failure = false);
    // Appends many lines as one change of the document (one layout, one repaint).
    struct TLine {
        QString Text;
        bool Failure = false;
    };
    void Append(const QList<TLine> &Lines);
    // True when the line with that number (from 0) was appended as a failure.
    bool IsFailureLine(int Line) const;
    void Clear();
    QString Text() const;

    // Selects the next (previous) occurrence of Text after (before) the cursor among
    // the lines shown, wrapping around once; false when there is none, the find field
    // then saying so and the view staying where it was.
    bool FindNext(const QString &Text);
    bool FindPrevious(const QString &Text);
    // Puts the focus into the find field (its text selected) and finds the next
    // occurrence of what it holds.
    void OpenFind();
    // Shows only the failure lines, or every line again.
    void SetFailuresOnly(bool On);
    // The selection, or the whole log when nothing is selected, to the clipboard.
    void CopyToClipboard();
    // Writes the log as UTF-8 text to File; false when that fails.
    bool SaveTo(const QString &File) const;

    QPlainTextEdit &Editor() const { return *FText; }
    QLineEdit &FindEdit() const { return *FFindEdit; }
    QLabel &FindResult() const { return *FFindResult; }
    QCheckBox &FailuresOnlyBox() const { return *FFailuresOnly; }

  protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

  private:
    void SaveAs();
    bool Find(const QString &Text, bool Backward);
    void FollowBottom();

    QPlainTextEdit *FText;
    QLineEdit *FFindEdit;
    QLabel *FFindResult;
    QCheckBox *FFailuresOnly;
    bool FFollow = true;     // the view stays at the bottom as lines come
    bool FScrolling = false; // the page moves the view itself
};
