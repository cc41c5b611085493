/*
 * A read-only log view with find, a failures-only filter, copying and saving. Each log line
 * becomes one or more text blocks whose user state marks failures; the filter hides blocks and
 * find passes over hidden ones. Whether the view follows the end is kept in FFollow, which changes
 * only when the scroll bar moves by other means than FollowBottom, since FollowBottom sets
 * FScrolling around its own move.
 */
#include "ui/log_page.h"

#include "ui/bw_actions.h"
#include "ui/list_page_parts.h"
#include "ui/ui_seam.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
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
    // No wrapping: a long line keeps one row and brings a horizontal scroll bar instead.
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Layout->addWidget(FText, 1);

    // Two groups that sit side by side, or one above the other on a narrow screen.
    auto *FindGroup = new QWidget(this);
    auto *Bar = new QHBoxLayout(FindGroup);
    Bar->setContentsMargins(0, 0, 0, 0);
    auto *FindLabel = new QLabel(QStringLiteral("F&ind:"), this);
    FFindEdit = new QLineEdit(this);
    // At least 16 widths of "x", so the field stays usable when the groups wrap.
    FFindEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 16);
    FFindEdit->setObjectName(QStringLiteral("LogFindEdit"));
    FFindEdit->setAccessibleName(QStringLiteral("Find in log"));
    FFindEdit->setClearButtonEnabled(true);
    // The filter catches Shift+Return, which returnPressed does not tell apart from Return.
    FFindEdit->installEventFilter(this);
    FindLabel->setBuddy(FFindEdit);
    FFindResult = new QLabel(this);
    FFindResult->setObjectName(QStringLiteral("LogFindResult"));
    FFailuresOnly = new QCheckBox(QStringLiteral("Fail&ures only"), this);
    FFailuresOnly->setObjectName(QStringLiteral("FailuresOnlyCheck"));
    Bar->addWidget(FindLabel);
    Bar->addWidget(FFindEdit, 1);
    Bar->addWidget(MakeActionButton(Actions[maFindInLog], this));
    Bar->addWidget(MakeActionButton(Actions[maFindPreviousInLog], this));
    Bar->addWidget(FFindResult);
    auto *MoreGroup = new QWidget(this);
    auto *More = new QHBoxLayout(MoreGroup);
    More->setContentsMargins(0, 0, 0, 0);
    More->addWidget(FFailuresOnly);
    More->addWidget(MakeActionButton(Actions[maCopyLog], this));
    More->addWidget(MakeActionButton(Actions[maSaveLog], this));
    // The two groups go into a flow layout, so on a narrow window the second one wraps below the
    // first.
    auto *Groups = new TFlowLayout;
    Groups->addWidget(FindGroup);
    Groups->addWidget(MoreGroup);
    Layout->addLayout(Groups);

    Actions.AddTo(this, {maCopyLog, maSaveLog});
    connect(FFindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(FFindEdit->text()); });
    connect(Actions[maCopyLog], &QAction::triggered, this, [this] { CopyToClipboard(); });
    connect(Actions[maSaveLog], &QAction::triggered, this, [this] { SaveAs(); });
    connect(FFailuresOnly, &QCheckBox::toggled, this, [this](bool On) { SetFailuresOnly(On); });

    // Following the end: the view stays at the bottom while it is there, also when the
    // range grows later than the text (a wide line brings a horizontal scroll bar,
    // which takes height from the view).
    QScrollBar *Vertical = FText->verticalScrollBar();
    connect(Vertical, &QScrollBar::valueChanged, this, [this, Vertical](int Value) {
        // Any move not made by FollowBottom sets following on only when it lands at the maximum.
        if (!FScrolling)
            FFollow = Value >= Vertical->maximum();
    });
    connect(Vertical, &QScrollBar::rangeChanged, this, [this] {
        if (FFollow)
            FollowBottom();
    });
}

void TLogPage::FollowBottom()
{
    QScrollBar *Vertical = FText->verticalScrollBar();
    // FScrolling keeps the valueChanged handler from reading this move as the user's.
    FScrolling = true;
    Vertical->setValue(Vertical->maximum());
    FScrolling = false;
}

bool TLogPage::eventFilter(QObject *Watched, QEvent *Event)
{
    // Shift+Return in the find field finds backwards.
    if (Watched == FFindEdit && Event->type() == QEvent::KeyPress) {
        const auto *Key = static_cast<QKeyEvent *>(Event);
        if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) &&
            Key->modifiers() == Qt::ShiftModifier) {
            FindPrevious(FFindEdit->text());
            // Consumed, so the edit does not also emit returnPressed and search forwards.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TLogPage::OpenFind()
{
    FFindEdit->setFocus();
    FFindEdit->selectAll();
    // With an empty field the find only takes the focus.
    if (!FFindEdit->text().isEmpty())
        FindNext(FFindEdit->text());
}

namespace
{
// User state of a failure block; other lines get 0, and a block never marked keeps Qt's -1.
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
    // Clearing the foreground lets normal lines take the palette's text colour, so they follow a
    // theme change.
    return Format;
}
} // namespace

void TLogPage::Append(const QString &Line, bool Failure)
{
    // A single line goes through the batch path.
    Append(QList<TLine>{{Line, Failure}});
}

