/*
 * Fills and shows a window with what is known about one phone. showInspector looks up the phone's
 * row in the device database, creates the window, hands over the maps with setDeviceDict and then
 * calls windowDidLoad, which copies them into the widgets that the constructor found in the
 * interface file. That order matters: windowDidLoad reads the stored maps when it is called, and
 * maps set afterwards don't reach the widgets by themselves. With debugging on, the window also
 * gets a plain text dump of the maps.
 */
#include "app/DeviceInspector.h"

#include "app/QuorDZDevicesExtensions.h"

#include "device/qvDeviceDB.h"
#include "foundation/QuorNSDictionaryExtensions.h"
#include "platform/Localization.h"
#include "platform/Values.h"
#include "platform/gui/Interface.h"
#include "widgets/WindowCloseKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// A text of the device list or the general information: anything but a
// text shows empty.
QString inspectorText(const QVariantMap& map, const char* key)
{
    // A missing key gives an invalid variant, which fails the type test too and so shows empty.
    const QVariant value = map.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString rowText(const QVariantMap& row, const char* key)
{
    return quordz::textValue(row, QLatin1String(key));
}

// A language as people read it: a language code the locale knows ("de",
// "en_GB") by its name, any other text as it is.
QString languageName(const QString& language)
{
    // Only texts shaped like a code are given to QLocale. "en_GB" becomes "English", without its
    // territory; "Deutsch" is too long for the pattern and stays; "xx" fits it, but QLocale
    // answers with the C locale, so it stays as well.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,4})*$"));
    if (code.match(language).hasMatch()) {
        const QLocale::Language known = QLocale(language).language();
        if (known != QLocale::C && known != QLocale::AnyLanguage)
            return QLocale::languageToString(known);
    }
    return language;
}

// Accepts a null field, so a widget absent from the interface file is simply not filled. Moving
// the cursor to the start keeps the beginning of a long text in view instead of its end.
void setField(QLineEdit* field, const QString& text)
{
    if (field) {
        field->setText(text);
        field->setCursorPosition(0);
    }
}

} // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
DeviceInspector::DeviceInspector(QWidget* parent) : QWidget(parent, Qt::Window)
{
    form_ = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle), QLatin1String(kWindowNibName),
                                         this);
    // The window opens at its interface file's size, which shows the
    // values whole (its layout alone would make it as narrow as it can be).
    const QSize designed = form_->size();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    // The designed size was read before the form entered the layout, which takes over the form's
    // geometry. The larger value wins in each direction: a design of 400x300 with a minimum of
    // 420x200 opens at 420x300.
    resize(designed.expandedTo(minimumSizeHint()));
    setWindowTitle(form_->windowTitle().isEmpty() ? tr("Inspector") : form_->windowTitle());
    setObjectName(QStringLiteral("deviceInspector"));
    using platform::gui::outlet;
    deviceName_ = outlet<QLineEdit>(form_, QStringLiteral("deviceName"));
    deviceBTAddress_ = outlet<QLineEdit>(form_, QStringLiteral("deviceBTAddress"));
    deviceModelVendor_ = outlet<QLineEdit>(form_, QStringLiteral("deviceModelVendor"));
    serialNumber_ = outlet<QLineEdit>(form_, QStringLiteral("serialNumber"));
    company_ = outlet<QLineEdit>(form_, QStringLiteral("company"));
    model_ = outlet<QLineEdit>(form_, QStringLiteral("model"));
    protocol_ = outlet<QLineEdit>(form_, QStringLiteral("protocol"));
    language_ = outlet<QLineEdit>(form_, QStringLiteral("language"));
    deviceIcon_ = outlet<QLabel>(form_, QStringLiteral("deviceIcon"));
    deviceDescription_ = outlet<QPlainTextEdit>(form_, QStringLiteral("deviceDescription"));
    windowclosekeys::install(this);
}

// Only stores the maps; the widgets change when windowDidLoad runs, so call this first.
void DeviceInspector::setDeviceDict(const std::optional<QVariantMap>& deviceDict,
                                    const std::optional<QVariantMap>& deviceDBEntry,
                                    const std::optional<QVariantMap>& generalDict)
{
    deviceDict_ = deviceDict;
    deviceDBEntry_ = deviceDBEntry;
    generalDict_ = generalDict;
}

// Both numbers are cut to 16 bits and padded to four hex digits, so vendor 1193 and model 12 give
// "0x04a9/0x000c". The cast to unsigned keeps a negative value from printing a minus sign: -1
// shows as 0xffff.
QString DeviceInspector::usbIdentifiersText(int vendor, int model)
{
    return QStringLiteral("0x%1/0x%2")
        .arg(uint(vendor) & 0xffffu, 4, 16, QLatin1Char('0'))
        .arg(uint(model) & 0xffffu, 4, 16, QLatin1Char('0'));
}

QString DeviceInspector::descriptionText(const QVariantMap& entry, const QVariantMap& row,
                                         const std::optional<QVariantMap>& syncMLParams,
                                         const std::optional<QVariantMap>& generalDict)
{
    // Passing both texts to a single arg() call replaces the markers in one pass, so a "%2" inside
    // the first map's text is left alone.
    QString text = QStringLiteral("User settings:\n--------------\n%1\n\nDevice database:\n----------------\n%2")
                       .arg(formattedDescription(entry), formattedDescription(row));
    // The test is for presence, not content: an empty map still gets its heading, while an unset
    // one leaves the section out.
    if (syncMLParams)
        text += QStringLiteral("\n\nSyncML settings:\n----------------\n%1\n\n").arg(formattedDescription(*syncMLParams));
    if (generalDict)
        text += QStringLiteral("General device capabilities:\n----------------------------\n%1")
                    .arg(formattedDescription(*generalDict));
    return text;
}

