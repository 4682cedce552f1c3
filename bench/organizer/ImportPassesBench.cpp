// File ▸ Import in the contacts pane of a shown phone window: 5,000 cards,
// and one card of about 20 MB with a 14 MB photo. Reports the longest pass
// of the window's event loop while the import runs (the gap between two
// turns of a zero-interval timer, and the import call itself), the time of
// the import call, the number of passes and the import's whole time.
#include "organizer/contacts/OrganizerContactsView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "syncmodel/QVSyncElemList.h"

#include "BenchMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The least host the pane can work with. It calls every view the active one, reports sync as off
// for each property and drops all footer, update and SMS calls.
class QuietOrganizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString&) override {}
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override {}
    bool isSyncEnabledForProperty(int) override { return false; }
    void hideUpdateInfo() override {}
    void displayUpdateInfo(const QPoint&, const QString&) override {}
    void smsHandleSMS(const QVariantMap&) override {}
};

// The pane with its result message kept instead of shown.
class QuietContactsView : public OrganizerContactsView {
public:
    // Title and text are joined with no separator. A later message replaces an earlier one, so the
    // benchmark's label shows the last one of the import.
    void displayErrorText(int, const QString& title, const QString& text) override { message = title + text; }
    QString message;
};

// A phone with its organizer archive and the contacts pane shown on it.
struct ImportPhone {
    ImportPhone()
    {
        // Organizer requests get a default-made job, so the data manager has no real phone work to
        // start beside the import.
        jobs.organizerJob = [](DZDataManager&, int, int, bool, DZFileJobMakers::Notify) { return DZDataManager::Job(); };
        MFDevice::Makers makers;
        // The maker reaches jobs through this, so the struct has to stay at its address while the
        // device can still call it.
        makers.dataManager = [this](MFDevice& d) { return std::make_unique<DZDataManager>(d, jobs); };
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.SerialNo", QStringLiteral("35-1")}, {"Common.DeviceName", "Anna's KU990"}});
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.DeviceProtocol", "lg"},
                              {"Dorvanti.Identification", "lg"}};
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        archive = OrganizerArchive::archiveWithDevice(*device);
        // A new phone's archive may have no contacts storage yet. The import needs one to add to,
        // and the benchmark reads its count afterwards without a null check.
        if (archive && !archive->storage(0))
            archive->createEmptyStorage(0);
        pane = new QuietContactsView;
        pane->resize(900, 600);
        pane->awakeFromNib();
        pane->setup(nullptr, device.get(), &organizer);
        pane->activate();
        pane->show();
    }
    ~ImportPhone()
    {
        // The pane has no parent and holds pointers to the device and to organizer, so it is
        // deleted by hand and first. The archive and the mirror were made from the device and go
        // before it.
        delete pane;
        archive.reset();
        mirror.reset();
        device.reset();
    }
    QTemporaryDir dir;
    DZFileJobMakers jobs;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    QuietOrganizer organizer;
    QuietContactsView* pane = nullptr;
};

// The fields repeat with different periods, so names, companies and years mix. Card 123 is
// Family00123, Given26 (123 % 97), Company 6 (123 % 13), cell number +491705550123 and a note of
// 2023. Family names differ for all cards, the phone numbers for up to 10,000.
QByteArray cardsText(int count)
{
    QByteArray text;
    for (int n = 0; n < count; ++n) {
        text += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%1;Given%2;;;\r\nFN:Given%2 Family%1\r\n"
                               "ORG:Company %3\r\nTEL;TYPE=CELL:+49170555%4\r\nTEL;TYPE=WORK:+4930555%4\r\n"
                               "EMAIL;TYPE=INTERNET:given%2.family%1@example.org\r\n"
                               "ADR;TYPE=HOME:;;Street %2;Berlin;;10115;Germany\r\n"
                               "NOTE:Met at the fair in %5.\r\nEND:VCARD\r\n")
                    .arg(n, 5, 10, QLatin1Char('0'))
                    .arg(n % 97)
                    .arg(n % 13)
                    .arg(n % 10000, 4, 10, QLatin1Char('0'))
                    .arg(2000 + n % 25)
                    .toUtf8();
    }
    return text;
}

