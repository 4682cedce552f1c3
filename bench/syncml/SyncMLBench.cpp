/*
 * Times the building of the SyncML messages that carry 500 added contacts, and the conversion of
 * such messages between XML and WBXML. BenchSession gives the message creator and the queue fixed
 * answers and holds the document being built, while buildMessages() drives the queue until it asks
 * for the end and collects the XML. That XML is kept as a corpus and converted once into a second,
 * binary one. WBXMLConverter and the plain wbxml library then run over the same documents, so
 * their rates can be compared in each direction. The corpora are built at first use and have to be
 * fetched before a timed loop starts.
 */
#include "BenchMain.h"
#include "device/QVSyncDeviceDescription.h"
#include "sync/QVSyncObjects.h"
#include "sync/QVSyncObjectsSession.h"
#include "sync/SyncMLCreator.h"
#include "sync/SyncMLCreatorSession.h"
#include "sync/WBXMLConverter.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElem.h"

#include <wbxml/wbxml.h>
#include <wbxml/wbxml_conv.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Fixes the size of the message corpus as well, so changing it shifts the figures of the
// conversion benchmarks too.
constexpr int kContacts = 500;

// A SyncML server session as far as the builder and the queue ask.
class BenchSession : public SyncMLCreatorSession, public QVSyncObjectsSession {
public:
    // The creator receives a reference to this session while it is still being constructed. The
    // description is declared before the creator and so is already set at that point.
    BenchSession() : description(std::make_shared<QVSyncDeviceDescription>(nullptr)), creator(*this) { }

    QString syncMLVersionString() const override { return QStringLiteral("1.2"); }
    // Has to agree with the version text "1.2" above.
    int syncMLVersion() const override { return 2; }
    QString currentSessionID() const override { return QStringLiteral("1"); }
    // Counting starts at 1 in each new session, so messages built from separate sessions carry the
    // same numbers.
    long newMessageID() override { return ++messageID; }
    long newCommandID() override { return ++commandID; }
    QString deviceURI() const override { return QStringLiteral("IMEI:350000000000001"); }
    QString myURI() const override { return QStringLiteral("iSync"); }
    // The two database names used in these answers appear again in syncReplies(), so change them
    // together.
    QString myDB(int) const override { return QStringLiteral("Contacts"); }
    QString deviceDB(int) const override { return QStringLiteral("./contacts"); }
    QString targetDatabase(int) const override { return QStringLiteral("./contacts"); }
    QString currentDBName() const override { return QStringLiteral("Contacts"); }
    QString currentDeviceDBName() const override { return QStringLiteral("./contacts"); }
    QString currentProcessedMessageID() const override { return QStringLiteral("1"); }
    QString syncServerName() const override { return QStringLiteral("iSync"); }
    bool syncMLNumberOfChangesSupport() const override { return true; }
    void setDZSyncTime(const QString&) override { }
    QString lastSyncDZTime() const override { return {}; }
    void rememberCommandForStatus(const QString&, const QString&) override { }
    const QVSyncDeviceDescription& syncDescription() const override { return *description; }
    std::shared_ptr<SyncDeviceLimits> itemDescription() const override { return nullptr; }

    SyncMLCreator& syncMLCreator() override { return creator; }
    int property() const override { return 0; }
    // The pointer is null before the first message and goes stale when buildMessages() puts the
    // next one in its place, so it must not be kept from one message to another.
    const SyncMLCreatorNode* currentAnswerDocument() const override { return answer.get(); }
    int syncMLMaxMsgSize() const override { return 32000; }
    // These limits decide how the contacts are split. Thirty commands per message would alone
    // spread 500 contacts over at least 17 messages.
    int syncMLMaxSyncCMDNbInEncodedMsg() const override { return 30; }
    int getDeviceRelationIndex(int) const override { return 0; }
    QVariantList syncReplies() const override
    {
        return {QVariantMap{{QStringLiteral("myDBName"), QStringLiteral("Contacts")},
                            {QStringLiteral("deviceDBName"), QStringLiteral("./contacts")}}};
    }

    std::shared_ptr<QVSyncDeviceDescription> description;
    SyncMLCreator creator;
    long messageID = 0;
    long commandID = 0;
    // Owned by the session rather than by the building loop, because the queue looks at the
    // current message through currentAnswerDocument().
    std::unique_ptr<SyncMLCreatorNode> answer;
};

