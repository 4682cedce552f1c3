/*
 * Checks shapes on a drawing canvas, the file items built on them, and the text helpers that lay
 * out and edit their names. A shape reports each real change three ways: an undo step on its
 * controller's stack, an invalidation, and a notification. Canvas supplies the stack and counts
 * the invalidations; Node supplies file properties that the tests can set. Name editing joins
 * these parts, since typing in the editor renames the item, resizes it and can be undone. One
 * editor and one layout document are shared, so whoever uses them has to hand them back or clear
 * them.
 */
#include "widgets/BaseGraphic.h"
#include "widgets/CanvasController.h"
#include "widgets/DrawingText.h"
#include "widgets/FileItemImage.h"
#include "widgets/FileNode.h"

#include "platform/NotificationCenter.h"
#include "platform/gui/TestArtifacts.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

struct Canvas : CanvasController {
    QUndoStack stack;
    int invalidated = 0;
    QUndoStack* undoStack() override { return &stack; }
    void invalidateGraphic(BaseGraphic&) override { ++invalidated; }
};

TEST(BaseGraphicTest, KnobsFollowThePointAndMirrorWhenTheShapeTurnsOver)
{
    // Bounds (10, 10, 20, 20): left 10, right 30, top 10, bottom 30.
    struct Case {
        // Dragging knob to the point must give these bounds, and becomes is the knob the drag goes
        // on with. For the upper left knob taken to (40, 50), x passes the right edge at 30 and y
        // the bottom at 30, so the shape spans 30 to 40 and 30 to 50 and the pointer now holds the
        // lower right. Middle knobs move along one axis: in (35, 99) the 99 is ignored.
        int knob;
        QPointF to;
        int becomes;
        QRectF bounds;
    } cases[] = {
        {BaseGraphic::UpperLeft, {40, 50}, BaseGraphic::LowerRight, {30, 30, 10, 20}},
        {BaseGraphic::UpperLeft, {5, 5}, BaseGraphic::UpperLeft, {5, 5, 25, 25}},
        {BaseGraphic::UpperRight, {0, 20}, BaseGraphic::UpperLeft, {0, 20, 10, 10}},
        {BaseGraphic::MiddleLeft, {35, 99}, BaseGraphic::MiddleRight, {30, 10, 5, 20}},
        {BaseGraphic::UpperMiddle, {99, 40}, BaseGraphic::LowerMiddle, {10, 30, 20, 10}},
        {BaseGraphic::LowerLeft, {12, 0}, BaseGraphic::UpperLeft, {12, 0, 18, 10}},
        {BaseGraphic::LowerRight, {31, 31}, BaseGraphic::LowerRight, {10, 10, 21, 21}},
    };
    for (const Case& c : cases) {
        auto shape = BaseGraphic::create();
        shape->setBounds({10, 10, 20, 20});
        EXPECT_EQ(shape->resizeByMovingKnob(c.knob, c.to), c.becomes) << c.knob;
        EXPECT_EQ(shape->bounds(), c.bounds) << c.knob;
    }
    // Any two opposite corners will do: the smaller x and y become the origin and the differences
    // the size.
    EXPECT_EQ(SKTRectFromPoints({30, 5}, {10, 25}), QRectF(10, 5, 20, 20));
}

