#pragma once

#include "widgets/CollapsibleBox.h"

class SynEnableButton;

// What a box's animation delegate answers when it keeps a scrolled content
// view in step with the boxes' heights.
class ScrollReflecting {
public:
    virtual ~ScrollReflecting() = default;
    virtual void reflectScrolling(int heightChange) = 0;
};

// A collapsible box of the sync settings: it carries an on/off check box
// (the first SynEnableButton among its children) and tells its delegate,
// queued on the main thread, by how much its height is about to change, so
// the scrolled content around it grows or shrinks with it.
class FixedCollapsibleBox : public CollapsibleBox {
    Q_OBJECT
    Q_PROPERTY(bool alternateBack READ alternateBack WRITE setAlternateBack)

public:
    explicit FixedCollapsibleBox(QWidget* parent = nullptr);
    ~FixedCollapsibleBox() override;

    bool alternateBack() const { return alternateBack_; }
    void setAlternateBack(bool alternate);

    // Expands or collapses the box and sets its first collapse button to match.
    void openFixedBox(bool open);
    // The first SynEnableButton in view's subviews, depth first; null when none.
    static SynEnableButton* searchSyncCheck(QWidget* view);
    SynEnableButton* syncCheck() { return searchSyncCheck(this); }
    // Act on the box's check box; nothing without one.
    void enableSyncCheck(bool enabled);
    void setStateSyncCheck(bool on);
    bool getStateSyncCheck();

    // The resize of the base, after queuing the delegate's reflectScrolling
    // with the change of height.
    void setFrameSize(const QSize& size, bool animate);
    void setExpanded(bool expanded, bool animate);
    void setExpanded(bool expanded) { setExpanded(expanded, true); }

    void awakeFromNib() override;

    // The height the box's content asks for at width, its frame included.
    int contentHeightForWidth(int width) const;
    // The narrowest the box's content can be laid out, its frame included.
    int minimumContentWidth() const;
    // Takes width and, expanded or not, the expanded height its content
    // asks for at that width (at once, no animation, nothing reflected);
    // the collapsed height stays.
    void fitToWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void queueReflect(int heightChange);

    bool alternateBack_ = false;
};