std::shared_ptr<QVCommandArray> benchContacts()
{
    auto commands = std::make_shared<QVCommandArray>();
    for (int i = 0; i < kContacts; ++i) {
        // The first argument fills name, e-mail and street, the second both phone numbers. Contact
        // 7 becomes Müller 7 with +491701000007 and +49301000007. The added million keeps the
        // numbers equally long, and the umlauts put characters outside ASCII into the text.
        const QString card = QStringLiteral(
                                 "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\u00fcller %1;J\u00fcrgen\r\n"
                                 "TEL;CELL:+49170%2\r\nTEL;WORK:+4930%2\r\nEMAIL;INTERNET:j%1@example.org\r\n"
                                 "ADR;HOME:;;Hauptstra\u00dfe %1;Berlin;;10115;Germany\r\n"
                                 "NOTE:Met at the fair, call back in spring\r\nEND:VCARD\r\n")
                                 .arg(i)
                                 .arg(1000000 + i);
        commands->addObject(QVSyncElem::elemWithData(card, QString(), QString(), QString(), QString()),
                            QVCommandArray::kAdd);
    }
    return commands;
}

// One slow sync's messages of 500 contacts: each message starts anew and
// takes the queue's next Sync element. Answers the messages' XML.
std::vector<QByteArray> buildMessages(BenchSession& session)
{
    std::vector<QByteArray> messages;
    // The queue works on the caller's session, so the session has to live until the loop below is
    // done.
    auto queue = QVSyncObjects::syncObjectsWithSession(session, 2, 0);
    queue->setDownloadObjects(benchContacts());
    // The queue decides how many messages there are: the loop goes on until it says that the final
    // one is due.
    while (!queue->mustSendFinal()) {
        // The new document is stored in the session before the queue is asked for anything, so
        // that the queue sees this message and not the previous one.
        session.answer = session.creator.createNewMessage();
        // A pointer into the document just created. It is good only for this turn of the loop,
        // since the next assignment destroys the node.
        SyncMLCreatorNode* body = session.answer->find(QStringLiteral("SyncML/SyncBody"));
        body->addChild(session.creator.createSyncHdrAnswerElement(200));
        // The header's answer is already in the body at this point, so the queue finds it in the
        // document when it picks the next commands. It may hand back nothing, and the message then
        // goes out without a Sync element.
        std::unique_ptr<SyncMLCreatorNode> sync = queue->getNextSyncCommand();
        if (sync)
            body->addChild(std::move(sync));
        body->addChild(SyncMLCreator::createEmptyElement(QStringLiteral("Final")));
        // The XML is taken after Final was added, so the stored bytes are the complete message.
        messages.push_back(session.answer->xmlData());
    }
    return messages;
}

const std::vector<QByteArray>& xmlCorpus()
{
    // Built on the first call and shared by all later ones. The session that made it is gone by
    // then, which does no harm because the corpus holds only finished bytes.
    static const std::vector<QByteArray> corpus = [] {
        BenchSession session;
        return buildMessages(session);
    }();
    return corpus;
}

const std::vector<QByteArray>& wbxmlCorpus()
{
    // Derived from the XML corpus message by message, so both hold the same documents in the same
    // order.
    static const std::vector<QByteArray> corpus = [] {
        std::vector<QByteArray> out;
        for (const QByteArray& xml : xmlCorpus())
            out.push_back(*WBXMLConverter::sharedWBXMLConverter().convertToWBXML(xml, 2));
        return out;
    }();
    return corpus;
}

// The benchmarks multiply this sum by their iterations, as each iteration goes through the whole
// corpus once.
qint64 corpusBytes(const std::vector<QByteArray>& corpus)
{
    qint64 bytes = 0;
    for (const QByteArray& document : corpus)
        bytes += document.size();
    return bytes;
}

