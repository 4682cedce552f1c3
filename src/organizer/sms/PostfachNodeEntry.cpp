/*
 * Holds the data behind the folder tree: nodes share ownership of their children, and a message
 * list counts as present only once setFileList has run. Merging lists therefore needs setFileList
 * on the target first. Pictures are scaled when they are set by name, but nodeIcon chooses between
 * the two at each call, so its answer follows later changes to children and messages.
 */
#include "organizer/sms/PostfachNodeEntry.h"

#include "platform/Localization.h"
#include "platform/gui/Images.h"

#include <cmath>

PostfachNodeEntry::Node PostfachNodeEntry::allocPostfachNodeEntry(const QString& name, bool isBasisRoot, bool translate)
{
    auto node = std::make_shared<PostfachNodeEntry>();
    node->setPostfachNodeEntry(name, isBasisRoot, translate);
    return node;
}

void PostfachNodeEntry::setPostfachNodeEntry(const QString& name, bool isBasisRoot, bool translate)
{
    nodeName_ = name.isNull() ? QStringLiteral("") : name;
    isBasisRoot_ = isBasisRoot;
    translate_ = translate;
}

QString PostfachNodeEntry::displayName() const
{
    return translate_ ? platform::localizedString(nodeName_) : nodeName_;
}

void PostfachNodeEntry::addSubNode(const Node& node)
{
    if (node)
        subNodes_.push_back(node);
}

void PostfachNodeEntry::setFileList(Files files)
{
    fileList_ = std::move(files);
    hasFileList_ = true;
}

// Sub-nodes are visited even when the other node has no list of its own. Messages are shared, not
// cloned, and duplicates stay.
bool PostfachNodeEntry::addFilesFromPostfachNodeEntry(const PostfachNodeEntry* other)
{
    if (!other || !hasFileList_)
        return false;
    if (const Files* files = other->fileList())
        fileList_.insert(fileList_.end(), files->begin(), files->end());
    for (const Node& sub : other->subNodes_)
        addFilesFromPostfachNodeEntry(sub.get());
    return true;
}

QImage PostfachNodeEntry::scaledImage(const QString& name, double height)
{
    const QImage image = platform::gui::image(QStringLiteral("program"), name);
    // Rounded to whole pixels, so 17.6 gives 18; a height below 0.5 gives 0 and the image comes
    // back unscaled.
    const int pixels = int(std::lround(height));
    if (image.isNull() || pixels <= 0)
        return image;
    return image.scaledToHeight(pixels, Qt::SmoothTransformation);
}

void PostfachNodeEntry::setNodeIconNamed(const QString& name, double listHeight)
{
    nodeIcon_ = scaledImage(name, listHeight);
}

void PostfachNodeEntry::setAlternateIconNamed(const QString& name, double listHeight)
{
    alternateIcon_ = scaledImage(name, listHeight);
}

QImage PostfachNodeEntry::nodeIcon() const
{
    if (!alternateIcon_.isNull() && (!subNodes_.empty() || !fileList_.empty()))
        return alternateIcon_;
    return nodeIcon_;
}
