// The two-way bridge between the monitor and a real page: the page's app object, the three
// centre scripts, the answers the window acts on, and escaped arguments.
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/ProcessMemory.h"

#include "link/MapScripts.h"
#include "platform/AlertWindow.h"
#include "store/IniFile.h"

#include <QLineEdit>
#include <QPushButton>

using Message = QPair<QString, QString>;

class TestMapBridge : public QObject {
    Q_OBJECT

    SharedMonitor m_shared;

    static QList<Message> messages(const QSignalSpy& spy)
    {
        QList<Message> out;
        for (const QList<QVariant>& args : spy)
            out.append({args.at(0).toString(), args.at(1).toString()});
        return out;
    }

private Q_SLOTS:
    void cleanupTestCase() { m_shared.reset(); }

    void beforeTheChannelThePageIsHeard()
    {
        // The page's very first script calls app before any channel can have connected.
        MonitorFixture f;
        QVERIFY(f.load(QStringLiteral("<!DOCTYPE html><html><head><script>app.centerChanged('127.25|37.75');"
                                      "</script></head><body></body></html>")));
        BROWSER_TRY_COMPARE(f.view->edtLng->text(), QStringLiteral("127.25"), 10000);
        QCOMPARE(f.view->edtLat->text(), QStringLiteral("37.75"));
    }

    void everyAppFunctionArrivesInOrderWithItsName()
    {
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        QSignalSpy spy(f.view->findChild<MapBridge*>(), &MapBridge::processMessage);
        f.view->mapCalls().RunMapScript(QStringLiteral(
            "app.mousemove('m'); app.mouseclick('c'); app.centerChanged('0|0'); app.setPointNumber('9|1|1');"
            "app.closeForm(''); app.loadpolygon('p'); app.mousemove();"));
        BROWSER_TRY_COMPARE(spy.count(), 7, 10000);
        const QList<Message> expected = {{"mousemove", "m"},        {"click", "c"},     {"centerChanged", "0|0"},
                                         {"setPointNumber", "9|1|1"}, {"closeForm", ""}, {"loadpolygon", "p"},
                                         {"mousemove", ""}};
        QCOMPARE(messages(spy), expected);
    }

