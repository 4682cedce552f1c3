// The stops Tab makes in a window, and the ones a user cannot see or act on.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QRegion>
#include <QSplitterHandle>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace testing_support {

// The widgets Tab stops at in window, in the order Tab visits them, chosen
// as QWidget::focusNextPrevChild chooses them: a Tab focus policy, no focus
// proxy, shown in the window and enabled. The window itself is one of the
// ring (the last) when it takes Tab focus.
inline QList<QWidget*> tabStops(QWidget* window)
{
    QList<QWidget*> stops;
    QWidget* at = window;
    // The chain is a ring; a broken one ends at its null.
    for (int guard = 0; guard < 10000; ++guard) {
        at = at->nextInFocusChain();
        if (!at)
            break;
        if ((at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !at->focusProxy() && at->isVisibleTo(window)
            && at->isEnabled() && at->window() == window)
            stops << at;
        if (at == window)
            break;
    }
    return stops;
}

// A widget a user acts on with keys once Tab reached it: a control, a
// list, a text to edit or select, or a widget of the program's own that
// takes keys; a label that only shows, or a box that only holds others,
// is none.
inline bool actsOnKeys(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return (label->textInteractionFlags() & Qt::TextSelectableByKeyboard)
            || ((label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard)
                && label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive));
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
        || qobject_cast<const QTabBar*>(widget))
        return true;
    // A divider made a stop moves by the arrow keys.
    if (qobject_cast<const QSplitterHandle*>(widget))
        return widget->focusPolicy() != Qt::NoFocus;
    // Qt's own boxes (a frame, a scroll area, a stack) hold and show others.
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    return !name.startsWith(QLatin1Char('Q'));
}

// The widget's path from its window down, by class and object name.
inline QString describe(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString type = QString::fromLatin1(w->metaObject()->className());
        path.prepend(w->objectName().isEmpty() ? type : QStringLiteral("%1(%2)").arg(type, w->objectName()));
    }
    return path.join(QLatin1Char('/'));
}

// Whether a user sees that widget holds the focus: it is drawn otherwise
// with the focus than without (a ring, a frame, a cursor, a chosen link).
// Its window is made the active one.
inline bool showsFocus(QWidget* widget)
{
    QWidget* window = widget->window();
    QApplication::setActiveWindow(window);
    window->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const QImage without = widget->grab().toImage();
    // As Tab leaves it: the style draws focus frames after a key moved it.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage with = widget->grab().toImage();
    window->setFocus(Qt::OtherFocusReason);
    return with != without;
}

// Whether some of widget is on screen: its own unobscured region, or that of
// a child filling it (a frameless text box is all viewport).
inline bool isShown(const QWidget* widget)
{
    if (!widget->visibleRegion().isEmpty())
        return true;
    for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->visibleRegion().isEmpty())
            return true;
    return false;
}

// The Tab stops of window a user could not tell Tab stopped at, one line
// each: no size, drawn nowhere the window shows, or nothing to act on.
inline QStringList invisibleTabStops(QWidget* window)
{
    QStringList invisible;
    for (QWidget* stop : tabStops(window)) {
        QString why;
        if (stop == window)
            why = QStringLiteral("the window itself, where no focus shows");
        else if (stop->width() <= 0 || stop->height() <= 0)
            why = QStringLiteral("%1x%2").arg(stop->width()).arg(stop->height());
        else if (!isShown(stop))
            why = QStringLiteral("covered or outside the window");
        else if (!actsOnKeys(stop))
            why = QStringLiteral("nothing to act on");
        else if (!showsFocus(stop))
            why = QStringLiteral("looks the same with the focus as without");
        if (!why.isEmpty())
            invisible << QStringLiteral("%1: %2").arg(describe(stop), why);
    }
    return invisible;
}

} // namespace testing_support