QString DeviceInspector::languageText(const QString& phoneLanguage)
{
    if (!phoneLanguage.isEmpty())
        return languageName(phoneLanguage);
    // A phone that never told its language works with the general setting:
    // the language of the computer's locale.
    const QLocale::Language computer = QLocale().language();
    // The C locale names no real language, so a text saying the language is unknown is shown
    // instead.
    if (computer == QLocale::C || computer == QLocale::AnyLanguage)
        return platform::localizedString(QStringLiteral("UnknowLanguage"));
    // The localized text marks the place of the language with "%@", which arg() doesn't know,
    // hence the replace().
    return platform::localizedString(QStringLiteral("InspectorComputerLanguage"))
        .replace(QLatin1String("%@"), QLocale::languageToString(computer));
}

void DeviceInspector::windowDidLoad()
{
    if (!deviceDict_)
        return;
    const QVariantMap& entry = *deviceDict_;
    // Without a database entry the row is an empty map, so the lookups below need no further test.
    const QVariantMap row = deviceDBEntry_.value_or(QVariantMap());

    const QString name = inspectorText(entry, "Common.DeviceName");
    setField(deviceName_, name);
    // With no name, the title set by the constructor stays.
    if (!name.isEmpty())
        setWindowTitle(platform::localizedString(QLatin1String(kTitleKey)).replace(QLatin1String("%@"), name));
    // When the key is absent, the field keeps what the interface file put there; when it is
    // present but not a text, the field is emptied.
    if (entry.contains(QStringLiteral("BT.BT_Address")))
        setField(deviceBTAddress_, inspectorText(entry, "BT.BT_Address"));
    // The identifiers are shown only as a pair, since a missing half would otherwise read as
    // 0x0000.
    if (row.contains(QStringLiteral("Dorvanti.USB_Vendor")) && row.contains(QStringLiteral("Dorvanti.DT_USB_Model")))
        setField(deviceModelVendor_,
                 usbIdentifiersText(platform::values::toInt(row.value(QStringLiteral("Dorvanti.USB_Vendor"))),
                                    platform::values::toInt(row.value(QStringLiteral("Dorvanti.DT_USB_Model")))));
    setField(serialNumber_, inspectorText(entry, "Common.SerialNo"));
    if (entry.contains(QStringLiteral("BT.ServiceName")))
        setField(protocol_, inspectorText(entry, "BT.ServiceName"));
    // The phone's own entry is asked first, then the general information; if both are empty,
    // languageText falls back to the computer's language.
    QString language = inspectorText(entry, "Lang.NativeLanguage");
    if (language.isEmpty() && generalDict_)
        language = inspectorText(*generalDict_, "Language");
    setField(language_, languageText(language));
    setField(company_, rowText(row, "Dorvanti.Manufacturer"));
    setField(model_, rowText(row, "Dorvanti.Model"));

    if (quordz::debuggingOn()) {
        // Stays unset when the row names no protocol, which drops the SyncML section from the
        // dump. A named protocol without a database gives an empty map, so the section still
        // appears.
        std::optional<QVariantMap> syncML;
        const QString protocolName = rowText(row, "Dorvanti.SyncMLProtocol");
        if (!protocolName.isEmpty()) {
            const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
            syncML = db ? db->getSyncMLParams(protocolName) : QVariantMap();
        }
        if (deviceDescription_)
            deviceDescription_->setPlainText(descriptionText(entry, row, syncML, generalDict_));
    }
    if (deviceIcon_) {
        // The picture is fitted inside kPictureSize with its proportions kept, so one side may
        // come out smaller.
        const QImage picture = quordz::modelPicture(row);
        deviceIcon_->setPixmap(QPixmap::fromImage(
            picture.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
}

DeviceInspector* DeviceInspector::showInspector(const QVariantMap& entry, const std::optional<QVariantMap>& generalDict,
                                                QWidget* parent)
{
    // The identification is tried first, and the numeric or other id stored in the entry is used
    // only if that found no row. If both fail, or there is no database, the row stays empty and
    // the window shows just the entry's own values.
    QVariantMap row;
    const QString identification = quordz::textValue(entry, QStringLiteral("Common.Identifier"));
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB()) {
        if (!identification.isEmpty())
            row = db->getDictForDevice(identification);
        if (row.isEmpty() && entry.contains(QStringLiteral("Common.qvDeviceID")))
            row = db->getDictForDeviceByID(entry.value(QStringLiteral("Common.qvDeviceID")));
    }
    auto* inspector = new DeviceInspector(parent);
    // The window deletes itself when closed, so the returned pointer is good only until then; a
    // caller that keeps it needs a guarded pointer such as QPointer.
    inspector->setAttribute(Qt::WA_DeleteOnClose);
    inspector->setDeviceDict(entry, row, generalDict);
    // Filling comes before show() so that the window first appears with its values and title in
    // place.
    inspector->windowDidLoad();
    inspector->show();
    inspector->raise();
    return inspector;
}
