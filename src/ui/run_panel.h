// The run panel: "Create ZIP Files", "Stop", the schedule (now, every day at an hour
// and minute, or every N minutes) and "Close". The panel holds the controls and their
// binding to the saved state; the window starts and stops runs.
//
// Thread: the GUI thread only.
#pragma once

#include "runner/run_check.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class TAppState;
class TMainActions;

class TRunPanel : public QWidget
{
  public:
    TRunPanel(TMainActions &Actions, QWidget *Parent);

    // The schedule controls from the saved state ("ExportPeriod" chooses the option
    // whose stored caption equals it exactly; "HTime", "MTime" and "Minutes" are
    // texts as typed), and back.
    void LoadControls(const TAppState &State);
    void SaveControls(TAppState &State) const;

    // The schedule the controls show, as typed, into the request a run is checked with
    // (run_check.h).
    void ReadSchedule(TRunRequest &Request) const;
    // The schedule's options and fields take input (not while a run goes on).
    void SetScheduleEnabled(bool Enabled);

    // The user changed the schedule (to be saved).
    std::function<void()> OnChanged;

    QRadioButton &NowOption() const { return *FNow; }
    QRadioButton &EveryDayOption() const { return *FEveryDay; }
    QRadioButton &EveryOption() const { return *FEvery; }
    QComboBox &HourBox() const { return *FHour; }
    QComboBox &MinuteBox() const { return *FMinute; }
    QLineEdit &MinutesEdit() const { return *FMinutes; }

  private:
    TExportPeriod CheckedPeriod() const;

    QRadioButton *FNow, *FEveryDay, *FEvery;
    QComboBox *FHour, *FMinute;
    QLineEdit *FMinutes;
};
