/*
 * Opens the user manual as one shared document in a frameless dark window and jumps to its
 * bookmarks. openManualDocument() finds the file, builds window and document, and registers the
 * document as the shared one; later calls reuse it, and only then is a jump scheduled and the
 * window raised. The jump runs from a timer, turns the number into a localized label and looks
 * that label up in the outline. The window paints its own title strip and body into one background
 * image, so title and size both feed that image. Closing the window deletes it together with the
 * document, which clears the shared pointer.
 */
#include "app/ManualDocument.h"

#include "app/AppController.h"

#include "foundation/ModifierKeys.h"
#include "platform/Localization.h"
#include "platform/gui/Paths.h"
#include "widgets/PdfPageView.h"
#include "widgets/WindowCloseKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace marvesto_paths {
// Where the build wrote the manual (a unit generated with the build).
QString manualFile();
} // namespace marvesto_paths

namespace {

// Does not own the document: windowControllerDidLoadNib() sets it and the destructor clears it, so
// it is non-null only while a manual is open.
ManualDocument* gSharedManual = nullptr;

// An empty list means no override, so setting an empty list brings the program's own paths back.
QStringList& searchPathOverride()
{
    static QStringList paths;
    return paths;
}

// Keeps the divider between 64 points from the top and 0.8 of the height.
class ManualSplitView : public QSplitter {
public:
    explicit ManualSplitView(QWidget* parent) : QSplitter(Qt::Vertical, parent)
    {
        setObjectName(QStringLiteral("manualSplitView"));
        // A collapsible pane can be dragged shut in spite of its minimum height, which would
        // defeat the limits below.
        setChildrenCollapsible(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The limits depend on the new height, so they are set before the base class lays the
        // panes out for it.
        applyLimits();
        QSplitter::resizeEvent(event);
    }
    void childEvent(QChildEvent* event) override
    {
        QSplitter::childEvent(event);
        if (event->added())
            applyLimits();
    }

private:
    void applyLimits()
    {
        // With fewer than two panes widget(1) is null, and there is no divider to limit.
        if (count() < 2)
            return;
        const qreal height = this->height();
        const qreal maximum = ManualDocument::constrainMaxCoordinate(height, 0, height);
        widget(0)->setMinimumHeight(int(std::ceil(ManualDocument::constrainMinCoordinate(0, 0))));
        // The divider's limits are expressed as minimum heights of the panes. At height 600 the
        // divider may go down to 480, which leaves 120; with a 5 pixel handle the lower pane gets
        // a minimum of 115. At height 20 the same sum is 4 - 5, so the clamp keeps the minimum
        // from going negative.
        widget(1)->setMinimumHeight(std::max(0, int(std::ceil(height - maximum)) - handleWidth()));
    }
};

} // namespace

// ---- ManualWindow ---------------------------------------------------------

ManualWindow::ManualWindow(QWidget* parent) : PolishedMetallWindow(parent)
{
    // Move events now arrive with no button down too, so mouseMoveEvent() has to check that a drag
    // is really under way.
    setMouseTracking(true);
}

void ManualWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The grab point is kept relative to the frame's corner, in screen coordinates, because
        // move() also places the frame. Pressed at (500, 300) with the frame at (400, 250), the
        // offset is (100, 50); a pointer at (520, 310) then puts the frame at (420, 260).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    PolishedMetallWindow::mousePressEvent(event);
}

void ManualWindow::mouseMoveEvent(QMouseEvent* event)
{
    // The button is tested as well as the offset, so a stale offset left by a release that never
    // arrived cannot drag the window.
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    PolishedMetallWindow::mouseMoveEvent(event);
}

void ManualWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragOffset_.reset();
    PolishedMetallWindow::mouseReleaseEvent(event);
}

// ---- BlackManualWindow ----------------------------------------------------

