#include "ui/log_page.h"

#include "ui/bw_actions.h"
#include "ui/ui_seam.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

TLogPage::TLogPage(TMainActions &Actions, QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("LogPage"));
    auto *Layout = new QVBoxLayout(this);
    FText = new QPlainTextEdit(this);
    FText->setObjectName(QStringLiteral("LogMemo"));
    FText->setAccessibleName(QStringLiteral("Log"));
    FText->setReadOnly(true);
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Layout->addWidget(FText, 1);

    auto *Bar = new QHBoxLayout;
    auto *FindLabel = new QLabel(QStringLiteral("F&ind:"), this);
    FFindEdit = new QLineEdit(this);
    FFindEdit->setObjectName(QStringLiteral("LogFindEdit"));
    FFindEdit->setAccessibleName(QStringLiteral("Find in log"));
    FFindEdit->setClearButtonEnabled(true);
    FindLabel->setBuddy(FFindEdit);
    FFindResult = new QLabel(this);
    Bar->addWidget(FindLabel);
    Bar->addWidget(FFindEdit, 1);
    Bar->addWidget(MakeActionButton(Actions[maFindInLog], this));
    Bar->addWidget(FFindResult);
    Bar->addSpacing(12);
    Bar->addWidget(MakeActionButton(Actions[maCopyLog], this));
    Bar->addWidget(MakeActionButton(Actions[maSaveLog], this));
    Layout->addLayout(Bar);

    Actions.AddTo(this, {maFindInLog, maCopyLog, maSaveLog});
    connect(FFindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(FFindEdit->text()); });
    connect(Actions[maFindInLog], &QAction::triggered, this, [this] {
        FFindEdit->setFocus();
        FFindEdit->selectAll();
        if (!FFindEdit->text().isEmpty())
            FindNext(FFindEdit->text());
    });
    connect(Actions[maCopyLog], &QAction::triggered, this, [this] { CopyToClipboard(); });
    connect(Actions[maSaveLog], &QAction::triggered, this, [this] { SaveAs(); });
}

namespace
{
constexpr int FailureState = 1;

// A red that reads on light and dark backgrounds alike; bold carries the mark where
// colour does not.
QTextCharFormat LineFormat(bool Failure)
{
    QTextCharFormat Format;
    Format.setFontWeight(Failure ? QFont::Bold : QFont::Normal);
    if (Failure)
        Format.setForeground(QColor(215, 58, 50));
    else
        Format.clearForeground();
    return Format;
}
} // namespace

void TLogPage::Append(const QString &Line, bool Failure)
{
    Append(QList<TLine>{{Line, Failure}});
}

void TLogPage::Append(const QList<TLine> &Lines)
{
    if (Lines.isEmpty())
        return;
    QScrollBar *Bar = FText->verticalScrollBar();
    const bool AtBottom = Bar->value() >= Bar->maximum();
    const int Kept = Bar->value();
    QTextDocument *Document = FText->document();
    QTextCursor Cursor(Document);
    Cursor.beginEditBlock();
    Cursor.movePosition(QTextCursor::End);
    QTextBlock Block = Document->lastBlock();
    const bool Empty = Document->isEmpty();
    QStringList Texts;
    Texts.reserve(Lines.size());
    for (const TLine &Line : Lines)
        Texts.append(Line.Text);
    // One insertion: each line feed starts a block, as appending line by line does.
    if (!Empty)
        Cursor.insertBlock(QTextBlockFormat(), LineFormat(false));
    Cursor.insertText(Texts.join(QLatin1Char('\n')), LineFormat(false));
    Block = Empty ? Document->firstBlock() : Block.next();
    for (const TLine &Line : Lines) {
        // A text with line breaks spans several blocks; each carries the line's mark.
        const int Blocks = int(Line.Text.count(QLatin1Char('\n'))) + 1;
        for (int I = 0; I < Blocks && Block.isValid(); ++I, Block = Block.next()) {
            Block.setUserState(Line.Failure ? FailureState : 0);
            if (!Line.Failure)
                continue;
            QTextCursor Mark(Block);
            Mark.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            Mark.setCharFormat(LineFormat(true));
        }
    }
    Cursor.endEditBlock();
    Bar->setValue(AtBottom ? Bar->maximum() : Kept);
}

bool TLogPage::IsFailureLine(int Line) const
{
    return FText->document()->findBlockByNumber(Line).userState() == FailureState;
}

void TLogPage::Clear()
{
    FText->clear();
    FFindResult->clear();
}

QString TLogPage::Text() const
{
    return FText->toPlainText();
}

bool TLogPage::FindNext(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    bool Found = FText->find(Text);
    if (!Found) {
        QTextCursor Start = FText->textCursor();
        Start.movePosition(QTextCursor::Start);
        FText->setTextCursor(Start);
        Found = FText->find(Text);
    }
    FFindResult->setText(Found ? QString() : QStringLiteral("Not found."));
    return Found;
}

void TLogPage::CopyToClipboard()
{
    const QString Selected = FText->textCursor().selection().toPlainText();
    QGuiApplication::clipboard()->setText(Selected.isEmpty() ? Text() : Selected);
}

bool TLogPage::SaveTo(const QString &File) const
{
    QSaveFile Out(File);
    if (!Out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray Bytes = (Text() + QLatin1Char('\n')).toUtf8();
    return Out.write(Bytes) == Bytes.size() && Out.commit();
}

void TLogPage::SaveAs()
{
    const QString File =
        TUiSeam::Current().SaveFileName(this, QStringLiteral("Save Log"), QString(),
                                        QStringLiteral("Text files (*.txt *.log);;All files (*)"));
    if (File.isEmpty() || SaveTo(File))
        return;
    TUiSeam::Current().Message(window(), QMessageBox::Critical, window()->windowTitle(),
                               QStringLiteral("The log could not be saved to \"%1\".").arg(File),
                               QMessageBox::Ok);
}