TEST(BaseGraphicTest, LineWidthDrawingBoundsAndHandles)
{
    auto shape = BaseGraphic::create();
    shape->setBounds({10, 10, 20, 20});
    // The thin default line needs less than the minimum of 3, so 3 + 1 = 4 is added on each side:
    // 10 - 4 = 6 and 20 + 8 = 28.
    EXPECT_EQ(shape->drawingBounds(), QRectF(6, 6, 28, 28)) << "at least 3 + 1 on every side";
    shape->setStrokeLineWidth(10);
    EXPECT_EQ(shape->drawingBounds(), QRectF(3, 3, 34, 34)) << "10 / 2 + 1, + 1";
    // A negative width is stored as 0 and also turns the stroke off; a positive width turns it on
    // again.
    shape->setStrokeLineWidth(-2);
    EXPECT_EQ(shape->strokeLineWidth(), 0.0);
    EXPECT_FALSE(shape->drawsStroke());
    shape->setStrokeLineWidth(2);
    EXPECT_TRUE(shape->drawsStroke());

    // A knob is hit within a small square around its point: (31, 29) is one off the corner (30,
    // 30) and (20, 8) is two above the top middle. The centre of the shape belongs to no knob.
    EXPECT_EQ(shape->knobUnderPoint({31, 29}), BaseGraphic::LowerRight);
    EXPECT_EQ(shape->knobUnderPoint({20, 8}), BaseGraphic::UpperMiddle);
    EXPECT_EQ(shape->knobUnderPoint({20, 20}), BaseGraphic::NoKnob);

    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Passing true draws the handles as well, and these are what the pixels below look at.
    shape->draw(painter, true);
    painter.end();
    // The shadow square lies one point right of and below the knob colour.
    EXPECT_EQ(picture.pixelColor(32, 32), QColor(64, 64, 64));
    EXPECT_NE(picture.pixelColor(29, 29), QColor(Qt::white));
}

TEST(BaseGraphicTest, UndoStepsNotificationsAndOneStepPerDrag)
{
    Canvas canvas;
    auto shape = BaseGraphic::create();
    // Undo steps and invalidations go through the controller, so it is set before the first
    // change. The canvas is declared first and therefore outlives the shape.
    shape->setController(&canvas);
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer listens to this shape alone. Its callback writes to a local counter, so the
    // token is removed before the test ends.
    const auto token = center.addObserver(nullptr, QLatin1String(BaseGraphic::kDidChangeNotification), shape.get(),
                                          [&](const platform::Notification&) { ++posted; });

    shape->setDrawsFill(true);
    shape->setDrawsFill(true); // the same value: nothing
    shape->setFillColor(Qt::red);
    EXPECT_EQ(canvas.stack.count(), 2);
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(canvas.invalidated, 2);

    // This is the third undo step. The five moves between start and stop are gathered into the
    // fourth, ending at (10 + 20, 10 + 10) = (30, 20).
    shape->setBounds({0, 0, 10, 10});
    shape->startBoundsManipulation();
    for (int step = 1; step <= 5; ++step)
        shape->resizeByMovingKnob(BaseGraphic::LowerRight, QPointF(10 + step * 4, 10 + step * 2));
    shape->stopBoundsManipulation();
    EXPECT_EQ(canvas.stack.count(), 4) << "the drag is one step";
    EXPECT_EQ(shape->bounds(), QRectF(0, 0, 30, 20));
    // One undo goes back to the bounds before the drag, not to the move before the last.
    canvas.stack.undo();
    EXPECT_EQ(shape->bounds(), QRectF(0, 0, 10, 10));
    canvas.stack.redo();
    EXPECT_EQ(shape->bounds(), QRectF(0, 0, 30, 20));

    // The width and the stroke switch change in a single step, so one undo restores both. The four
    // undos after it then take back the drag, the bounds, the fill colour and the fill switch,
    // down to the defaults.
    shape->setStrokeLineWidth(-1);
    canvas.stack.undo();
    EXPECT_TRUE(shape->drawsStroke());
    EXPECT_EQ(shape->strokeLineWidth(), 1.0);
    for (int step = 0; step < 4; ++step)
        canvas.stack.undo();
    EXPECT_FALSE(shape->drawsFill());
    EXPECT_EQ(shape->fillColor(), QColor(Qt::white));

    // A step outliving its shape does nothing.
    shape.reset();
    canvas.stack.redo();
    center.removeObserver(token);
}

