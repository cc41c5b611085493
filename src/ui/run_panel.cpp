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
    Box->setInsertPolicy(QComboBox::NoInsert);
    for (int I = 0; I <= Last; ++I)
        Box->addItem(QStringLiteral("%1").arg(I, 2, 10, QLatin1Char('0')));
    Box->setMinimumContentsLength(2);
    Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return Box;
}

bool ToInt(const QString &Text, int &Value, QString &Error)
{
    bool Ok = false;
    Value = Text.trimmed().toInt(&Ok);
    if (!Ok)
        Error = QStringLiteral("'%1' is not a valid integer value").arg(Text);
    return Ok;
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
    FMinutes->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    for (QRadioButton *Option : {FNow, FEveryDay, FEvery})
        Option->setAccessibleName(PlainCaption(Option->text()));

    auto *Grid = new QGridLayout;
    Grid->addWidget(FNow, 0, 0, 1, 4);
    Grid->addWidget(FEveryDay, 1, 0, 1, 4);
    Grid->addWidget(new QLabel(QStringLiteral("at"), this), 2, 0, Qt::AlignRight);
    Grid->addWidget(FHour, 2, 1);
    Grid->addWidget(new QLabel(QStringLiteral(":"), this), 2, 2);
    Grid->addWidget(FMinute, 2, 3);
    Grid->addWidget(FEvery, 3, 0, 1, 4);
    Grid->addWidget(FMinutes, 4, 1);
    Grid->addWidget(new QLabel(QStringLiteral("minutes"), this), 4, 2, 1, 2);
    Layout->addLayout(Grid);
    Layout->addStretch(1);
    Layout->addWidget(MakeActionButton(Actions[maClose], this));
}

void TRunPanel::LoadControls(const TAppState &State)
{
    if (State.ExportPeriod == ExportPeriodEveryDay)
        FEveryDay->setChecked(true);
    else if (State.ExportPeriod == ExportPeriodEvery)
        FEvery->setChecked(true);
    else if (State.ExportPeriod == ExportPeriodNow)
        FNow->setChecked(true);
    FHour->setEditText(State.HTime);
    FMinute->setEditText(State.MTime);
    FMinutes->setText(State.Minutes);
}

void TRunPanel::SaveControls(TAppState &State) const
{
    State.ExportPeriod = FEveryDay->isChecked() ? ExportPeriodEveryDay
                         : FEvery->isChecked()  ? ExportPeriodEvery
                                                : ExportPeriodNow;
    State.HTime = FHour->currentText();
    State.MTime = FMinute->currentText();
    State.Minutes = FMinutes->text();
}

bool TRunPanel::ReadSchedule(TSchedule &Schedule, QString &Error) const
{
    Schedule = {};
    if (FEveryDay->isChecked()) {
        Schedule.Period = TExportPeriod::EveryDay;
        return ToInt(FHour->currentText(), Schedule.DayHour, Error) &&
               ToInt(FMinute->currentText(), Schedule.DayMinute, Error);
    }
    if (FEvery->isChecked()) {
        Schedule.Period = TExportPeriod::MinutesPeriod;
        return ToInt(FMinutes->text(), Schedule.MinutesPeriod, Error);
    }
    Schedule.Period = TExportPeriod::Now;
    return true;
}
