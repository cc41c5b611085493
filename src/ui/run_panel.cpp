/*
 * Builds the run panel's command buttons and schedule controls and binds them both ways.
 * LoadControls copies TAppState into the controls, SaveControls copies them back, and ReadSchedule
 * fills a TRunRequest; the last two share CheckedPeriod. OnChanged is connected only to signals
 * caused by the user (clicked, activated, textEdited). The setChecked and setText calls in
 * LoadControls therefore never report a change.
 */
#include "ui/run_panel.h"

#include "startup/app_state.h"
#include "ui/bw_actions.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// An editable drop-down of two-digit numbers from 0 to Last.
QComboBox *MakeNumberBox(QWidget *Parent, const QString &Name, const QString &Accessible, int Last)
{
    auto *Box = new QComboBox(Parent);
    Box->setObjectName(Name);
    Box->setAccessibleName(Accessible);
    Box->setEditable(true);
    // The text field inside is what a screen reader lands on: it has the name too.
    Box->lineEdit()->setAccessibleName(Accessible);
    // Typed text stays in the field and is not added to the list.
    Box->setInsertPolicy(QComboBox::NoInsert);
    for (int I = 0; I <= Last; ++I)
        Box->addItem(QStringLiteral("%1").arg(I, 2, 10, QLatin1Char('0')));
    // The box is only as wide as two characters plus the icon.
    Box->setMinimumContentsLength(2);
    Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return Box;
}

} // namespace

TRunPanel::TRunPanel(TMainActions &Actions, QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("RunPanel"));
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    QPushButton *Create = MakeActionButton(Actions[maCreateZIPFiles], this);
    QFont Bold = Create->font();
    Bold.setBold(true);
    Create->setFont(Bold);
    // Create is marked as the main command by its bold font alone.
    Create->setDefault(false);
    Layout->addWidget(Create);
    Layout->addWidget(MakeActionButton(Actions[maStop], this));
    Layout->addSpacing(8);

    FNow = new QRadioButton(QStringLiteral("&Now"), this);
    FNow->setObjectName(QStringLiteral("NowRadio"));
    FNow->setChecked(true);
    FEveryDay = new QRadioButton(QStringLiteral("Every da&y"), this);
    FEveryDay->setObjectName(QStringLiteral("EveryDayRadio"));
    FEvery = new QRadioButton(QStringLiteral("Eve&ry"), this);
    FEvery->setObjectName(QStringLiteral("EveryRadio"));
    FHour = MakeNumberBox(this, QStringLiteral("HourCombo"), QStringLiteral("Hour"), 23);
    FMinute = MakeNumberBox(this, QStringLiteral("MinuteCombo"), QStringLiteral("Minute"), 59);
    FMinutes = new QLineEdit(QStringLiteral("10"), this);
    FMinutes->setObjectName(QStringLiteral("MinutesEdit"));
    FMinutes->setAccessibleName(QStringLiteral("Interval in minutes"));
    // Room for five digits plus 16 pixels for the frame.
    FMinutes->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    for (QRadioButton *Option : {FNow, FEveryDay, FEvery})
        Option->setAccessibleName(PlainCaption(Option->text()));

    auto *Grid = new QGridLayout;
    // Rows 0, 1 and 3 hold the options across all four columns. Row 2 holds "at" HH ":" MM, and
    // row 4 holds the minutes field with its label across columns 2 and 3.
    Grid->addWidget(FNow, 0, 0, 1, 4);
    Grid->addWidget(FEveryDay, 1, 0, 1, 4);
    // Labels tied to the fields they describe, for screen readers.
    auto *At = new QLabel(QStringLiteral("at"), this);
    At->setBuddy(FHour);
    auto *Colon = new QLabel(QStringLiteral(":"), this);
    Colon->setBuddy(FMinute);
    auto *MinutesLabel = new QLabel(QStringLiteral("minutes"), this);
    MinutesLabel->setBuddy(FMinutes);
    Grid->addWidget(At, 2, 0, Qt::AlignRight);
    Grid->addWidget(FHour, 2, 1);
    Grid->addWidget(Colon, 2, 2);
    Grid->addWidget(FMinute, 2, 3);
    Grid->addWidget(FEvery, 3, 0, 1, 4);
    Grid->addWidget(FMinutes, 4, 1);
    Grid->addWidget(MinutesLabel, 4, 2, 1, 2);
    Layout->addLayout(Grid);
    Layout->addStretch(1);
    Layout->addWidget(MakeActionButton(Actions[maClose], this));

    const auto Changed = [this] {
        if (OnChanged)
            OnChanged();
    };
    for (QRadioButton *Option : {FNow, FEveryDay, FEvery})
        connect(Option, &QRadioButton::clicked, this, Changed);
    for (QComboBox *Box : {FHour, FMinute}) {
        connect(Box, &QComboBox::activated, this, Changed);
        connect(Box->lineEdit(), &QLineEdit::textEdited, this, Changed);
    }
    connect(FMinutes, &QLineEdit::textEdited, this, Changed);
}

void TRunPanel::SetScheduleEnabled(bool Enabled)
{
    // The explicit list type is needed because the braces mix three widget types.
    for (QWidget *Option :
         std::initializer_list<QWidget *>{FNow, FEveryDay, FEvery, FHour, FMinute, FMinutes})
        Option->setEnabled(Enabled);
}

void TRunPanel::LoadControls(const TAppState &State)
{
    // An ExportPeriod outside these three leaves the checked option as it was.
    switch (State.ExportPeriod) {
    case TExportPeriod::EveryDay:
        FEveryDay->setChecked(true);
        break;
    case TExportPeriod::MinutesPeriod:
        FEvery->setChecked(true);
        break;
    case TExportPeriod::Now:
        FNow->setChecked(true);
        break;
    }
    // The texts go in as stored, even if they match no item, such as "7" or "ab"; nothing is
    // checked here.
    FHour->setEditText(State.HTime);
    FMinute->setEditText(State.MTime);
    FMinutes->setText(State.Minutes);
}

TExportPeriod TRunPanel::CheckedPeriod() const
{
    // Now is the fallback whenever neither of the other two options is checked.
    return FEveryDay->isChecked() ? TExportPeriod::EveryDay
           : FEvery->isChecked()  ? TExportPeriod::MinutesPeriod
                                  : TExportPeriod::Now;
}

void TRunPanel::SaveControls(TAppState &State) const
{
    State.ExportPeriod = CheckedPeriod();
    State.HTime = FHour->currentText();
    State.MTime = FMinute->currentText();
    State.Minutes = FMinutes->text();
}

// The same readings as SaveControls, passed on unchecked as typed.
void TRunPanel::ReadSchedule(TRunRequest &Request) const
{
    Request.Period = CheckedPeriod();
    Request.HTime = FHour->currentText();
    Request.MTime = FMinute->currentText();
    Request.Minutes = FMinutes->text();
}