void BM_BuildAndFillMessages500Contacts(benchmark::State& state)
{
    std::size_t messages = 0;
    for (auto _ : state) {
        // A new session per iteration restarts the message and command numbers, so each round
        // builds the same messages. Setting it up is part of the time.
        BenchSession session;
        const std::vector<QByteArray> built = buildMessages(session);
        messages += built.size();
        benchmark::DoNotOptimize(built.data());
    }
    // The first counter is divided by the elapsed time, the second is the plain average number of
    // messages per iteration.
    state.counters["messages/s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["messages"] = double(messages) / double(state.iterations());
}
BENCHMARK(BM_BuildAndFillMessages500Contacts)->Unit(benchmark::kMillisecond);

void BM_ToWbxmlWBXMLConverter(benchmark::State& state)
{
    // Fetched ahead of the loop, since the first call builds the messages and that must not be
    // timed.
    const auto& corpus = xmlCorpus();
    for (auto _ : state)
        for (const QByteArray& xml : corpus)
            benchmark::DoNotOptimize(WBXMLConverter::sharedWBXMLConverter().convertToWBXML(xml, 2));
    // Throughput is counted in bytes of XML read, not in bytes of WBXML produced.
    state.SetBytesProcessed(state.iterations() * corpusBytes(corpus));
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations() * corpus.size()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToWbxmlWBXMLConverter)->Unit(benchmark::kMillisecond);

// xml2wbxml's own calls.
void BM_ToWbxmlLibrary(benchmark::State& state)
{
    const auto& corpus = xmlCorpus();
    for (auto _ : state) {
        for (const QByteArray& xml : corpus) {
            // The copy shares its bytes with the corpus until data() is called on it below, which
            // detaches it. The library thus gets a writable buffer of its own, and the corpus
            // stays as it was for the next iteration.
            QByteArray input = xml;
            WBXMLConvXML2WBXML* conv = nullptr;
            wbxml_conv_xml2wbxml_create(&conv);
            // Version and string table are set before the run, as they shape the output. The
            // converter object serves one document and is created anew for the next.
            wbxml_conv_xml2wbxml_set_version(conv, WBXML_VERSION_12);
            wbxml_conv_xml2wbxml_disable_string_table(conv);
            WB_UTINY* out = nullptr;
            WB_ULONG length = 0;
            wbxml_conv_xml2wbxml_run(conv, reinterpret_cast<WB_UTINY*>(input.data()),
                                     static_cast<WB_ULONG>(input.size()), &out, &length);
            // The converter can go before the result is used, because the output is a separate
            // buffer that belongs to the caller.
            wbxml_conv_xml2wbxml_destroy(conv);
            benchmark::DoNotOptimize(out);
            // Each document's output is released here, or memory would grow with every iteration.
            // A null pointer is fine for free().
            std::free(out);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes(corpus));
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations() * corpus.size()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToWbxmlLibrary)->Unit(benchmark::kMillisecond);

void BM_ToXmlWBXMLConverter(benchmark::State& state)
{
    // Asking for the binary corpus builds the XML one too if no benchmark has done so yet, all of
    // it before the clock starts.
    const auto& corpus = wbxmlCorpus();
    for (auto _ : state)
        for (const QByteArray& wbxml : corpus)
            benchmark::DoNotOptimize(WBXMLConverter::sharedWBXMLConverter().convertToXMLData(wbxml, 2));
    // Here the bytes are those of the WBXML input. The same messages have another size as XML, so
    // compare this rate with the library's decoding, not with the encoding benchmarks.
    state.SetBytesProcessed(state.iterations() * corpusBytes(corpus));
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations() * corpus.size()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToXmlWBXMLConverter)->Unit(benchmark::kMillisecond);

// wbxml2xml's own calls.
void BM_ToXmlLibrary(benchmark::State& state)
{
    const auto& corpus = wbxmlCorpus();
    for (auto _ : state) {
        for (const QByteArray& wbxml : corpus) {
            QByteArray input = wbxml;
            WBXMLConvWBXML2XML* conv = nullptr;
            wbxml_conv_wbxml2xml_create(&conv);
            // The library is told to indent its XML by 4, and writing that white space is part of
            // the measured work.
            wbxml_conv_wbxml2xml_set_gen_type(conv, WBXML_GEN_XML_INDENT);
            wbxml_conv_wbxml2xml_set_indent(conv, 4);
            // The language is named outright, so the conversion doesn't depend on what the
            // document says about itself.
            wbxml_conv_wbxml2xml_set_language(conv, WBXML_LANG_SYNCML_SYNCML12);
            WB_UTINY* out = nullptr;
            WB_ULONG length = 0;
            wbxml_conv_wbxml2xml_run(conv, reinterpret_cast<WB_UTINY*>(input.data()),
                                     static_cast<WB_ULONG>(input.size()), &out, &length);
            wbxml_conv_wbxml2xml_destroy(conv);
            benchmark::DoNotOptimize(out);
            // The buffer was allocated by the library for the caller, and destroying the converter
            // above did not release it.
            std::free(out);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes(corpus));
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations() * corpus.size()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToXmlLibrary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // No temporary home and no set-up hook are asked for here, as the messages come from contacts
    // generated in memory.
    return benchsupport::runBenchmarks(argc, argv);
}