// A JPEG of noise of at least bytes.
QByteArray largeJPEG(qint64 bytes)
{
    // Noise hardly compresses, so the file size grows about with the area of the image. A try that
    // is too small is scaled by the square root of the missing factor and 5% more: if side 1600
    // gave half of the wanted bytes, the next side is 1600 * 1.414 * 1.05, cut to 2375.
    int side = 1600;
    for (;;) {
        QImage image(side * 4 / 3, side, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y) {
            // RGB32 pixels take four bytes; the top byte is set to FF and the 24 colour bits are
            // random.
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Quality 100 keeps most of the noise, which is what makes the file large.
        image.save(&buffer, "JPEG", 100);
        if (jpeg.size() >= bytes)
            return jpeg;
        side = int(side * std::sqrt(double(bytes) / double(jpeg.size())) * 1.05);
    }
}

// Base64 turns 14 MB into about 18.7 MB, and the line folds add three bytes for every 74, which
// gives about 19.4 MB of card text.
QByteArray photoCardText()
{
    const QByteArray base64 = largeJPEG(14 * 1024 * 1024).toBase64();
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+4917055501\r\n";
    text += "PHOTO;ENCODING=b;TYPE=JPEG:";
    // vCard folding: a line that begins with a space continues the one before, and the reader
    // drops the break and the space. With its space a continuation line has 75 characters. The
    // first piece follows the property name and gets no break.
    for (qsizetype at = 0; at < base64.size(); at += 74) {
        if (at > 0)
            text += "\r\n ";
        text += base64.mid(at, 74);
    }
    text += "\r\nEND:VCARD\r\n";
    return text;
}

// Runs the import in a local event loop and watches it with a timer that fires on every turn. The
// counters come from the function's own clock, not from the library's timing.
void importAndWatch(benchmark::State& state, const QByteArray& fileText)
{
    double longestMs = 0;
    double callMs = 0;
    double wholeS = 0;
    double passes = 0;
    qsizetype added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ImportPhone phone;
        const QString path = phone.dir.path() + QStringLiteral("/import.vcf");
        QFile file(path);
        // A short write counts as a failure too, since a cut card file would give a quicker import
        // and a wrong count.
        if (!file.open(QIODevice::WriteOnly) || file.write(fileText) != fileText.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
        file.close();
        // Handles the events left by showing the pane, so that they are not charged to the first
        // pass of the import.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QEventLoop loop;
        bool done = false;
        // The flag is needed beside quit(): if the import ends inside the importFiles call, the
        // loop is not running yet and quit() has no effect on it. Without the check of done before
        // exec(), the wait would then never end.
        QObject::connect(phone.pane, &OrganizerSyncTableView::importFinished, &loop, [&] {
            done = true;
            loop.quit();
        });
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        int turns = 0;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            // The gap since the last turn is the time the window could not react. Beats at 41 ms
            // and 95 ms make a pass of 54 ms.
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++turns;
        });
        clock.start();
        phone.pane->importFiles({path});
        const qint64 call = clock.nsecsElapsed();
        // The call blocks the window as well, so it counts as the first pass, and the gaps are
        // measured from its end.
        last = call;
        longest = call;
        beat.start();
        if (!done)
            loop.exec();
        // The stretch from the last beat to the end of the loop has no beat of its own and is
        // added here.
        longest = std::max(longest, clock.nsecsElapsed() - last);
        beat.stop();
        // The longest pass is kept over all iterations; the other figures are those of the last
        // one.
        longestMs = std::max(longestMs, double(longest) / 1e6);
        callMs = double(call) / 1e6;
        wholeS = double(clock.nsecsElapsed()) / 1e9;
        passes = turns;
        added = phone.archive->storage(0)->count_cs();
        state.PauseTiming();
        // The label is one line of the report, so the message is cut to 200 characters and its
        // line breaks are replaced.
        state.SetLabel(phone.pane->message.left(200).replace(QLatin1Char('\n'), QLatin1String(" / ")).toStdString());
        state.ResumeTiming();
    }
    state.counters["longest_gui_pass_ms"] = longestMs;
    state.counters["import_call_ms"] = callMs;
    state.counters["whole_s"] = wholeS;
    state.counters["passes"] = passes;
    state.counters["added"] = double(added);
}

void BM_Import5000Cards(benchmark::State& state)
{
    // Built once and outside the timed loop, even if the library calls this function again.
    static const QByteArray text = cardsText(5000);
    importAndWatch(state, text);
}
BENCHMARK(BM_Import5000Cards)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportA20MBCard(benchmark::State& state)
{
    // Static because encoding the noise image takes long; both iterations import the same bytes.
    static const QByteArray text = photoCardText();
    state.counters["file_mb"] = double(text.size()) / (1024 * 1024);
    importAndWatch(state, text);
}
BENCHMARK(BM_ImportA20MBCard)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    options.widgets = true;
    options.temporaryHome = true;
    return benchsupport::runBenchmarks(argc, argv, options);
}
