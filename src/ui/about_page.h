// The "About" page: the program's icon, name and version, the notice line ending in the
// current year, the maker as a link to the manual installed with the program, and the
// edition.
//
// Thread: the GUI thread only.
#pragma once

#include <QWidget>

class QLabel;

// "1.34" and "1.34 [x64]" (the build's architecture).
QString ShortVersion();
QString LongVersion();
// The manual (README) installed with the program, or the one of the source tree when
// the program runs from its build folder; empty when neither is there.
QString ManualPath();

class TAboutPage : public QWidget
{
  public:
    explicit TAboutPage(QWidget *Parent);

    QLabel &TitleLabel() const { return *FTitle; }
    QLabel &NoticeLabel() const { return *FNotice; }
    QLabel &EditionLabel() const { return *FEdition; }

  private:
    QLabel *FTitle;
    QLabel *FNotice;
    QLabel *FEdition;
};
