// Whatever bytes the dispatch server might send, cut into reads of varying size, through
// the line framer (UTF-8, CP949, or either line by line), IPPort_MapDataIn, the dispatcher and every handler, on
// the real in-memory tables, a staff list like the window's and a bounded page recorder.
// The first byte chooses the read size, the line limit and the centre boxes, the second the
// encoding.
// After each input the staff list must still hold at least one row, agree with the count,
// and every listed phone must be found at its first row.

#include "common/AppConfig.h"
#include "common/GlobalModule.h"
#include "common/Session.h"
#include "geo/GeoConv.h"
#include "link/LineFramer.h"
#include "link/ServerLink.h"
#include "staff/StaffListModel.h"
#include "link/MapCalls.h"
#include "link/StaffBoard.h"
#include "store/Dmf.h"
#include "tests/link/LinkWorld.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class BoundedRecorder : public MapCalls {
public:
    void RunMapScript(const QString& script) override { keep(QStringList{script}); }
    void CallMapFunction(const QString& name, const QStringList& args) override
    {
        if (name == QLatin1String("setCenterPoint") && args.size() != 3)
            std::abort();
        keep(args);
    }
    void keep(const QStringList& args)
    {
        if (++calls % 64 == 0)
            last.clear();
        last += args;
    }
    long long calls = 0;
    QStringList last;
};

struct Rig : LinkWorld {
    Rig()
    {
        QSqlQuery(MemoryQuery()).exec(QStringLiteral("INSERT INTO SETUP (구분) VALUES ('기본설정')"));
        link = std::make_unique<ServerLink>(session, dmf, katecToWgs, wgsToKatec, board(), map, config);
        link->setMessageFunction([](const QString&, int, const QString&) { return 0; });
    }

    void reset()
    {
        list->clearContents();
        list->setRowCount(1);
        count->setText(QStringLiteral("0 명"));
        QSqlQuery(MemoryQuery()).exec(QStringLiteral("DELETE FROM OFFICEMAN"));
        session.ServerAccepted = false;
    }

    BoundedRecorder map;
    std::unique_ptr<ServerLink> link;
};

Rig* g_rig = nullptr;

const char* const Centres[][2] = {
    {"", ""}, {"126.9780", "37.5665"}, {"abc", "37"}, {"99999999999999999999.5", "1"},
    {"180000000000", "90000000000"}, {"-126.9", "37.5"}, {"127.1234567", "37.7654321"}, {"1e5", "abc"},
};
// Forced either way, or following the server (twice as often: it holds both decoders).
const char* const Encodings[] = {"utf-8", "cp949", "auto", "auto"};

QString cell(const StaffListModel* list, int row, int column)
{
    return list->text(row, column);
}

void checkList(Rig& rig)
{
    const StaffListModel* list = rig.list;
    if (list->rowCount() < 1)
        std::abort();
    const bool empty = TrimText(cell(list, 0, 1)).isEmpty();
    const QString expected = empty ? QStringLiteral("0 명") : QString::number(list->rowCount()) + QStringLiteral(" 명");
    // The count is refreshed by every handled staff record; other lines leave it alone.
    if (rig.count->text() != expected && rig.count->text() != QStringLiteral("0 명"))
        std::abort();
    QHash<QString, int> first;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString phone = cell(list, row, 2);
        if (!first.contains(phone))
            first.insert(phone, row);
        if (list->find(phone) != first.value(phone))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: libFuzzer leaves through exit(), after Qt's own globals are gone.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    g_rig = new Rig;  // lives for the whole run
    // Fonts, text converters and prepared statements are set up once here, not inside the
    // first input, so that only what an input leaves behind counts as a leak.
    g_rig->lng->setText(QStringLiteral("126.9780"));
    g_rig->lat->setText(QStringLiteral("37.5665"));
    g_rig->link->IPPort_MapDataIn(QStringLiteral("ZM0001|abc|0||01000000001|김|314885|548917|1"), true);
    g_rig->link->IPPort_MapDataIn(QStringLiteral("ZM0080|abc|0||req"), true);
    g_rig->link->IPPort_MapDataIn(QStringLiteral("CONN|abc|0||abc|1"), true);
    g_rig->reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Rig& rig = *g_rig;
    rig.reset();
    const uint8_t control = data[0];
    const qsizetype readSize = qsizetype(1) << (control & 0x07);  // 1 .. 128 bytes a read
    const qsizetype maxLine = (control & 0x10) ? 24 : 65536;
    rig.lng->setText(QString::fromLatin1(Centres[(control >> 5) & 0x07][0]));
    rig.lat->setText(QString::fromLatin1(Centres[(control >> 5) & 0x07][1]));
    const QString encoding = QLatin1String(Encodings[data[1] & 0x03]);

    LineFramer framer(encoding, maxLine);
    QList<FramedLine> lines;
    QByteArrayView rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size) - 2);
    while (!rest.isEmpty()) {
        const qsizetype n = std::min(readSize, rest.size());
        lines.clear();
        framer.feed(rest.first(n), lines);
        if (framer.pendingBytes() > maxLine)
            std::abort();
        for (const FramedLine& line : std::as_const(lines))
            rig.link->IPPort_MapDataIn(line.text, line.lineEnd);
        rest = rest.sliced(n);
    }
    checkList(rig);
    // No event loop runs here: deliver what the widgets posted (repaints, layout), or it
    // would pile up from input to input.
    QCoreApplication::sendPostedEvents();
    return 0;
}