BlackManualWindow::BlackManualWindow(QWidget* parent) : ManualWindow(parent)
{
    setObjectName(QStringLiteral("manualWindow"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Lets the transparent pixels outside the rounded corners of backgroundImage() show what lies
    // behind the window.
    setAttribute(Qt::WA_TranslucentBackground, true);
    // The window is created without a parent, so closing is what frees it; the document goes with
    // it as its child, and the next opening builds both anew.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAccessibleName(platform::localizedString(QLatin1String(ManualDocument::kTitleKey)));
    // No system title bar: the strip carries the close control, and the keys
    // close it as they close the other tool windows.
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("manualCloseButton"));
    close->setAccessibleName(tr("Close"));
    close->setToolTip(tr("Close"));
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet(QStringLiteral("QToolButton { color: #e6e6e6; border: none; padding: 0; }"
                                        "QToolButton:hover { color: white; background: #555; border-radius: 3px; }"));
    // With an inset of 19 the button is 16 pixels square at (3, 4), so it ends exactly where the
    // title's text area begins and is centred in the 24 pixel strip.
    const int side = kTitleInset - 3;
    close->setGeometry(3, (kTitleStripHeight - side) / 2, side, side);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    windowclosekeys::install(this);
}

void BlackManualWindow::setTitle(const QString& title)
{
    theTitle_ = title;
    setWindowTitle(title);
    // The title is painted into the background image, so a new one appears in the strip only once
    // backgroundImage() has run again. The flag itself keeps its value.
    setPolishedOnlyOnKey(isPolishedOnlyOnKey());
}

QColor BlackManualWindow::getBackGroundColor(double alpha)
{
    return QColor::fromRgbF(kBodyWhite, kBodyWhite, kBodyWhite, alpha);
}

QImage BlackManualWindow::backgroundImage(const QSize& size) const
{
    // An empty size would give a null image that cannot be painted on, hence at least one pixel
    // each way.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = size.width();
    const qreal height = size.height();
    const qreal strip = std::min<qreal>(kTitleStripHeight, height);
    const qreal alpha = backAlphaValue();

    // The body under the strip: its lower corners rounded (the upper ones
    // lie under the strip).
    QPainterPath body;
    // The body starts one corner radius above the strip's lower edge. At height 560 it runs from
    // 18 to 560, and the opaque strip, painted afterwards, covers its upper corners.
    body.addRoundedRect(QRectF(0, strip - kCornerRadius, width, height - strip + kCornerRadius), kCornerRadius,
                        kCornerRadius);
    painter.fillPath(body, getBackGroundColor(alpha));

    // The strip with its upper corners rounded.
    QPainterPath top;
    top.moveTo(0, strip);
    top.lineTo(0, kCornerRadius);
    // Angles count counter-clockwise from three o'clock, so this goes clockwise from the left edge
    // (180) to the top (90); the right corner goes on from 90 to 0.
    top.arcTo(QRectF(0, 0, 2 * kCornerRadius, 2 * kCornerRadius), 180, -90);
    top.lineTo(width - kCornerRadius, 0);
    top.arcTo(QRectF(width - 2 * kCornerRadius, 0, 2 * kCornerRadius, 2 * kCornerRadius), 90, -90);
    top.lineTo(width, strip);
    top.closeSubpath();
    painter.fillPath(top, QColor::fromRgbF(kTitleStripWhite, kTitleStripWhite, kTitleStripWhite, alpha));

    QFont font = this->font();
    // Two points smaller than the window's font but at least 7. A font sized in pixels reports -1
    // points and so also gets 7.
    font.setPointSizeF(std::max<qreal>(font.pointSizeF() - 2, 7));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The inset is taken from both sides, which keeps the title clear of the close button and
    // still centred in the window; a width of 640 leaves 602 for the text.
    const QRectF textRect(kTitleInset, 0, std::max<qreal>(width - 2 * kTitleInset, 0), strip);
    const QString shown = QFontMetrics(font).elidedText(theTitle_, Qt::ElideRight, int(textRect.width()));
    painter.drawText(textRect, Qt::AlignCenter, shown);
    return image;
}

std::optional<QBrush> BlackManualWindow::sizedPolishedBackColor(bool) const
{
    // The image is as large as the window, so the brush does not repeat within it; it is painted
    // afresh on each call.
    return QBrush(backgroundImage(size()));
}

// ---- BlackDrawerView ------------------------------------------------------

void BlackDrawerView::install(QWidget* drawer)
{
    if (!drawer)
        return;
    drawer->setObjectName(drawer->objectName().isEmpty() ? QStringLiteral("drawer") : drawer->objectName());
    drawer->setAutoFillBackground(true);
    QPalette palette = drawer->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, backgroundColor());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, QColor(0xe6, 0xe6, 0xe6));
    drawer->setPalette(palette);
    // The search is recursive but sees only the widgets that exist now, so the drawer has to be
    // filled before install() is called.
    for (QWidget* child : drawer->findChildren<QWidget*>())
        child->setPalette(palette);
}