TEST(BaseGraphicTest, FormReadsBackEqualAndBadFormsGiveNoShape)
{
    auto shape = BaseGraphic::create();
    shape->setBounds({1.5, 2, 30, 40.25});
    shape->setDrawsFill(true);
    shape->setFillColor(QColor(10, 20, 30, 200));
    shape->setStrokeColor(Qt::blue);
    shape->setStrokeLineWidth(2.345);
    const QVariantMap form = shape->propertyListRepresentation();
    EXPECT_EQ(form.value("Class").toString(), "BaseGraphic");
    EXPECT_EQ(form.value("Bounds").toString(), "{{1.5, 2}, {30, 40.25}}");
    EXPECT_EQ(form.value("DrawsFill").toString(), "YES");
    // Widths are written with two decimals, so 2.345 becomes 2.35 and does not read back exactly.
    EXPECT_EQ(form.value("StrokeLineWidth").toString(), "2.35");

    auto back = BaseGraphic::graphicWithPropertyListRepresentation(form);
    ASSERT_TRUE(back);
    // The two forms are compared rather than the shapes, because the rounded width differs from
    // the original while its written form does not.
    EXPECT_EQ(back->propertyListRepresentation(), form);
    EXPECT_EQ(back->fillColor(), QColor(10, 20, 30, 200));

    // The class is registered with the prefix and asked for without it, so the lookup has to try
    // the name with SKT in front as well.
    BaseGraphic::registerGraphicClass(QStringLiteral("SKTOldShape"), [] { return BaseGraphic::create(); });
    QVariantMap old = form;
    old.insert("Class", "OldShape");
    EXPECT_TRUE(BaseGraphic::graphicWithPropertyListRepresentation(old)) << "found with SKT in front";

    struct Case {
        const char* key;
        QVariant value;
    } bad[] = {
        {"Class", "Circle"},
        {"Class", QVariant()},
        {"Bounds", "{{1, 2}, {3}}"},
        {"Bounds", "{{1, 2}, {3, nan}}"},
        {"Bounds", 5},
        {"DrawsFill", true},
        {"DrawsStroke", "maybe"},
        {"FillColor", "red"},
        {"StrokeColor", QByteArray("\x01", 1)},
        {"StrokeLineWidth", "wide"},
        {"StrokeLineWidth", 2.0},
    };
    for (const Case& c : bad) {
        // Each case spoils one entry of a form known to be good, so a refusal is due to that
        // entry. Values are expected as text: the boolean true and the number 2.0 are refused
        // although they would make sense, and so is a size that is not a number.
        QVariantMap broken = form;
        broken.insert(QLatin1String(c.key), c.value);
        EXPECT_FALSE(BaseGraphic::graphicWithPropertyListRepresentation(broken)) << c.key;
    }
}

struct Node : FileNode {
    QString name_ = QStringLiteral("Ringtone.mid");
    bool readable = true;
    bool ghost = false;
    int label = 0;
    QString name() const override { return name_; }
    bool isDirectory() const override { return false; }
    bool isReadable() const override { return readable; }
    bool isGhostFile() const override { return ghost; }
    int getFinderEtikette() const override { return label; }
};

TEST(FileItemImageTest, DimsUnreadableOrGhostEntriesAndDrawsLabels)
{
    struct Case {
        bool readable;
        bool ghost;
        bool dimmed;
    } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    // Either reason is enough to dim an entry: not being readable, or being a ghost.
    for (const Case& c : cases) {
        auto node = std::make_shared<Node>();
        node->readable = c.readable;
        node->ghost = c.ghost;
        auto item = FileItemImage::create(node, QImage(32, 32, QImage::Format_ARGB32));
        EXPECT_EQ(item->isDimmed(), c.dimmed);
    }
    // Label 0 and numbers outside the range give a fully transparent colour, so they can be
    // painted without a check.
    EXPECT_EQ(FileNode::getEtiketColor(0).alpha(), 0);
    EXPECT_EQ(FileNode::getEtiketColor(8).alpha(), 0);
    EXPECT_EQ(FileNode::getEtiketColor(-1).alpha(), 0);
    EXPECT_EQ(FileNode::getEtiketColor(6).alpha(), 255);

    auto node = std::make_shared<Node>();
    node->label = 2;
    node->ghost = true;
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(0, 90, 200));
    auto item = FileItemImage::create(node, icon);
    // Moves the item into the picture but keeps the size it worked out from its icon and name.
    item->setBounds(QRectF(QPointF(10, 10), item->bounds().size()));
    QImage picture(160, 80, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    item->draw(painter, true);
    painter.end();
    const QPoint corner = item->imageBounds().topLeft().toPoint() + QPoint(1, 1);
    // Over white, half opacity turns the icon's red of 0 into about 128 and its blue of 200 into
    // about 228; drawn at full strength, red would stay 0.
    EXPECT_GT(picture.pixelColor(corner).blue(), 150);
    EXPECT_GT(picture.pixelColor(corner).red(), 50) << "the icon at half opacity";
}

