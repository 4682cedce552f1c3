// The phone's file tree: a listing of 10,000 files merged into the folder
// that holds them, unchanged and with one change (items per second are
// files), and the Finder state of a tree of 10,000 entries saved and loaded.
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/MFDevice.h"

#include "BenchMain.h"
#include "InMemoryFileTransfer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures DZDataManager on one flat folder, /P, of a mass-storage phone whose file transfer is
// held in memory. treeListing() makes the folder's contents, TreePhone builds the device and a
// tree that already contains /P, and each benchmark fills the folder before its timed loop. The
// loops then merge listings into that folder, or save and load its Finder state. This count sets
// the listing's length and the reported rate, and the name looked up after a load must stay within
// it.
constexpr int kFiles = 10000;

// The file whose index equals changed gets size 1 instead of 1000 + n, so file 5000 goes from 6000
// to 1. No other file can have size 1, and the default of -1 matches no index, which gives the
// plain listing.
FTPFileList treeListing(int changed = -1)
{
    FTPFileList files;
    for (int n = 0; n < kFiles; ++n)
        files.append(FTPFile::ftpFileWithAttributes({{FTPFile::kName, QStringLiteral("IMG_%1.jpg").arg(n)},
                                                     {FTPFile::kSize, n == changed ? 1 : 1000 + n},
                                                     {FTPFile::kModified, QStringLiteral("20240101T120000")},
                                                     {FTPFile::kFileTypeKey, 0}},
                                                    QStringLiteral("/P"), nullptr));
    return files;
}

// A mass-storage phone on the in-memory connection and its tree.
struct TreePhone {
    TreePhone()
    {
        MFDevice::Makers makers;
        // The maker is handed to the device, which gets this in-memory connection in place of a
        // real one. The folder /P is added so that the connection has the same folder as the tree.
        makers.massStorageFTP = [](MFDevice& owner, const QVariantMap&) {
            auto made = std::make_unique<InMemoryFileTransfer>(
                owner, QVariantMap{{"type", "USB-MassStorage"}, {"channel", 0}});
            made->addFolder(QStringLiteral("/P"));
            return made;
        };
        const QVariantMap row{{"Dorvanti.Model", "K700"}, {"Dorvanti.Manufacturer", "Sony Ericsson"}};
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage),
                                            std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"}}),
                                            row, nullptr, makers);
        manager = std::make_unique<DZDataManager>(*device, DZFileJobMakers());
        // Puts /P into the root before any benchmark lists files under it. The type value 1 marks
        // the folder, where treeListing() gives its files 0.
        manager->updateDirectory(QStringLiteral("/"), {FTPFile::ftpFileWithAttributes(
                                                          {{FTPFile::kName, "P"}, {FTPFile::kFileTypeKey, 1}},
                                                          QStringLiteral("/"), nullptr)});
    }
    // Declared before the manager, which was built on a reference to it, so the manager is
    // destroyed first.
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<DZDataManager> manager;
};

void BM_MergeUnchangedListing(benchmark::State& state)
{
    TreePhone phone;
    const FTPFileList files = treeListing();
    // The first merge adds all the files and stays outside the loop, so the timed merges meet a
    // folder that already matches.
    phone.manager->updateDirectory(QStringLiteral("/P"), files);
    for (auto _ : state)
        phone.manager->updateDirectory(QStringLiteral("/P"), files);
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MergeUnchangedListing)->Unit(benchmark::kMillisecond);

void BM_MergeListingWithOneChange(benchmark::State& state)
{
    TreePhone phone;
    const FTPFileList files[2] = {treeListing(), treeListing(kFiles / 2)};
    phone.manager->updateDirectory(QStringLiteral("/P"), files[0]);
    // Starts with the changed listing because files[0] is already in the tree. Flipping between 1
    // and 0 makes each timed merge find exactly one file with a different size, where repeating
    // one listing would differ only once.
    int next = 1;
    for (auto _ : state) {
        phone.manager->updateDirectory(QStringLiteral("/P"), files[next]);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MergeListingWithOneChange)->Unit(benchmark::kMillisecond);

void BM_FinderStateSave(benchmark::State& state)
{
    TreePhone phone;
    phone.manager->updateDirectory(QStringLiteral("/P"), treeListing());
    // An error set before the loop makes the library skip the timed iterations, so no rate is
    // reported for a save without a path.
    if (phone.manager->finderStatePath().isEmpty())
        state.SkipWithError("no Finder state path");
    for (auto _ : state)
        phone.manager->saveFinderState();
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FinderStateSave)->Unit(benchmark::kMillisecond);

void BM_FinderStateLoad(benchmark::State& state)
{
    TreePhone phone;
    phone.manager->updateDirectory(QStringLiteral("/P"), treeListing());
    // Saved once before the loop, so that each timed load has a state to read.
    phone.manager->saveFinderState();
    for (auto _ : state) {
        phone.manager->loadFinderState();
        // The lookup is kept out of the measured time. It asks for the last file of the listing, n
        // = 9999, so the name must change if kFiles becomes smaller.
        state.PauseTiming();
        if (!phone.manager->getEntry(QStringLiteral("/P/IMG_9999.jpg")))
            state.SkipWithError("the state did not read back");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FinderStateLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The Finder state goes under the phone's data folder: a temporary home.
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true});
}
