#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class QVSmsElem;

// One node of the mailbox's folder tree: a root ("POSTFACH", "LOKAL") or a
// folder with its messages (the items of the phone's SMS storage) and its
// folder number (1 inbox, 2 sent, 3 draft, 4 trash, above 99 local).
class PostfachNodeEntry {
public:
    using Node = std::shared_ptr<PostfachNodeEntry>;
    using Files = std::vector<std::shared_ptr<QVSmsElem>>;

    PostfachNodeEntry() = default;
    static Node allocPostfachNodeEntry(const QString& name, bool isBasisRoot, bool translate);
    void setPostfachNodeEntry(const QString& name, bool isBasisRoot, bool translate);

    const QString& nodeName() const { return nodeName_; }
    // The localized name for translated nodes, else the name.
    QString displayName() const;
    bool isBasisRoot() const { return isBasisRoot_; }
    bool isTranslated() const { return translate_; }

    const std::vector<Node>& subNodes() const { return subNodes_; }
    void addSubNode(const Node& node);

    // None until a list is set (distinct from an empty list).
    const Files* fileList() const { return hasFileList_ ? &fileList_ : nullptr; }
    void setFileList(Files files);
    // Appends the other node's list and, recursively, its sub-nodes' lists
    // to this node's list; false when the other node is missing or this node
    // has no list.
    bool addFilesFromPostfachNodeEntry(const PostfachNodeEntry* other);

    int nodeIdent() const { return nodeIdent_; }
    void setNodeIdent(int ident) { nodeIdent_ = ident; }

    void setNodeIcon(const QImage& icon) { nodeIcon_ = icon; }
    void setAlternateIcon(const QImage& icon) { alternateIcon_ = icon; }
    // The program's image of that name scaled to the height, aspect kept.
    void setNodeIconNamed(const QString& name, double listHeight);
    void setAlternateIconNamed(const QString& name, double listHeight);
    // The alternate icon when there is one and the node has sub-nodes or
    // messages, else the node icon.
    QImage nodeIcon() const;

private:
    static QImage scaledImage(const QString& name, double height);

    QString nodeName_ = QStringLiteral("");
    std::vector<Node> subNodes_;
    QImage nodeIcon_;
    QImage alternateIcon_;
    Files fileList_;
    bool hasFileList_ = false;
    bool isBasisRoot_ = false;
    bool translate_ = false;
    int nodeIdent_ = 0;
};
