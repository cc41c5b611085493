/*
 * Builds the About page and the version and manual lookups that other code also calls. The page is
 * one row: the icon on the left and a column of labels on the right. The maker line is a link, and
 * each activation looks the manual up again, then either opens it or warns that it is missing. The
 * version text comes from a build-time macro and the build's CPU architecture, so it is fixed for
 * the life of the process.
 */
#include "ui/about_page.h"

#include "ui/list_page_parts.h"
#include "ui/ui_seam.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSysInfo>
#include <QVBoxLayout>

QString ShortVersion()
{
    return QStringLiteral(BW_VERSION);
}

QString LongVersion()
{
    // Only "x86_64" is renamed; any other architecture Qt reports is shown as it stands, e.g.
    // "arm64" gives "1.34 [arm64]".
    QString Arch = QSysInfo::buildCpuArchitecture();
    if (Arch == QLatin1String("x86_64"))
        Arch = QStringLiteral("x64");
    return QStringLiteral("%1 [%2]").arg(ShortVersion(), Arch);
}

QString ManualPath()
{
    const QString AppDir = QCoreApplication::applicationDirPath();
    // The installed README is tried before the source tree's, so the installed one wins when both
    // exist.
    for (const QString &Candidate : {AppDir + QStringLiteral("/../share/doc/bundlewick/README.md"),
                                     QStringLiteral(BW_SOURCE_DIR "/README.md")}) {
        // cleanPath folds the "..": an application folder /usr/bin gives
        // /usr/share/doc/bundlewick/README.md.
        if (QFileInfo(Candidate).isFile())
            return QDir::cleanPath(Candidate);
    }
    return {};
}

TAboutPage::TAboutPage(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("AboutPage"));
    auto *Layout = new QHBoxLayout(this);
    auto *Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("AboutIcon"));
    Icon->setAccessibleName(QStringLiteral("Bundlewick icon"));
    // The SVG is rendered at 32 by 32 logical pixels times the screen's pixel ratio, so it stays
    // sharp on a high-density screen.
    Icon->setPixmap(QIcon(QStringLiteral(":/bundlewick/bundlewick.svg"))
                        .pixmap(QSize(32, 32), devicePixelRatioF()));
    Icon->setAlignment(Qt::AlignTop);
    Layout->addWidget(Icon, 0, Qt::AlignTop);

    auto *Texts = new QVBoxLayout;
    FTitle = new QLabel(QStringLiteral("Bundlewick %1").arg(ShortVersion()), this);
    FTitle->setObjectName(QStringLiteral("AboutTitleLabel"));
    QFont TitleFont = FTitle->font();
    TitleFont.setBold(true);
    TitleFont.setPointSizeF(TitleFont.pointSizeF() * 1.4);
    FTitle->setFont(TitleFont);
    FNotice = new QLabel(QStringLiteral("Copyright \u00A9 20%1")
                             .arg(QDate::currentDate().year() - 2000, 2, 10, QLatin1Char('0')),
                         this);
    FNotice->setObjectName(QStringLiteral("AboutNoticeLabel"));
    auto *Maker =
        new TLinkLabel(QStringLiteral("The Bundlewick authors"), QStringLiteral("manual"), this);
    Maker->setObjectName(QStringLiteral("AboutMakerLink"));
    Maker->setAccessibleName(QStringLiteral("The Bundlewick authors: open the manual"));
    Maker->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Maker->setFocusPolicy(Qt::TabFocus);
    connect(Maker, &QLabel::linkActivated, this, [this] {
        // Looked up at each click rather than once, so a README installed after the page was built
        // is still found.
        const QString Manual = ManualPath();
        if (Manual.isEmpty())
            TUiSeam::Current().Message(this, QMessageBox::Warning, window()->windowTitle(),
                                       QStringLiteral("The manual (README.md) is not installed "
                                                      "with this copy of Bundlewick."),
                                       QMessageBox::Ok);
        else
            OpenDocumentOrSay(this, Manual);
    });
    FEdition =
        new QLabel(QStringLiteral("%1-Bit %2Edition").arg(QSysInfo::WordSize).arg(QString()), this);
    FEdition->setObjectName(QStringLiteral("AboutEditionLabel"));
    for (QLabel *Label : {FTitle, FNotice, FEdition})
        Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Texts->addWidget(FTitle);
    Texts->addWidget(FNotice);
    Texts->addWidget(Maker);
    Texts->addWidget(FEdition);
    // The stretch keeps the labels packed at the top when the page is taller than they are.
    Texts->addStretch(1);
    Layout->addLayout(Texts, 1);
}
