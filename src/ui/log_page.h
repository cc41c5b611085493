// The "Log" page: the report of the current run in a fixed-width font, one line per
// logged text, with Find, Copy and Save. New lines keep the view at the bottom only
// while it is at the bottom, so a user reading earlier lines is not pulled away.
//
// Thread: the GUI thread only.
#pragma once

#include <QWidget>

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

    // Selects the next occurrence of Text after the cursor, wrapping around once;
    // false (and the find field marked) when there is none.
    bool FindNext(const QString &Text);
    // The selection, or the whole log when nothing is selected, to the clipboard.
    void CopyToClipboard();
    // Writes the log as UTF-8 text to File; false when that fails.
    bool SaveTo(const QString &File) const;

    QPlainTextEdit &Editor() const { return *FText; }
    QLineEdit &FindEdit() const { return *FFindEdit; }

  private:
    void SaveAs();

    QPlainTextEdit *FText;
    QLineEdit *FFindEdit;
    QLabel *FFindResult;
};