// ---- ManualDocument -------------------------------------------------------

ManualDocument::ManualDocument(BlackManualWindow* window) : MyPDFDocument(window), window_(window)
{
    setObjectName(QStringLiteral("manualDocument"));
    // The number is read when the timer fires, so the latest one scheduled is the one used.
    jumpTimer_.setCallback([this] { jumpToBookMark(QVariant::fromValue(pendingBookmark_)); });
    // The pages and the search results share a split view.
    auto* mainLayout = findChild<QVBoxLayout*>(QStringLiteral("mainLayout"));
    PdfPageView* pages = pdfView();
    QTableWidget* results = searchTable();
    if (mainLayout && pages && results) {
        // The position is taken before the pages leave the layout, so that the split view can go
        // in at the same place. Removing a widget from a layout does not delete it; the splitter
        // becomes its new parent.
        const int at = mainLayout->indexOf(pages);
        mainLayout->removeWidget(pages);
        mainLayout->removeWidget(results);
        auto* split = new ManualSplitView(pages->parentWidget());
        // Lifts any height limit on the results, so that the divider alone decides how tall they
        // are.
        results->setMaximumHeight(QWIDGETSIZE_MAX);
        split->addWidget(pages);
        split->addWidget(results);
        // Extra height goes to the pages, while the results keep theirs when the window grows.
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        mainLayout->insertWidget(at, split, 1);
        splitView_ = split;
    }
    BlackDrawerView::install(drawer());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, BlackManualWindow::getBackGroundColor(1.0));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    setPalette(palette);
}

ManualDocument::~ManualDocument()
{
    // A document that never became the shared one must not clear another's pointer.
    if (gSharedManual == this)
        gSharedManual = nullptr;
}

ManualDocument* ManualDocument::sharedManualDocument()
{
    return gSharedManual;
}

QStringList ManualDocument::manualSearchPaths()
{
    // Override paths are returned just as they were given; only the program's own paths are made
    // absolute.
    if (!searchPathOverride().isEmpty())
        return searchPathOverride();
    // Where an installed program keeps its data, then the build tree.
    QStringList paths{QCoreApplication::applicationDirPath() + QStringLiteral("/../share/marvesto-lg/")
                      + QLatin1String(kManualFileName)};
    paths << marvesto_paths::manualFile();
    for (QString& path : paths)
        path = QFileInfo(path).absoluteFilePath();
    return paths;
}

void ManualDocument::setManualSearchPaths(const QStringList& paths)
{
    searchPathOverride() = paths;
}

