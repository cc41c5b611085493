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
        QMessageBox::StandardButton Default;
    };

    TFakeUiSeam() { TUiSeam::Set(this); }
    ~TFakeUiSeam() override { TUiSeam::Set(nullptr); }

    // Answers in order; when the queue is empty a box answers its escape button (No,
    // Cancel or OK) and a picker answers "" (cancelled).
    QQueue<QMessageBox::StandardButton> Answers;
    QQueue<QString> PickedPaths;

    QList<TShownMessage> Messages;
    QStringList Pickers;                         // captions of the pickers asked
    QStringList OpenedFolders;                   // OpenFolder calls
    QStringList ShownFiles;                      // ShowFile calls
    QStringList OpenedDocuments;                 // OpenDocument calls
    QList<TNotice> Notices;                      // Notify calls
    QList<std::function<void()>> ShowLogActions; // their "Show Log", for a test to press
    // What the opening calls answer: false plays a desktop where nothing opens.
    bool Opens = true;

    QMessageBox::StandardButton Message(QWidget *, QMessageBox::Icon Icon, const QString &Title,
                                        const QString &Text, QMessageBox::StandardButtons Buttons,
                                        QMessageBox::StandardButton Default) override
    {
        Messages.append({Icon, Title, Text, Buttons, Default});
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
    bool OpenFolder(const QString &Folder) override
    {
        OpenedFolders << Folder;
        return Opens;
    }
    bool ShowFile(const QString &File) override
    {
        ShownFiles << File;
        return Opens;
    }
    QString SaveFileName(QWidget *, const QString &Caption, const QString &,
                         const QString &) override
    {
        Pickers << Caption;
        return PickedPaths.isEmpty() ? QString() : PickedPaths.dequeue();
    }
    bool OpenDocument(const QString &File) override
    {
        OpenedDocuments << File;
        return Opens;
    }
    void Notify(const TNotice &Notice, std::function<void()> OnShowLog) override
    {
        Notices.append(Notice);
        ShowLogActions.append(std::move(OnShowLog));
    }

    QString LastText() const { return Messages.isEmpty() ? QString() : Messages.last().Text; }
};
