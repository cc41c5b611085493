// A seam for window tests: records every message box and picker call and answers
// from queues set up by the test, so that no test waits on a modal window. Installed
// for the life of the object.
#pragma once

#include "ui/ui_seam.h"

#include <QList>
#include <QQueue>
#include <QStringList>

class TFakeUiSeam : public TUiSeam
{
  public:
    struct TShownMessage {
        QMessageBox::Icon Icon;
        QString Title;
        QString Text;
        QMessageBox::StandardButtons Buttons;
    };

    TFakeUiSeam() { TUiSeam::Set(this); }
    ~TFakeUiSeam() override { TUiSeam::Set(nullptr); }

    // Answers in order; when the queue is empty a box answers its escape button (No,
    // Cancel or OK) and a picker answers "" (cancelled).
    QQueue<QMessageBox::StandardButton> Answers;
    QQueue<QString> PickedPaths;

    QList<TShownMessage> Messages;
    QStringList Pickers;         // captions of the pickers asked
    QStringList OpenedFolders;   // OpenFolder calls
    QStringList ShownFiles;      // ShowFile calls
    QStringList OpenedDocuments; // OpenDocument calls
    QStringList Notifications;   // Notify calls: summary, a line break, body

    QMessageBox::StandardButton Message(QWidget *, QMessageBox::Icon Icon, const QString &Title,
                                        const QString &Text,
                                        QMessageBox::StandardButtons Buttons) override
    {
        Messages.append({Icon, Title, Text, Buttons});
        if (!Answers.isEmpty())
            return Answers.dequeue();
        for (auto B : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (Buttons.testFlag(B))
                return B;
        return QMessageBox::NoButton;
    }
    QString ExistingDirectory(QWidget *, const QString &Caption, const QString &) override
    {
        Pickers << Caption;
        return PickedPaths.isEmpty() ? QString() : PickedPaths.dequeue();
    }
    QString OpenFileName(QWidget *, const QString &Caption, const QString &,
                         const QString &) override
    {
        Pickers << Caption;
        return PickedPaths.isEmpty() ? QString() : PickedPaths.dequeue();
    }
    void OpenFolder(const QString &Folder) override { OpenedFolders << Folder; }
    void ShowFile(const QString &File) override { ShownFiles << File; }
    QString SaveFileName(QWidget *, const QString &Caption, const QString &,
                         const QString &) override
    {
        Pickers << Caption;
        return PickedPaths.isEmpty() ? QString() : PickedPaths.dequeue();
    }
    void OpenDocument(const QString &File) override { OpenedDocuments << File; }
    void Notify(const QString &Summary, const QString &Body) override
    {
        Notifications << Summary + QLatin1Char('\n') + Body;
    }

    QString LastText() const { return Messages.isEmpty() ? QString() : Messages.last().Text; }
};
