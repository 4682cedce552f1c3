/*
 * Builds widget trees from forms in the resources, using factories that libraries register by
 * class name. loadInterface() hands the form to a Loader, which asks the registry for each class
 * and falls back on Qt's own widgets. Once the tree is complete, labels are made plain and the
 * created widgets are woken up. Factories must therefore be registered before the first form that
 * needs them is loaded.
 */
#include "platform/gui/Interface.h"

#include "platform/gui/GuiLog.h"
#include "platform/gui/PlainText.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QUiLoader>

namespace platform::gui {

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, WidgetFactory> factories;
};

Registry& registry()
{
    // Made at the first use, so libraries may register classes during static initialisation,
    // whatever the order.
    static Registry r;
    return r;
}

// Answers a copy, or an empty function for an unregistered class. The factory then runs outside
// the lock, so it may itself load a form or register a class.
WidgetFactory factoryFor(const QString& className)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.value(className);
}

// Builds registered classes through their factories, everything else as Qt
// does, and remembers what it built so the form can be woken up afterwards.
class Loader : public QUiLoader {
public:
    explicit Loader(QString formName) : formName_(std::move(formName)) {}

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        QWidget* widget = nullptr;
        if (WidgetFactory factory = factoryFor(className)) {
            widget = factory(parent);
        } else {
            widget = QUiLoader::createWidget(className, parent, name);
            if (!widget)
                qCWarning(lcGui) << "Interface" << formName_ << "names the unknown widget class" << className
                                 << "(" << name << "); its base class stands in";
        }
        if (widget) {
            // A factory is given only the parent, so the name that outlet() searches for has to be
            // set here.
            widget->setObjectName(name);
            created_.append(widget);
        }
        return widget;
    }

    // Runs in two passes, so that all accessible names are in place before the first
    // awakeFromNib(). The guarded pointers skip widgets that an earlier awakening deleted.
    void wakeUp()
    {
        // Controls without a name of their own are announced by their tool tip.
        for (const QPointer<QWidget>& widget : std::as_const(created_)) {
            if (widget && widget->accessibleName().isEmpty() && !widget->toolTip().isEmpty())
                widget->setAccessibleName(widget->toolTip());
        }
        for (const QPointer<QWidget>& widget : std::as_const(created_)) {
            // NibAwakening is no QObject, so qobject_cast could not find it.
            if (auto* awaking = dynamic_cast<NibAwakening*>(widget.data()))
                awaking->awakeFromNib();
        }
    }

private:
    QString formName_;
    QList<QPointer<QWidget>> created_;
};

} // namespace

void registerWidgetClass(const QString& className, WidgetFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(className, std::move(factory));
}

QWidget* loadInterface(const QString& bundle, const QString& name, QWidget* parent)
{
    const QString formName = bundle + u'/' + name;
    QFile file(QStringLiteral(":/ui/%1/%2.ui").arg(bundle, name));
    QWidget* form = nullptr;
    Loader loader(formName);
    if (file.open(QIODevice::ReadOnly)) {
        form = loader.load(&file, parent);
        if (!form)
            qCWarning(lcGui) << "Interface" << formName << "could not be read:" << loader.errorString();
    } else {
        qCWarning(lcGui) << "Interface" << formName << "not found";
    }
    if (!form) {
        form = new QWidget(parent);
        form->setObjectName(name);
        return form;
    }
    // Done before the awakening, so a text format that a widget chooses in awakeFromNib() stays.
    // Labels created there are not covered.
    makeLabelsPlain(form);
    loader.wakeUp();
    return form;
}

void logMissingOutlet(const QObject* owner, const QString& name)
{
    qCWarning(lcGui) << "No outlet" << name << "in" << (owner ? owner->objectName() : QStringLiteral("(none)"));
}

} // namespace platform::gui