void TLogPage::Append(const QList<TLine> &Lines)
{
    if (Lines.isEmpty())
        return;
    QScrollBar *Bar = FText->verticalScrollBar();
    // The scroll value is kept because inserting text may move it; it is put back below when the
    // view is not following the end.
    const int Kept = Bar->value();
    const bool FailuresOnly = FFailuresOnly->isChecked();
    QTextDocument *Document = FText->document();
    QTextCursor Cursor(Document);
    // One edit block groups the insertion and the marking into a single change of the document.
    Cursor.beginEditBlock();
    Cursor.movePosition(QTextCursor::End);
    // The last block before the insertion; its next block is the first new one.
    QTextBlock Block = Document->lastBlock();
    // An empty document still holds one empty block, so the first line goes into it rather than
    // after a blank line.
    const bool Empty = Document->isEmpty();
    QStringList Texts;
    Texts.reserve(Lines.size());
    for (const TLine &Line : Lines)
        Texts.append(Line.Text);
    // One insertion: each line feed starts a block, as appending line by line does.
    if (!Empty)
        Cursor.insertBlock(QTextBlockFormat(), LineFormat(false));
    // Inserted with the plain format, so the new text does not take the bold red of a failure line
    // it follows.
    Cursor.insertText(Texts.join(QLatin1Char('\n')), LineFormat(false));
    Block = Empty ? Document->firstBlock() : Block.next();
    // Where the new text starts, for the redraw below.
    const int First = Block.position();
    for (const TLine &Line : Lines) {
        // A text with line breaks spans several blocks; each carries the line's mark.
        const int Blocks = int(Line.Text.count(QLatin1Char('\n'))) + 1;
        // Block.isValid stops the walk at the document's end.
        for (int I = 0; I < Blocks && Block.isValid(); ++I, Block = Block.next()) {
            Block.setUserState(Line.Failure ? FailureState : 0);
            Block.setVisible(!FailuresOnly || Line.Failure);
            if (!Line.Failure)
                continue;
            // A cursor from the block's start to its end selects the block's text, which gets the
            // failure format.
            QTextCursor Mark(Block);
            Mark.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            Mark.setCharFormat(LineFormat(true));
        }
    }
    Cursor.endEditBlock();
    if (FailuresOnly)
        Document->markContentsDirty(First, Document->characterCount() - First);
    if (FFollow)
        FollowBottom();
    else
        Bar->setValue(Kept);
}

void TLogPage::SetFailuresOnly(bool On)
{
    if (FFailuresOnly->isChecked() != On) {
        // setChecked emits toggled, which calls back with the same On; the work below then runs
        // once, in that call.
        FFailuresOnly->setChecked(On); // comes back here through "toggled"
        return;
    }
    QTextDocument *Document = FText->document();
    for (QTextBlock Block = Document->begin(); Block.isValid(); Block = Block.next())
        Block.setVisible(!On || Block.userState() == FailureState);
    // The whole document is marked dirty so the layout takes the new visibility, and the viewport
    // is redrawn.
    Document->markContentsDirty(0, Document->characterCount());
    FText->viewport()->update();
    if (FFollow)
        FollowBottom();
}

bool TLogPage::IsFailureLine(int Line) const
{
    // Blocks are numbered from 0; a number outside the document gives an invalid block with state
    // -1, so the result is false.
    return FText->document()->findBlockByNumber(Line).userState() == FailureState;
}

void TLogPage::Clear()
{
    FText->clear();
    // A cleared log follows the end again.
    FFollow = true;
    FFindResult->clear();
}

QString TLogPage::Text() const
{
    return FText->toPlainText();
}

bool TLogPage::FindNext(const QString &Text)
{
    return Find(Text, false);
}

bool TLogPage::FindPrevious(const QString &Text)
{
    return Find(Text, true);
}

bool TLogPage::Find(const QString &Text, bool Backward)
{
    if (Text.isEmpty())
        return false;
    QTextDocument *Document = FText->document();
    const QTextDocument::FindFlags Flags =
        Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts at the edit's cursor; after a hit the cursor holds the match, so the next
    // search starts beyond it.
    QTextCursor From = FText->textCursor();
    // From the cursor to the end (the start), then once more from the other end; lines
    // the filter hides are passed over. Nothing moves until a match is found.
    for (int Pass = 0; Pass < 2; ++Pass) {
        QTextCursor Hit = Document->find(Text, From, Flags);
        while (!Hit.isNull() && !Hit.block().isVisible())
            Hit = Document->find(Text, Hit, Flags);
        if (!Hit.isNull()) {
            FText->setTextCursor(Hit);
            FFindResult->clear();
            return true;
        }
        // The second pass starts from the document's other end, which wraps the search around.
        From = QTextCursor(Document);
        From.movePosition(Backward ? QTextCursor::End : QTextCursor::Start);
    }
    FFindResult->setText(QStringLiteral("Not found."));
    return false;
}

void TLogPage::CopyToClipboard()
{
    const QString Selected = FText->textCursor().selection().toPlainText();
    // Copies the selection, or the whole log when nothing is selected.
    QGuiApplication::clipboard()->setText(Selected.isEmpty() ? Text() : Selected);
}

bool TLogPage::SaveTo(const QString &File) const
{
    QSaveFile Out(File);
    if (!Out.open(QIODevice::WriteOnly))
        return false;
    // The log is written as UTF-8 with a final line feed.
    const QByteArray Bytes = (Text() + QLatin1Char('\n')).toUtf8();
    // QSaveFile replaces the target only on commit; a short write returns false without
    // committing, so an existing file stays as it was.
    return Out.write(Bytes) == Bytes.size() && Out.commit();
}

void TLogPage::SaveAs()
{
    const QString File =
        TUiSeam::Current().SaveFileName(this, QStringLiteral("Save Log"), QString(),
                                        QStringLiteral("Text files (*.txt *.log);;All files (*)"));
    // An empty name means the dialog was cancelled, so nothing is shown.
    if (File.isEmpty() || SaveTo(File))
        return;
    TUiSeam::Current().Message(window(), QMessageBox::Critical, window()->windowTitle(),
                               QStringLiteral("The log could not be saved to \"%1\".").arg(File),
                               QMessageBox::Ok);
}