TEST(FileItemImageTest, NameEditedInPlaceIsUndoableAndResizesTheItem)
{
    Canvas canvas;
    auto node = std::make_shared<Node>();
    node->name_ = QStringLiteral("a");
    auto item = FileItemImage::create(node, QImage(32, 32, QImage::Format_ARGB32));
    item->setController(&canvas);
    // The size is copied before the edit, to compare with the item after the rename and after the
    // undo.
    const QSizeF small = item->bounds().size();
    EXPECT_GE(small.width(), FileItemImage::kIconSide);

    QWidget view;
    // Editing takes the shared editor, which stays marked as in use until endEditing. A request
    // made meanwhile must not get the same widget, or two edits would share one text.
    QTextEdit* editor = item->startEditing(&view);
    EXPECT_TRUE(drawingtext::isSharedEditorInUse());
    QTextEdit* other = drawingtext::newEditor(&view);
    EXPECT_NE(other, editor) << "a second edit gets an editor of its own";
    drawingtext::releaseEditor(other);

    // A change in the editor goes to the name at once, without waiting for the edit to end. The
    // item widens with it, up to kMaximumSize.
    editor->setPlainText(QStringLiteral("a much longer name.mp3"));
    EXPECT_EQ(item->name(), "a much longer name.mp3");
    EXPECT_GT(item->bounds().width(), small.width());
    EXPECT_LE(item->bounds().width(), FileItemImage::kMaximumSize.width());
    // Undo acts on the item while the editor is still open, so name, size and the text in the
    // editor must all go back together.
    canvas.stack.undo();
    EXPECT_EQ(item->name(), "a");
    EXPECT_EQ(item->bounds().size(), small);
    EXPECT_EQ(editor->toPlainText(), "a") << "the editor follows the undo";

    item->endEditing();
    EXPECT_FALSE(drawingtext::isSharedEditorInUse());
    EXPECT_FALSE(item->editor());
    EXPECT_EQ(drawingtext::newEditor(&view), editor) << "the shared editor is handed back";
    // The editor was taken again just for the comparison above and has to be released, or it would
    // stay in use for later edits.
    drawingtext::releaseEditor(editor);
}

} // namespace

// Names are measured on one shared page so wide that they never wrap: a line
// of the name is a line of the layout, however long.
TEST(DrawingText, TheSharedLayoutLaysNamesOutUnwrappedOnOnePage)
{
    QTextDocument* layout = drawingtext::sharedDrawingLayoutManager();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout, drawingtext::sharedDrawingLayoutManager()) << "one document for every item";
    EXPECT_EQ(layout->pageSize(), QSizeF(1000000, 1000000));
    EXPECT_EQ(layout->documentMargin(), 0);
    // Gives a name and the number of lines it must take up. The 400 letters would wrap on an
    // ordinary page, and a line feed in a name is what starts a second line.
    struct Case {
        QString name;
        int lines;
    };
    const Case cases[] = {
        {QStringLiteral("a.jpg"), 1},
        {QString(400, QLatin1Char('w')) + QStringLiteral(".mp3"), 1},
        {QStringLiteral("Holiday pictures of the summer at the lake with everyone who came along.jpg"), 1},
        {QStringLiteral("two\nlines"), 2},
    };
    for (const Case& c : cases) {
        layout->setPlainText(c.name);
        EXPECT_GT(layout->size().height(), 0); // lays the text out
        // An ideal width below the page width means that no name came near the edge where it would
        // wrap.
        EXPECT_LT(layout->idealWidth(), 1000000);
        int lines = 0;
        // Each line feed starts a new block, so lines are added up over the blocks: two blocks of
        // one line make 2.
        for (QTextBlock block = layout->begin(); block.isValid(); block = block.next())
            lines += block.layout()->lineCount();
        EXPECT_EQ(lines, c.lines) << c.name.left(40).toStdString();
    }
    // The document is shared by all items, so the last name is not left in it.
    layout->clear();
}
