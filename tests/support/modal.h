// Working modal dialogs from a test: a step is queued to run once a dialog is showing
// (inside its exec()), so the test can fill it in and close it while the call that
// opened it waits. Steps may queue further steps for dialogs opened from that one.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace bwtest
{

// Runs Step once Dialog is visible; gives up (running nothing) after about 5 s, so
// that a dialog that never opens fails the test's expectations instead of hanging.
inline void WhenShown(QWidget &Dialog, std::function<void()> Step, int TriesLeft = 500)
{
    QPointer<QWidget> Watched(&Dialog);
    QTimer::singleShot(TriesLeft == 500 ? 0 : 10,
                       [Watched, Step = std::move(Step), TriesLeft]() mutable {
                           if (!Watched || TriesLeft <= 0)
                               return;
                           if (Watched->isVisible())
                               Step();
                           else
                               WhenShown(*Watched, std::move(Step), TriesLeft - 1);
                       });
}

// The control of the window Parent with the object name Name and type T, or null.
// Controls of dialogs owned by Parent (windows of their own) are not searched.
template <typename T> T *Child(QWidget &Parent, const char *Name)
{
    for (T *Found : Parent.findChildren<T *>(QString::fromLatin1(Name))) {
        auto *Widget = qobject_cast<QWidget *>(Found);
        if (!Widget || Widget->window() == &Parent)
            return Found;
    }
    return nullptr;
}

} // namespace bwtest