    void messageNamesTheWindowHandles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("handled");
        QTest::newRow("mousemove") << "mousemove" << true;
        QTest::newRow("mouseclick") << "mouseclick" << true;
        QTest::newRow("loadpolygon") << "loadpolygon" << true;
        QTest::newRow("centerChanged") << "centerChanged" << true;
        QTest::newRow("setPointNumber") << "setPointNumber" << true;
        QTest::newRow("closeForm") << "closeForm" << true;
        // What app.mouseclick sends is not one the window acts on.
        QTest::newRow("click") << "click" << false;
        QTest::newRow("unknown") << "somethingElse" << false;
        QTest::newRow("case matters") << "CLOSEFORM" << false;
    }
    void messageNamesTheWindowHandles()
    {
        QFETCH(QString, name);
        QFETCH(bool, handled);
        MonitorFixture f;
        const auto before = f.dmf->SaveMapArray;
        QCOMPARE(f.view->mapWBProcessMessageReceived(name, QString()), handled);
        QCOMPARE(f.dmf->SaveMapArray[3].MAXX, before[3].MAXX);
        QVERIFY(!QFile::exists(f.dmf->iniPath()));
    }

    void centreReportFillsTheEditBoxes_data()
    {
        QTest::addColumn<QString>("xycenter");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<QString>("lat");
        QTest::newRow("centre") << "127.1|37.5" << "127.1" << "37.5";
        QTest::newRow("every decimal kept") << "126.9876543|37.1234567" << "126.9876543" << "37.1234567";
        QTest::newRow("empty") << "" << "0" << "0";
        QTest::newRow("garbage") << "abc|" << "0" << "0";
    }
    void centreReportFillsTheEditBoxes()
    {
        QFETCH(QString, xycenter);
        QFETCH(QString, lng);
        QFETCH(QString, lat);
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        f.view->edtLng->setText(QStringLiteral("old"));
        f.view->edtLat->setText(QStringLiteral("old"));
        f.setCentreElement(xycenter);
        QSignalSpy spy(f.view->findChild<MapBridge*>(), &MapBridge::processMessage);
        f.view->중심좌표확인->click();
        // The boxes read 0 until the answer comes, later, as its own event.
        QCOMPARE(f.view->edtLng->text(), QStringLiteral("0"));
        QCOMPARE(f.view->edtLat->text(), QStringLiteral("0"));
        BROWSER_TRY_VERIFY(spy.count() == 1, 10000);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("centerChanged"));
        QCOMPARE(f.view->edtLng->text(), lng);
        QCOMPARE(f.view->edtLat->text(), lat);
        // Running the script again must not fail on its own declarations.
        f.view->중심좌표확인->click();
        BROWSER_TRY_VERIFY(spy.count() == 2, 10000);
    }

    void armedPositionButton_data()
    {
        QTest::addColumn<QString>("xycenter");
        QTest::addColumn<bool>("stored");
        QTest::newRow("centre on the page") << "127.1|37.5" << true;
        QTest::newRow("no centre on the page") << "0|0" << false;
    }
    void armedPositionButton()
    {
        QFETCH(QString, xycenter);
        QFETCH(bool, stored);
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        f.setCentreElement(xycenter);
        QSignalSpy spy(f.view->findChild<MapBridge*>(), &MapBridge::processMessage);
        f.view->위치선택->click();
        QVERIFY(f.view->positionArmed());
        QCOMPARE(f.view->positionSelectColour(), QColor(0x80, 0x00, 0x00));
        const auto before = f.dmf->SaveMapArray;

        // Armed, the button asks the page for its centre instead of centring the map.
        f.view->위치3->click();
        BROWSER_TRY_COMPARE(spy.count(), 1, 10000);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("setPointNumber"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("3|") + xycenter);
        QCOMPARE(f.calls().size(), 0);

        if (!stored) {
            QVERIFY(f.view->positionArmed());
            QCOMPARE(f.dmf->SaveMapArray[3].MAXX, before[3].MAXX);
            QVERIFY(f.view->AdvAlert->shownText().isEmpty());
            QVERIFY(!QFile::exists(f.dmf->iniPath()));
            // A second press of 위치선택 disarms.
            f.view->위치선택->click();
            QVERIFY(!f.view->positionArmed());
            return;
        }
        QVERIFY(!f.view->positionArmed());
        double x = 0, y = 0;
        f.wgsToKatec.Conv(127.1, 37.5, x, y);
        const qint32 xi = static_cast<qint32>(FloatToInt64(x));
        const qint32 yi = static_cast<qint32>(FloatToInt64(y));
        const SavedPosition& slot = f.dmf->SaveMapArray[3];
        QCOMPARE(slot.MINX, xi);
        QCOMPARE(slot.MINY, yi);
        QCOMPARE(slot.MAXX, xi);
        QCOMPARE(slot.MAXY, yi);
        QCOMPARE(f.view->positionSelectColour(), QColor(0xC0, 0xC0, 0xC0));
        QVERIFY(f.view->AdvAlert->shownText().contains(QStringLiteral("저장되었습니다.")));
        QVERIFY(f.view->AdvAlert->shownText().contains(QStringLiteral("위치설정")));

        // On disk at once, without waiting for the centre to be saved on closing.
        const IniFile ini = IniFile::load(f.dmf->iniPath());
        QCOMPARE(ini.value(QStringLiteral("SAVEMAP3"), QStringLiteral("MAXX")), QString::number(xi));
        QCOMPARE(ini.value(QStringLiteral("SAVEMAP3"), QStringLiteral("MAXY")), QString::number(yi));
        QVERIFY(!ini.contains(QStringLiteral("MAP"), QStringLiteral("MINX")));
    }

    void positionAnswersThatChangeNothing_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("number 9") << "9|127.1|37.5";
        QTest::newRow("number 0") << "0|127.1|37.5";
        QTest::newRow("centre 0|0") << "3|0|0";
        QTest::newRow("latitude missing") << "3|127.1";
        QTest::newRow("empty") << "";
        QTest::newRow("number beyond 64 bits") << "99999999999999999999|127.1|37.5";
    }
    void positionAnswersThatChangeNothing()
    {
        QFETCH(QString, data);
        MonitorFixture f;
        f.view->위치선택Click();
        const auto before = f.dmf->SaveMapArray;
        QVERIFY(f.view->mapWBProcessMessageReceived(QStringLiteral("setPointNumber"), data));
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(f.dmf->SaveMapArray[n].MAXX, before[n].MAXX);
        QVERIFY(f.view->positionArmed());
        QVERIFY(f.view->AdvAlert->shownText().isEmpty());
        QVERIFY(!QFile::exists(f.dmf->iniPath()));
    }

    void closeCentre_data()
    {
        QTest::addColumn<QString>("xycenter");
        QTest::addColumn<bool>("saved");
        QTest::newRow("centre on the page") << "127.05|37.55" << true;
        QTest::newRow("no centre on the page") << "" << false;
    }
    void closeCentre()
    {
        QFETCH(QString, xycenter);
        QFETCH(bool, saved);
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        f.setCentreElement(xycenter);
        const qint32 minx = f.dmf->Minx;
        QSignalSpy spy(f.view->findChild<MapBridge*>(), &MapBridge::processMessage);
        f.view->mapCalls().RunMapScript(CloseCentreScript());
        BROWSER_TRY_VERIFY(spy.count() == 1, 10000);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("closeForm"));
        if (!saved) {
            QCOMPARE(f.dmf->Minx, minx);
            QVERIFY(!QFile::exists(f.dmf->iniPath()));
            return;
        }

        double x = 0, y = 0;
        f.wgsToKatec.Conv(127.05, 37.55, x, y);
        const qint32 xi = static_cast<qint32>(FloatToInt64(x));
        const qint32 yi = static_cast<qint32>(FloatToInt64(y));
        QCOMPARE(f.dmf->Minx, xi);
        QCOMPARE(f.dmf->Miny, yi);
        QCOMPARE(f.dmf->Maxx, xi);
        QCOMPARE(f.dmf->Maxy, yi);
        const IniFile ini = IniFile::load(f.dmf->iniPath());
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MINX")), QString::number(xi));
        QCOMPARE(ini.value(QStringLiteral("MAP"), QStringLiteral("MAXY")), QString::number(yi));
    }

    void loadEndCentres_data()
    {
        QTest::addColumn<int>("minx");
        QTest::addColumn<bool>("centres");
        QTest::newRow("saved centre") << 310000 << true;
        QTest::newRow("no saved centre") << -5 << false;
    }
    void loadEndCentres()
    {
        QFETCH(int, minx);
        QFETCH(bool, centres);
        MonitorFixture f;
        f.dmf->Minx = minx;
        f.dmf->Miny = 545000;
        QSignalSpy loaded(f.view->findChild<MapBridge*>(), &MapBridge::loadEnd);
        auto centredAsSaved = [&] {
            if (centres)
                BROWSER_TRY_COMPARE(f.calls().size(), 1, 10000);
            f.js(QStringLiteral("true"));  // every earlier script has run by now
            if (!centres) {
                QCOMPARE(f.calls().size(), 0);
                return;
            }
            QCOMPARE(f.calls().size(), 1);
            QCOMPARE(f.calls().at(0).toList(), f.centreCall(310000, 545000));
        };
        f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml()));
        QVERIFY(loaded.wait(20000));
        centredAsSaved();
        if (QTest::currentTestFailed())
            return;
        // Every load end centres again.
        f.js(QStringLiteral("window.calls = [['before reload'], ['before reload']]; true"));
        f.view->mapWB()->reload();
        QVERIFY(loaded.wait(20000));
        centredAsSaved();
        if (QTest::currentTestFailed())
            return;
        // And so does the handler itself, run again on the loaded page.
        f.js(QStringLiteral("window.calls = []; true"));
        f.view->mapWBLoadEnd();
        centredAsSaved();
    }

    void scriptsBeforeTheBrowserExistFail()
    {
        MonitorFixture f;
        QVERIFY(!f.view->mapWB());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.view->mapCalls().RunMapScript(QStringLiteral("1")));
        // Handlers that call into the page carry on.
        f.view->중심좌표확인Click();
        QCOMPARE(f.view->edtLng->text(), QStringLiteral("0"));
    }

    void hostileTextsArriveUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        QTest::newRow("single quotes") << QStringLiteral("it's 'quoted'");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        QTest::newRow("backslashes") << QStringLiteral("C:\\new\\table\\ and \\u0027 and \\");
        QTest::newRow("CR LF") << QStringLiteral("a\rb\nc\r\nd");
        QTest::newRow("line separators") << QStringLiteral("a\u2028b\u2029c");
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("control characters") << controls;
        QTest::newRow("DEL") << QStringLiteral("x\x7Fy");
        QTest::newRow("end of script") << QStringLiteral("</script><script>app.closeForm('127|37')</script>");
        QTest::newRow("comment opener") << QStringLiteral("<!-- <script>");
        QTest::newRow("breaking out") << QStringLiteral("'); app.closeForm('127|37'); ('");
        QTest::newRow("Korean") << QStringLiteral("홍길동 배달원 (강남)");
        QTest::newRow("emoji") << QStringLiteral("🛵💨 빠른배달");
        QTest::newRow("empty") << QString();
    }
    void hostileTextsArriveUnchanged()
    {
        QFETCH(QString, text);
        const QStringList args = {text, QStringLiteral("second")};
        const QList<Message> expected = {{"loadpolygon", text}, {"loadpolygon", "second"}, {"mousemove", "2"}};

        // One monitor serves every row: each row loads its own page into it.
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        auto* bridge = f.view->findChild<MapBridge*>();
        {
            // Run as script in the page.
            QSignalSpy spy(bridge, &MapBridge::processMessage);
            f.view->mapCalls().CallMapFunction(QStringLiteral("echo"), args);
            BROWSER_TRY_COMPARE(spy.count(), 3, 10000);
            QCOMPARE(messages(spy), expected);
        }
        {
            // Written into the page's own script element.
            QSignalSpy spy(bridge, &MapBridge::processMessage);
            const QString inline_ = QStringLiteral("<script>") + MapFunctionCallScript(QStringLiteral("echo"), args)
                + QStringLiteral("</script>");
            QVERIFY(f.load(RecorderPageHtml().replace(QStringLiteral("</body>"), inline_ + QStringLiteral("</body>")),
                           QStringLiteral("inline.html")));
            BROWSER_TRY_COMPARE(spy.count(), 3, 10000);
            QCOMPARE(messages(spy), expected);
        }
        QVERIFY(!QFile::exists(f.dmf->iniPath()));
    }

    void callsDuringTheLoadRunOnceItHasLoaded()
    {
        // The server reports the store and its staff while the page is still loading: none of
        // it may be lost, and the saved centre still has the last word.
        MonitorFixture f;
        f.dmf->Minx = 310000;
        f.dmf->Miny = 545000;
        auto* bridge = f.view->findChild<MapBridge*>();
        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml()));
        MapCalls& calls = f.view->mapCalls();
        calls.CallMapFunction(QStringLiteral("addStore"), {QStringLiteral("127.0"), QStringLiteral("37.5"), QStringLiteral("본점")});
        calls.CallMapFunction(QStringLiteral("setCenterPoint"), {QStringLiteral("127.2"), QStringLiteral("37.6"), QString()});
        QObject::connect(f.view->mapWB(), &QWebEngineView::loadStarted, bridge, [&calls] {
            calls.CallMapFunction(QStringLiteral("addRider"), {QStringLiteral("01011112222"), QStringLiteral("김민준")});
        }, Qt::SingleShotConnection);
        QCOMPARE(bridge->pendingScripts(), 2);

        QVERIFY(loaded.wait(20000));
        QCOMPARE(bridge->pendingScripts(), 0);
        const QVariantList expected = {
            QVariantList{QStringLiteral("addStore"), QStringLiteral("127.0"), QStringLiteral("37.5"), QStringLiteral("본점")},
            QVariantList{QStringLiteral("setCenterPoint"), QStringLiteral("127.2"), QStringLiteral("37.6"), QString()},
            QVariantList{QStringLiteral("addRider"), QStringLiteral("01011112222"), QStringLiteral("김민준")},
            f.centreCall(310000, 545000)};
        BROWSER_TRY_COMPARE(f.calls().size(), expected.size(), 10000);
        QCOMPARE(f.calls(), expected);

        // Once loaded, calls go straight to the page.
        calls.CallMapFunction(QStringLiteral("removeRider"), {QStringLiteral("01011112222")});
        QCOMPARE(bridge->pendingScripts(), 0);
        BROWSER_TRY_COMPARE(f.calls().size(), expected.size() + 1, 10000);
    }

    void callsWaitingForTheLoadAreBounded()
    {
        MonitorFixture f;
        f.dmf->Minx = -1;  // no centring at load end: only the test's scripts reach the page
        auto* bridge = f.view->findChild<MapBridge*>();
        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml()));

        // A server flooding the monitor during one long load: the queue stops growing.
        auto push = [&](int i) {
            f.view->mapCalls().RunMapScript(
                QStringLiteral("(window.seen = window.seen || []).push(%1);").arg(i));
        };
        int sent = 0;
        int bound = -1;
        while (sent < 1000000) {
            const int before = bridge->pendingScripts();
            push(sent++);
            if (bridge->pendingScripts() == before) {
                bound = before;
                break;
            }
        }
        QVERIFY2(bound > 0, "the queue of calls waiting for the page never stopped growing");
        for (int i = 0; i < 100; ++i)
            push(sent++);
        QCOMPARE(bridge->pendingScripts(), bound);

        // The newest calls are the ones kept, in order.
        QVERIFY(loaded.wait(20000));
        // They reach the page as it keeps up, a thousand unanswered at most.
        QTRY_COMPARE(bridge->pendingScripts(), 0);
        const QVariantList seen = f.js(QStringLiteral("window.seen")).toList();
        QCOMPARE(seen.size(), bound);
        for (int i = 0; i < bound; ++i)
            QCOMPARE(seen.at(i).toInt(), sent - bound + i);
    }

    void batchedCallsRunInOrderEachGuarded()
    {
        // With batching on, a frame's calls reach the page as one script run: in order, a
        // failing call does not stop the ones after it, and an addRider overtaken by a later
        // one for the same member (nothing else for him in between) is dropped.
        MonitorFixture f(1000);
        QVERIFY(f.loadRecorder());
        auto* bridge = f.view->findChild<MapBridge*>();
        bridge->flushBatch();  // the load end's own calls
        f.js(QStringLiteral("window.calls = []; true"));
        MapCalls& calls = f.view->mapCalls();
        const QString kim = QStringLiteral("01011112222");
        const QString lee = QStringLiteral("01033334444");
        calls.CallMapFunction(QStringLiteral("addRider"), {kim, QStringLiteral("1")});
        calls.CallMapFunction(QStringLiteral("addRider"), {lee, QStringLiteral("1")});
        calls.CallMapFunction(QStringLiteral("noSuchFunction"), {kim});
        calls.CallMapFunction(QStringLiteral("addRider"), {kim, QStringLiteral("2")});
        calls.RunMapScript(QStringLiteral("throw new Error('broken');"));
        calls.CallMapFunction(QStringLiteral("addRider"), {lee, QStringLiteral("2")});
        calls.CallMapFunction(QStringLiteral("addRider"), {lee, QStringLiteral("3")});
        calls.CallMapFunction(QStringLiteral("removeRider"), {lee});
        QVERIFY(f.calls().isEmpty());
        bridge->flushBatch();
        const QVariantList expected = {
            QVariantList{QStringLiteral("addRider"), kim, QStringLiteral("1")},
            QVariantList{QStringLiteral("addRider"), lee, QStringLiteral("1")},
            QVariantList{QStringLiteral("addRider"), kim, QStringLiteral("2")},
            QVariantList{QStringLiteral("addRider"), lee, QStringLiteral("3")},
            QVariantList{QStringLiteral("removeRider"), lee}};
        BROWSER_TRY_COMPARE(f.calls().size(), expected.size(), 10000);
        QCOMPARE(f.calls(), expected);

        // Without a flush the frame's end sends them.
        calls.CallMapFunction(QStringLiteral("addInfo"), {QStringLiteral("x")});
        BROWSER_TRY_COMPARE(f.calls().size(), expected.size() + 1, 10000);
    }

    void batchesWaitingForTheLoadAreBoundedByTheirCalls()
    {
        // Batches waiting for the page hold no more calls than single calls would: the
        // oldest batches go first.
        MonitorFixture f(1000);
        auto* bridge = f.view->findChild<MapBridge*>();
        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml()));
        const qsizetype fullBatches = MapBridge::kMaxPendingScripts / MapBridge::kMaxBatchCalls;
        for (qsizetype i = 0; i < (fullBatches + 1) * MapBridge::kMaxBatchCalls; ++i)
            f.view->mapCalls().CallMapFunction(QStringLiteral("addInfo"), {QString::number(i)});
        bridge->flushBatch();
        QCOMPARE(bridge->pendingScripts(), fullBatches);
        QVERIFY(loaded.wait(20000));
        QTRY_COMPARE(bridge->pendingScripts(), 0);
    }

    // A server sending giant customer texts (64 KB of quotation marks is 390,000 characters
    // once escaped as markup) while the page loads or falls behind: the script text held for
    // the page stays within its bound in bytes, the newest calls are the ones that reach the
    // page, in order, and neither this process nor the browser's grows by more than a few
    // times the bound.
    void giantTextsStayWithinTheByteBound_data()
    {
        QTest::addColumn<int>("batchMs");
        QTest::addColumn<bool>("slowPage");  // else: sent while the page loads
        QTest::addColumn<int>("calls");       // 2,000 giant ones are over 40 times the bound
        QTest::newRow("while loading") << 0 << false << 5000;
        QTest::newRow("while loading, batched") << 1000 << false << 5000;
        QTest::newRow("slow page") << 0 << true << 2000;
        QTest::newRow("slow page, batched") << 1000 << true << 2000;
    }
    void giantTextsStayWithinTheByteBound()
    {
        QFETCH(int, batchMs);
        QFETCH(bool, slowPage);
        QFETCH(int, calls);
        MonitorFixture f(batchMs);
        f.dmf->Minx = -1;  // no centring at load end: only the test's calls reach the page
        auto* bridge = f.view->findChild<MapBridge*>();
        // The page keeps the number each text starts with, nothing of the text; a slow page
        // takes 5 ms over each.
        const QString page = RecorderPageHtml(QStringLiteral(
            "<script>window.seen = []; window.addInfo = function (markup) {"
            "  if (window.slow) { var t = Date.now(); while (Date.now() - t < 5) {} }"
            "  window.seen.push(parseInt(markup, 10)); };</script>"));
        if (slowPage) {
            QVERIFY(f.load(page));
            f.js(QStringLiteral("window.slow = true; true"));
        }
        const QString giant = QStringLiteral("&quot;").repeated(65000);
        const qint64 ownBefore = OwnResidentKiB();
        const qint64 helpersBefore = HelpersResidentKiB();
        qint64 ownPeak = ownBefore;
        qint64 helpersPeak = helpersBefore;
        auto sample = [&] {
            ownPeak = std::max(ownPeak, OwnResidentKiB());
            helpersPeak = std::max(helpersPeak, HelpersResidentKiB());
        };

        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        if (!slowPage)
            f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), page));
        qsizetype mostHeld = 0;
        for (int i = 0; i < calls; ++i) {
            f.view->mapCalls().CallMapFunction(QStringLiteral("addInfo"),
                                               {QString::number(i) + QLatin1Char('|') + giant, QStringLiteral("127"),
                                                QStringLiteral("37.5")});
            mostHeld = std::max(mostHeld, bridge->scriptBytes());
            if (i % 250 == 249)
                sample();
            // The slow page answers meanwhile; a loading page has to wait for the loop.
            if (slowPage && i % 20 == 19)
                QCoreApplication::processEvents();
        }
        bridge->flushBatch();
        mostHeld = std::max(mostHeld, bridge->scriptBytes());
        QVERIFY2(mostHeld <= MapBridge::kMaxScriptBytes, qPrintable(QString::number(mostHeld)));
        QVERIFY(mostHeld > MapBridge::kMaxScriptBytes / 2);  // the bound, not the call count, held them
        if (!slowPage)
            QVERIFY(loaded.wait(60000));
        QVERIFY(WaitUntil([&] { sample(); return bridge->scriptBytes() == 0; }, 120000));
        sample();

        const QVariantList seen = f.js(QStringLiteral("window.seen")).toList();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last().toInt(), calls - 1);
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(seen.at(i).toInt() > seen.at(i - 1).toInt(), "calls reached the page out of order");
        if (!slowPage) {
            // Nothing ran before the load ended: what reached the page is the newest calls, every one.
            QCOMPARE(seen.first().toInt(), calls - int(seen.size()));
            QVERIFY(seen.size() * qsizetype(giant.size()) * 2 <= MapBridge::kMaxScriptBytes);
        }

        const qint64 ownGrowthMiB = (ownPeak - ownBefore) / 1024;
        const qint64 helpersGrowthMiB = (helpersPeak - helpersBefore) / 1024;
        qInfo("%d calls of %lld KiB: %lld reached the page; most held %lld KiB; resident growth: "
              "this process %lld MiB, the browser's processes %lld MiB",
              calls, qint64(giant.size()) * 2 / 1024, qint64(seen.size()), qint64(mostHeld / 1024),
              ownGrowthMiB, helpersGrowthMiB);
        QVERIFY2(ownGrowthMiB <= 256, qPrintable(QString::number(ownGrowthMiB)));
        QVERIFY2(helpersGrowthMiB <= 768, qPrintable(QString::number(helpersGrowthMiB)));
    }

    void scriptLargerThanTheBoundIsNeverSent_data()
    {
        QTest::addColumn<int>("batchMs");
        QTest::newRow("single calls") << 0;
        QTest::newRow("batched") << 1000;
    }
    void scriptLargerThanTheBoundIsNeverSent()
    {
        // Dropped on its own: the scripts waiting before it stay, and so do the ones after.
        QFETCH(int, batchMs);
        MonitorFixture f(batchMs);
        f.dmf->Minx = -1;
        auto* bridge = f.view->findChild<MapBridge*>();
        MapCalls& calls = f.view->mapCalls();
        const QString giant = QStringLiteral("window.giant = (window.giant || 0) + 1; /*")
            + QString(MapBridge::kMaxScriptBytes / 2, u'x') + QStringLiteral("*/");
        QSignalSpy loaded(bridge, &MapBridge::loadEnd);
        f.view->LoadMap(WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml()));
        calls.RunMapScript(QStringLiteral("window.before = 1;"));
        calls.RunMapScript(giant);
        calls.RunMapScript(QStringLiteral("window.after = 1;"));
        bridge->flushBatch();
        QVERIFY(bridge->scriptBytes() < 1024);
        QCOMPARE(bridge->pendingScripts(), 2);
        QVERIFY(loaded.wait(20000));
        QVERIFY(WaitUntil([&] { return bridge->scriptBytes() == 0; }, 20000));
        QCOMPARE(f.js(QStringLiteral("[window.before, window.after, typeof window.giant].join()")).toString(),
                 QStringLiteral("1,1,undefined"));

        // On a loaded page too.
        calls.RunMapScript(giant);
        calls.RunMapScript(QStringLiteral("window.later = 1;"));
        bridge->flushBatch();
        QVERIFY(bridge->scriptBytes() < 1024);
        BROWSER_TRY_COMPARE(f.js(QStringLiteral("window.later")).toInt(), 1, 10000);
        QCOMPARE(f.js(QStringLiteral("typeof window.giant")).toString(), QStringLiteral("undefined"));
    }

    void literalsEndOnlyWhereTheyShould()
    {
        const QString literal = ScriptStringLiteral(QStringLiteral("</script>\r\n'\u2028\\"));
        QCOMPARE(literal, QStringLiteral("'\\x3C/script>\\r\\n\\'\\u2028\\\\'"));
        QCOMPARE(MapFunctionCallScript(QStringLiteral("f"), {QStringLiteral("a"), QString()}),
                 QStringLiteral("f('a', '');"));
    }

    // Raw in a literal, a control character can end the script's line or vanish on the way
    // to the page, and a lone surrogate cannot be carried as text at all: each is written as
    // an escape, while a surrogate pair stays as it is.
    void literalsEscapeWhatCannotTravelRaw_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        for (char16_t c = 0; c < 0x20; ++c) {
            const QString escape = c == u'\r'   ? QStringLiteral("\\r")
                                   : c == u'\n' ? QStringLiteral("\\n")
                                                : QStringLiteral("\\x") + QString::number(int(c), 16).rightJustified(2, u'0').toUpper();
            QTest::addRow("U+%04X", unsigned(c)) << QString(QChar(c)) << QStringLiteral("'a") + escape + QStringLiteral("b'");
        }
        const QChar high(char16_t(0xD83D));
        const QChar low(char16_t(0xDEF5));
        QTest::newRow("lone high surrogate") << QString(high) << QStringLiteral("'a\\uD83Db'");
        QTest::newRow("lone low surrogate") << QString(low) << QStringLiteral("'a\\uDEF5b'");
        QTest::newRow("pair in reverse") << QString(low) + high << QStringLiteral("'a\\uDEF5\\uD83Db'");
        QTest::newRow("pair") << QString(high) + low << QStringLiteral("'a") + high + low + QStringLiteral("b'");
        QTest::newRow("space") << QStringLiteral(" ") << QStringLiteral("'a b'");
    }
    void literalsEscapeWhatCannotTravelRaw()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(ScriptStringLiteral(QStringLiteral("a") + text + QStringLiteral("b")), literal);
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestMapBridge)
#include "tst_map_bridge.moc"