QString ManualDocument::getManualPath()
{
    for (const QString& path : manualSearchPaths()) {
        const QFileInfo info(path);
        // A directory with the manual's name is passed over and the search goes on.
        if (info.exists() && info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}

QString ManualDocument::displayName()
{
    return platform::localizedString(QLatin1String(kTitleKey));
}

bool ManualDocument::openManualDocument(std::optional<unsigned> bookmark)
{
    if (!gSharedManual) {
        const QString path = getManualPath();
        // Checked before anything is built, so a missing manual leaves no empty window behind.
        if (path.isEmpty())
            return false;
        auto* window = new BlackManualWindow;
        auto* document = new ManualDocument(window);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(1, BlackManualWindow::kTitleStripHeight, 1, int(BlackManualWindow::kCornerRadius));
        layout->addWidget(document);
        document->openFile(path);
        // This registers the document as the shared one; without it the test further down would
        // report failure and the next call would build a second window.
        document->windowControllerDidLoadNib();
        QSize size = window->sizeHint().expandedTo(QSize(640, 560));
        // Never larger than the screen's free area: the page view scrolls
        // what does not fit.
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        if (PdfPageView* view = document->pdfView())
            view->setMinimumWidth(std::min(view->minimumWidth(), kMinimumPageViewWidth));
        // The frame does not hold the window at the page's full size.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // The minimum must not exceed the size just fitted to the screen: with 460 by 340 free,
        // the usual 480 by 360 shrinks to 460 by 340.
        window->setMinimumSize(kMinimumWindowSize.boundedTo(size));
        window->resize(size);
        window->show();
    }
    if (!gSharedManual)
        return false;
    // Runs for a manual that was already open as well as for a new one.
    if (bookmark)
        gSharedManual->scheduleJump(*bookmark);
    if (BlackManualWindow* window = gSharedManual->window()) {
        window->raise();
        window->activateWindow();
    }
    return true;
}

void ManualDocument::windowControllerDidLoadNib()
{
    if (window_) {
        window_->setTitle(displayName());
        window_->setMouseTracking(true);
    }
    if (pdfView())
        pdfView()->setMinimumHeight(int(kSplitMinimum));
    gSharedManual = this;
}

void ManualDocument::scheduleJump(unsigned bookmark)
{
    pendingBookmark_ = bookmark;
    jumpTimer_.start(kJumpDelay);
}

QByteArray ManualDocument::dataOfType(const QString& type) const
{
    if (type != QLatin1String(kFileType))
        return {};
    QFile file(getManualPath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return {};
    if (uchar* mapped = file.map(0, file.size())) {
        // Makes a deep copy, which is needed because the mapping is gone after the next statement.
        QByteArray data(reinterpret_cast<const char*>(mapped), file.size());
        file.unmap(mapped);
        return data;
    }
    // Reached when the file could not be mapped; it is then read the ordinary way.
    return file.readAll();
}

void ManualDocument::jumpToBookMark(const QVariant& number)
{
    bool isNumber = false;
    const unsigned value = number.toUInt(&isNumber);
    // A string such as "3" would convert to a number without error, so the type is tested
    // separately to turn text away.
    if (!isNumber || number.typeId() == QMetaType::QString)
        return;
    // The number 3 gives the key "MBookMark_3", whose localized text must equal an outline label
    // exactly. The translations and the manual's outline therefore have to be changed together.
    const QString label = platform::localizedString(QString::fromLatin1(kBookMarkKey).arg(value));
    const PdfOutline::Entry* entry = searchBookMark(label, outline().entries());
    // An entry whose page lies outside the loaded document is ignored, and the view stays where it
    // is.
    if (entry && pdfView() && entry->pageIndex >= 0 && entry->pageIndex < pdfView()->pageCount())
        pdfView()->goToPage(entry->pageIndex);
}

// Calls the list overload for the children, which calls back here for each of them. A parent
// therefore wins over its descendants, and earlier branches over later ones. The result points
// into the tree passed in and is valid only as long as that tree.
const PdfOutline::Entry* ManualDocument::searchBookMark(const QString& label, const PdfOutline::Entry& basis)
{
    if (basis.label == label)
        return &basis;
    return searchBookMark(label, basis.children);
}

const PdfOutline::Entry* ManualDocument::searchBookMark(const QString& label, const QList<PdfOutline::Entry>& roots)
{
    for (const PdfOutline::Entry& entry : roots) {
        if (const PdfOutline::Entry* found = searchBookMark(label, entry))
            return found;
    }
    return nullptr;
}

qreal ManualDocument::constrainMinCoordinate(qreal, int)
{
    return kSplitMinimum;
}

qreal ManualDocument::constrainMaxCoordinate(qreal proposed, int dividerIndex, qreal splitHeight)
{
    // Only the first divider is limited: at a height of 600 it stops at 480, while other dividers
    // keep the proposed position.
    return dividerIndex == 0 ? kSplitMaximumShare * splitHeight : proposed;
}

// ---- ManualDocumentButton -------------------------------------------------

ManualDocumentButton::ManualDocumentButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { sendAction(); });
}

bool ManualDocumentButton::manualDocumentAction()
{
    AppController* controller = AppController::sharedAppController();
    if (!controller)
        return false;
    // The Shift state is read at the moment of the call. The result of this method says that the
    // controller was asked, not that a manual opened.
    controller->openManual(false, isShiftKeyDown(), unsigned(tag_));
    return true;
}

bool ManualDocumentButton::sendAction()
{
    if (!manualDocumentAction())
        return false;
    Q_EMIT action();
    return true;
}
