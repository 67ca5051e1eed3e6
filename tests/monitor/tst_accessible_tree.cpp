// What a screen reader finds when it walks the monitor window, the map page's own tree
// included: no text box, table or document without a name. The map's document is named by its
// page's title, and 지도 when the page has none.
#include "tests/monitor/MonitorFixture.h"

#include <QAccessible>

namespace {

// The roles a screen reader names by their name alone: a text box, a table, a document.
bool mustBeNamed(QAccessible::Role role)
{
    return role == QAccessible::EditableText || role == QAccessible::Table || role == QAccessible::Document
        || role == QAccessible::WebDocument;
}

QString roleText(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
        return QStringLiteral("text");
    case QAccessible::Table:
        return QStringLiteral("table");
    case QAccessible::Document:
        return QStringLiteral("document");
    case QAccessible::WebDocument:
        return QStringLiteral("document web");
    default:
        return QStringLiteral("role 0x%1").arg(int(role), 0, 16);
    }
}

struct Node {
    QAccessible::Role role;
    QString name;
    int children;
    QString path;  // where it is: its ancestors' names or object names, then its own
};

// Every node under iface, depth first, as an assistive tool reaches it: child(i) after child(i).
void collect(QAccessibleInterface* iface, const QString& parentPath, int depth, QList<Node>& out)
{
    if (!iface || !iface->isValid() || depth > 60 || out.size() > 20000)
        return;
    const QString name = iface->text(QAccessible::Name);
    QString here = name;
    if (here.isEmpty() && iface->object())
        here = iface->object()->objectName();
    if (here.isEmpty())
        here = roleText(iface->role());
    const QString path = parentPath.isEmpty() ? here : parentPath + QStringLiteral(" > ") + here;
    const int count = iface->childCount();
    out.append({iface->role(), name, count, path});
    for (int i = 0; i < count; ++i)
        collect(iface->child(i), path, depth + 1, out);
}

QList<Node> walk(QWidget* window)
{
    QList<Node> nodes;
    collect(QAccessible::queryAccessibleInterface(window), QString(), 0, nodes);
    return nodes;
}

QString describe(const QList<Node>& nodes)
{
    QStringList lines;
    for (const Node& n : nodes)
        if (mustBeNamed(n.role))
            lines.append(QStringLiteral("%1 \"%2\" (%3 children) at %4").arg(roleText(n.role), n.name).arg(n.children).arg(n.path));
    return lines.join(u'\n');
}

// The web documents of the walk: the map page's, once the browser has built its tree.
QList<Node> documents(const QList<Node>& nodes)
{
    QList<Node> out;
    for (const Node& n : nodes)
        if (n.role == QAccessible::WebDocument)
            out.append(n);
    return out;
}

QString page(const QString& head)
{
    // As the reference page: the centre box the monitor reads is hidden; content to walk into.
    return QStringLiteral("<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\">"
                          "<script>function setCenterPoint() {}</script>%1</head><body>"
                          "<div id=\"map\" role=\"region\" aria-label=\"지도 영역\"><p>직원 3명</p>"
                          "<button type=\"button\">확대</button></div>"
                          "<input id=\"xycenter\" type=\"hidden\" value=\"\"></body></html>")
        .arg(head);
}

} // namespace

class TestAccessibleTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noTextBoxTableOrDocumentIsUnnamed_data()
    {
        QTest::addColumn<QString>("html");          // empty: the reference page
        QTest::addColumn<QString>("documentName");
        QTest::newRow("a page without a title") << page(QString()) << QStringLiteral("지도");
        QTest::newRow("a page with a blank title") << page(QStringLiteral("<title> \n </title>")) << QStringLiteral("지도");
        QTest::newRow("a page with a title") << page(QStringLiteral("<title>행복치킨 배달 지도</title>"))
                                             << QStringLiteral("행복치킨 배달 지도");
        QTest::newRow("the reference page") << QString() << QStringLiteral("ridewatch map");
    }
    void noTextBoxTableOrDocumentIsUnnamed()
    {
        QFETCH(QString, html);
        QFETCH(QString, documentName);

        // With the history on, the replay bar and the export are there too.
        MonitorFixture f(0, [](AppConfig& c) { c.history = true; });
        f.view->setHistoryFile(QString(f.dir.path() + QStringLiteral("/history.db")));
        if (html.isEmpty()) {
            QSignalSpy loaded(f.view->bridge(), &MapBridge::loadEnd);
            f.view->LoadMap(QUrl::fromLocalFile(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/map-page/index.html")));
            QVERIFY(loaded.wait(20000));
            QVERIFY(loaded.at(0).at(0).toBool());
        } else {
            QVERIFY(f.load(html));
        }
        // An assistive tool turns accessibility on, as a screen reader's bridge does: the
        // browser, which exists by now, then builds the page's accessibility tree, which the
        // map view holds as its document.
        QAccessible::setActive(true);
        QList<Node> nodes;
        auto documentBuilt = [&] {
            const QList<Node> docs = documents(nodes);
            return docs.size() == 1 && docs.first().children > 0;
        };
        (void)WaitUntil(
            [&] {
                nodes = walk(f.view.get());
                return documentBuilt() && documents(nodes).first().name == documentName;
            },
            20000);
        QVERIFY2(documentBuilt(), qPrintable(describe(nodes)));
        const Node document = documents(nodes).first();
        QVERIFY2(document.path.contains(QStringLiteral("지도 > ")), qPrintable(document.path));

        for (const Node& n : nodes) {
            if (mustBeNamed(n.role))
                QVERIFY2(!n.name.trimmed().isEmpty(),
                         qPrintable(QStringLiteral("unnamed %1 at %2").arg(roleText(n.role), n.path)));
        }
        QCOMPARE(document.name, documentName);
        // What names it: the page's title.
        QCOMPARE(f.js(QStringLiteral("document.title")).toString(), documentName);
    }
};

int main(int argc, char** argv)
{
    // Qt WebEngine 6.4 builds a page's accessibility tree on Linux only with this set (without
    // it the map's document is an empty, unnamed node, whatever the page holds); later releases
    // build it unless it is 0.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestAccessibleTree test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessible_tree.moc"
