#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// A sysfs tree in a folder of the test's, laid out as the kernel lays out USB
// devices, their interfaces, ttys and block devices, for the udev registry
// pointed at it. Paths given to it are relative to the device folder.
namespace testing_support {

class FakeSysfs {
public:
    explicit FakeSysfs(const QString& root) : _root(root)
    {
        QDir().mkpath(_root + "/bus/usb/devices");
        for (const char* subsystem : {"usb", "tty", "block"})
            QDir().mkpath(_root + "/class/" + subsystem);
    }
    QString root() const { return _root; }

    // A USB device at devicePath ("pci0000:00/usb1/1-2"); an empty serial
    // leaves the file out, as for a device that reports none.
    QString addUsbDevice(const QString& devicePath, const QString& vendor, const QString& product,
                         const QString& manufacturer, const QString& productName, const QString& serial = {})
    {
        const QString path = device(devicePath, "usb", "DEVTYPE=usb_device\n");
        write(path + "/idVendor", vendor);
        write(path + "/idProduct", product);
        if (!manufacturer.isEmpty())
            write(path + "/manufacturer", manufacturer);
        if (!productName.isEmpty())
            write(path + "/product", productName);
        if (!serial.isEmpty())
            write(path + "/serial", serial);
        const QString name = QFileInfo(path).fileName();
        QFile::link(path, _root + "/bus/usb/devices/" + name);
        return path;
    }
    void addInterface(const QString& interfacePath, int number, int interfaceClass, int subClass = 0)
    {
        const QString path = device(interfacePath, "usb", "DEVTYPE=usb_interface\n");
        write(path + "/bInterfaceNumber", QString::asprintf("%02x", number));
        write(path + "/bInterfaceClass", QString::asprintf("%02x", interfaceClass));
        write(path + "/bInterfaceSubClass", QString::asprintf("%02x", subClass));
    }
    void addTty(const QString& ttyPath)
    {
        device(ttyPath, "tty", "DEVNAME=" + QFileInfo(ttyPath).fileName() + "\n");
        write(_root + "/devices/" + ttyPath + "/dev", "166:0");
    }
    // A disk or partition with its device number ("8:17").
    void addBlock(const QString& blockPath, const QString& number)
    {
        device(blockPath, "block", "DEVNAME=" + QFileInfo(blockPath).fileName() + "\n");
        write(_root + "/devices/" + blockPath + "/dev", number);
    }

private:
    QString device(const QString& relative, const char* subsystem, const QString& uevent)
    {
        const QString path = _root + "/devices/" + relative;
        QDir().mkpath(path);
        QFile::link(_root + "/class/" + subsystem, path + "/subsystem");
        write(path + "/uevent", uevent);
        return path;
    }
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write((text + "\n").toUtf8());
    }

    QString _root;
};

// One line of a mount table (/proc/self/mountinfo) mounting the device
// number at mountPoint; blanks in it are escaped as the kernel escapes them.
inline QString mountInfoLine(const QString& number, const QString& mountPoint)
{
    QString escaped = mountPoint;
    escaped.replace(" ", "\\040");
    return QString("40 22 %1 / %2 rw,relatime - vfat /dev/sdx rw\n").arg(number, escaped);
}

} // namespace testing_support
