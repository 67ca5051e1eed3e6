// Building the monitor's controls. Sizes are in device-independent pixels; where the
// layout gives no size the widgets follow their layouts, so the window stays usable when
// resized and on high-DPI screens.
#include "monitor/MonitorView.h"

#include "common/AppConfig.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/map/LiveMapGate.h"
#include "monitor/list/StaffColumnChooser.h"
#include "monitor/list/StaffListFit.h"
#include "monitor/list/StaffListTools.h"
#include "monitor/list/StaffStateCounts.h"
#include "monitor/past/PastTools.h"
#include "monitor/report/ReportTools.h"
#include "monitor/list/StaffTableView.h"
#include "monitor/StatusPanel.h"
#include "platform/AlertWindow.h"
#include "store/Dmf.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Sets the object name and hands the widget back with its own type, so creation and naming fit in
// one expression. The names include Korean text, hence fromUtf8.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// The fixed size keeps the layouts from stretching the button; the parent owns it.
QPushButton* button(const char* name, const QString& text, int w, int h, QWidget* parent)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setFixedSize(w, h);
    return b;
}

// A read-only box still lets its text be selected and copied, unlike a disabled one.
QLineEdit* edit(const char* name, bool readOnly, QWidget* parent)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(readOnly);
    return e;
}

// A caption bar as on the floating panels: a coloured strip with centred bold text.
QLabel* captionBar(const char* name, const QString& text, QWidget* parent)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setFixedHeight(24);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("QLabel { background-color: #3a5a8c; color: white; font-weight: bold; }"));
    return l;
}

// Gives a styled frame as the starting point; the map panel and the options panel set another
// shape afterwards.
QFrame* panel(const char* name, QWidget* parent)
{
    auto* f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// The width of each staff-list column at least; 0 hides it. A column the operator may show is
// widened to what its header and a typical cell need (StaffListFit).
const int kStaffWidths[] = {10, 70, 115, 0, 0, 0, 0, 30, 50, 32, 56, 54, 50, 25};
// The list and the map side by side at the window's design width, less the splitter's handle.
constexpr int kSplitWidth = 1002;

const QString kHelpText = QStringLiteral(
    "지도를 왼쪽마우스 더블클릭하면 지도가 확대, 오른쪽마우스 클릭하면 중심으로 이동, "
    "휠을 위로돌리면 확대, 휠을 아래로 돌리면 축소됩니다.");

} // namespace

MonitorView::MonitorView(Tdmf& dmf_, const TGeoConv& katecToWgs, const TGeoConv& wgsToKatec,
                         const AppConfig& config_, QWidget* parent)
    : QWidget(parent), dmf(dmf_), KatecToWgs(katecToWgs), WgsToKatec(wgsToKatec), config(config_)
{
    setObjectName(QStringLiteral("MonitorView"));
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(9);
    setFont(font);

    // The members, the map and the features that work on them come before the controls that
    // show them.
    staffList = new StaffListModel(config.map_batch_ms, this);
    staffList->setTrackRules(TrackRulesOf(config));
    지도판넬 = panel("지도판넬", this);
    지도판넬->setFrameShape(QFrame::NoFrame);
    auto* mapLayout = new QVBoxLayout(지도판넬);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    m_bridge = new MapBridge(지도판넬, this);
    m_bridge->setObjectName(QStringLiteral("MapBridge"));
    m_bridge->setBatchInterval(config.map_batch_ms);
    m_gate = std::make_unique<LiveMapGate>(*m_bridge);
    m_listTools = new StaffListTools(staffList, [this](int row) { centreOnStaffRow(row); }, this, this);
    m_past = new PastTools(staffList, *m_bridge, *m_gate, config, [this] { showListedStaffAgain(); }, 지도판넬, this);
    // The same rules as the list's: a report over a stored day says what the list said.
    m_reports = new ReportTools(
        staffList->trackRules(),
        [this](const ReportRound& r) { m_past->showPath(r.phone, r.round.left, r.round.back); }, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTopBar());

    SplitterMan = named(new QSplitter(Qt::Horizontal, this), "SplitterMan");
    SplitterMan->setHandleWidth(6);
    SplitterMan->setChildrenCollapsible(false);
    SplitterMan->addWidget(buildStaffPanel());
    SplitterMan->addWidget(지도판넬);
    SplitterMan->setStretchFactor(0, 0);
    SplitterMan->setStretchFactor(1, 1);
    // The list as wide as its shown columns need, or as the operator left it; the map takes
    // the rest (and what the window gains or loses).
    auto* paneWidth = new StaffPaneWidth(SplitterMan, dmf.iniPath(), this);
    const int pane = paneWidth->keptWidth(StaffPaneNeed(직원목록, 직원판넬));
    SplitterMan->setSizes({pane, std::max(1, kSplitWidth - pane)});
    // Until the operator sets its width, the pane follows the columns they show.
    connect(m_listTools->columnChooser, &StaffColumnChooser::shownChanged, SplitterMan, [this, paneWidth] {
        if (paneWidth->operatorsOwn())
            return;
        const QList<int> sizes = SplitterMan->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        const int need = StaffPaneNeed(직원목록, 직원판넬);
        SplitterMan->setSizes({need, std::max(1, total - need)});
    });
    root->addWidget(SplitterMan, 1);

    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setFixedHeight(16);
    ProgressBar1->hide();
    root->addWidget(ProgressBar1);
    root->addWidget(buildStatusBar());

    buildOptionsPanel();
    AdvAlert = named(new AlertWindow(this), "AdvAlert");
    setPositionSelectColour(QColor(0xC0, 0xC0, 0xC0));
    buildFeatures();
    connectHandlers();
    installKeys();
    nameForAssistiveTools();
    watchHistory(nullptr, QString());
}

QFrame* MonitorView::buildTopBar()
{
    AdvPanel4 = panel("AdvPanel4", this);
    AdvPanel4->setFrameShadow(QFrame::Sunken);
    AdvPanel4->setFixedHeight(35);
    auto* bar = new QHBoxLayout(AdvPanel4);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);

    중심좌표확인 = button("중심좌표확인", QStringLiteral("중심좌표확인"), 100, 26, AdvPanel4);
    edtLng = edit("edtLng", false, AdvPanel4);
    edtLng->setFixedWidth(121);
    edtLat = edit("edtLat", false, AdvPanel4);
    edtLat->setFixedWidth(121);
    // A centre reported by the page has more digits than the box shows: show its start (the
    // whole degrees) rather than its last decimals, unless the operator is typing.
    for (QLineEdit* e : {edtLng, edtLat})
        connect(e, &QLineEdit::textChanged, e, [e] {
            if (!e->hasFocus())
                e->setCursorPosition(0);
        });
    설정 = button("설정", QStringLiteral("설 정"), 60, 26, AdvPanel4);
    for (QWidget* w : {static_cast<QWidget*>(중심좌표확인), static_cast<QWidget*>(edtLng),
                       static_cast<QWidget*>(edtLat), static_cast<QWidget*>(설정)})
        bar->addWidget(w);
    bar->addWidget(m_past->내보내기);
    bar->addWidget(m_past->되감기);
    bar->addWidget(m_reports->리포트);
    bar->addStretch(1);

    AdvPanel5 = named(new QFrame(AdvPanel4), "AdvPanel5");
    AdvPanel5->setFixedWidth(276);
    auto* positions = new QHBoxLayout(AdvPanel5);
    positions->setContentsMargins(0, 0, 0, 0);
    positions->setSpacing(4);
    QPushButton** slots_[] = {&위치1, &위치2, &위치3, &위치4, &위치5};
    const char* names[] = {"위치1", "위치2", "위치3", "위치4", "위치5"};
    for (int i = 0; i < 5; ++i) {
        auto* b = button(names[i], QString::number(i + 1), 36, 26, AdvPanel5);
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setProperty("number", i + 1);
        positions->addWidget(b);
        *slots_[i] = b;
    }
    위치선택 = button("위치선택", QStringLiteral("위치선택"), 60, 26, AdvPanel5);
    positions->addWidget(위치선택);
    positions->addStretch(1);
    bar->addWidget(AdvPanel5);

    연결상태 = named(new ConnectionPanel(AdvPanel4), "연결상태");
    연결상태->setFixedWidth(80);
    bar->addWidget(연결상태);

    AdvPanel2 = named(new QFrame(AdvPanel4), "AdvPanel2");
    AdvPanel2->setFixedWidth(80);
    auto* exitLayout = new QHBoxLayout(AdvPanel2);
    exitLayout->setContentsMargins(0, 0, 0, 0);
    종료 = button("종료", QStringLiteral("종 료"), 70, 26, AdvPanel2);
    종료->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgb(29, 72, 152); color: white; font-weight: bold;"
        " border: 1px solid rgb(16, 40, 90); border-radius: 3px; }"
        "QPushButton:hover { background-color: rgb(40, 90, 180); }"
        "QPushButton:pressed { background-color: rgb(20, 52, 112); }"));
    exitLayout->addWidget(종료, 0, Qt::AlignCenter);
    bar->addWidget(AdvPanel2);
    return AdvPanel4;
}

QFrame* MonitorView::buildStaffPanel()
{
    직원판넬 = panel("직원판넬", this);
    // The splitter may squeeze the panel down to 10 pixels.
    직원판넬->setMinimumWidth(10);
    auto* column = new QVBoxLayout(직원판넬);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    직원판넬Caption = captionBar("직원판넬Caption", QStringLiteral("직 원 목 록"), 직원판넬);
    column->addWidget(직원판넬Caption);

    // The search box, the follow toggle and the trails, in one row above the list, then the
    // state counts.
    QHBoxLayout* searchRow = m_listTools->searchRow();
    searchRow->addWidget(m_past->경로);
    column->addLayout(searchRow);
    column->addWidget(m_listTools->staffCounts);

    직원목록 = named(new StaffTableView(직원판넬), "직원목록");
    m_listTools->showIn(직원목록);
    직원목록->verticalHeader()->hide();
    직원목록->verticalHeader()->setDefaultSectionSize(20);
    직원목록->setEditTriggers(QAbstractItemView::NoEditTriggers);
    직원목록->setSelectionBehavior(QAbstractItemView::SelectRows);
    직원목록->setSelectionMode(QAbstractItemView::SingleSelection);
    직원목록->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    직원목록->horizontalHeader()->setMinimumSectionSize(0);
    직원목록->horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < StaffListModel::kColumns; ++c)
        직원목록->setColumnWidth(c, kStaffWidths[c]);
    // Measured while every column shows: a hidden one keeps the width it is given for later.
    FitStaffColumns(직원목록);
    for (int c = 0; c < StaffListModel::kColumns; ++c)
        직원목록->setColumnHidden(c, kStaffWidths[c] == 0);
    // The margin, then the name, the state, the report's age, speed and rounds (shown at
    // first), then the day's ride, the motion clock, the store's distance and the phone.
    QHeaderView* header = 직원목록->horizontalHeader();
    const int order[] = {0, StaffColumn::Name, StaffColumn::Status, StaffColumn::Age, StaffColumn::Speed,
                         StaffColumn::Rounds, StaffColumn::Ride, StaffColumn::MovedAge, StaffColumn::Distance,
                         StaffColumn::Phone};
    for (int i = 0; i < int(std::size(order)); ++i)
        header->moveSection(header->visualIndex(order[i]), i);
    m_listTools->chooseColumns(직원목록, dmf.iniPath());
    // A header click sorts by that column (distances and ages as numbers); none at first.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    직원목록->setSortingEnabled(true);
    직원목록->setMinimumSize(0, 0);
    column->addWidget(직원목록, 1);

    AdvPanel1 = panel("AdvPanel1", 직원판넬);
    AdvPanel1->setFixedHeight(125);
    auto* details = new QGridLayout(AdvPanel1);
    details->setContentsMargins(4, 4, 4, 4);
    details->setVerticalSpacing(4);
    직원이름 = named(new QPushButton(QStringLiteral("직원이름"), AdvPanel1), "직원이름");
    직원이름->setFlat(true);
    직원이름->setFocusPolicy(Qt::NoFocus);
    직원이름입력 = edit("직원이름입력", false, AdvPanel1);
    직원이름입력->setMaximumWidth(140);
    Label2 = named(new QLabel(QStringLiteral("직원전화"), AdvPanel1), "Label2");
    직원전화입력 = edit("직원전화입력", true, AdvPanel1);
    Label3 = named(new QLabel(QStringLiteral("접속시간"), AdvPanel1), "Label3");
    접속시간입력 = edit("접속시간입력", true, AdvPanel1);
    직원수 = edit("직원수", true, AdvPanel1);
    직원수->setText(QStringLiteral("0 명"));
    for (QLabel* l : {Label2, Label3})
        l->setAlignment(Qt::AlignCenter);
    for (QLineEdit* e : {직원이름입력, 직원전화입력, 접속시간입력, 직원수})
        e->setMinimumWidth(0);
    details->addWidget(직원이름, 0, 0);
    details->addWidget(직원이름입력, 0, 1);
    details->addWidget(Label2, 1, 0);
    details->addWidget(직원전화입력, 1, 1);
    details->addWidget(Label3, 2, 0);
    details->addWidget(접속시간입력, 2, 1);
    details->addWidget(직원수, 3, 1);
    details->setColumnStretch(1, 1);
    column->addWidget(AdvPanel1);
    return 직원판넬;
}

QFrame* MonitorView::buildOptionsPanel()
{
    // Floats over the window's client area, not part of any layout.
    설정판넬 = panel("설정판넬", this);
    설정판넬->setFrameShape(QFrame::Box);
    // A child widget paints no background by default; without this the controls under the floating
    // panel would show through.
    설정판넬->setAutoFillBackground(true);
    // ResetForShow moves the panel back to this same corner.
    설정판넬->setGeometry(104, 35, 360, 140);
    auto* column = new QVBoxLayout(설정판넬);
    column->setContentsMargins(1, 1, 1, 6);
    column->setSpacing(6);
    설정판넬Caption = captionBar("설정판넬Caption", QStringLiteral("옵션 설정"), 설정판넬);
    column->addWidget(설정판넬Caption);

    auto combo = [this](const char* name, const QStringList& items) {
        auto* c = named(new QComboBox(설정판넬), name);
        // Keeps the choice to the listed items, so the text before the colon is one of the values
        // below.
        c->setEditable(false);
        c->addItems(items);
        return c;
    };
    // The part before the colon is stored and sent to the page, the part after it is for the
    // operator. The defaults 34, blue, 12 and bold have to stay among the values in these four
    // lists, or selectByValue finds nothing to select.
    cbx_imansize = combo("cbx_imansize", {QStringLiteral("22:작게"), QStringLiteral("34:보통"), QStringLiteral("44:크게")});
    cbx_fmancolor = combo("cbx_fmancolor",
                          {QStringLiteral("black:검정"), QStringLiteral("blue:파랑"), QStringLiteral("navy:감청색"),
                           QStringLiteral("green:초록"), QStringLiteral("teal:청록"), QStringLiteral("violet:보라색"),
                           QStringLiteral("indigo:남색")});
    cbx_fmansize = combo("cbx_fmansize", {QStringLiteral("8:작게"), QStringLiteral("9:보통"), QStringLiteral("12:크게"),
                                          QStringLiteral("14:아주크게")});
    cbx_fmanweight = combo("cbx_fmanweight", {QStringLiteral("normal:일반"), QStringLiteral("bold:굵게")});

    auto* grid = new QGridLayout();
    grid->setContentsMargins(8, 0, 8, 0);
    Label4 = named(new QLabel(QStringLiteral("직원그림"), 설정판넬), "Label4");
    Label5 = named(new QLabel(QStringLiteral("직원글자"), 설정판넬), "Label5");
    grid->addWidget(Label4, 0, 0);
    grid->addWidget(cbx_imansize, 0, 1);
    grid->addWidget(Label5, 1, 0);
    grid->addWidget(cbx_fmancolor, 1, 1);
    grid->addWidget(cbx_fmansize, 1, 2);
    grid->addWidget(cbx_fmanweight, 1, 3);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    설정입력 = button("설정입력", QStringLiteral("입 력"), 70, 26, 설정판넬);
    설정닫기 = button("설정닫기", QStringLiteral("닫 기"), 70, 26, 설정판넬);
    buttons->addWidget(설정입력);
    buttons->addWidget(설정닫기);
    buttons->addSpacing(8);
    column->addLayout(buttons);
    // Stays hidden until 설정Click shows it.
    설정판넬->hide();
    return 설정판넬;
}

QStatusBar* MonitorView::buildStatusBar()
{
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setFixedHeight(24);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel1 = named(new StatusPanel(QString(), StatusBar1), "StatusPanel1");
    StatusPanel1->setFixedWidth(80);
    StatusPanel1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    StatusPanel2 = named(new StatusPanel(config.support_phone, StatusBar1), "StatusPanel2");
    StatusPanel2->setFixedWidth(120);
    StatusPanel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    StatusPanel3 = named(new StatusPanel(kHelpText, StatusBar1), "StatusPanel3");
    StatusBar1->addWidget(StatusPanel1);
    StatusBar1->addWidget(StatusPanel2);
    StatusBar1->addWidget(StatusPanel3, 1);
    historyNote = named(new StatusPanel(QString(), StatusBar1), "historyNote");
    historyNote->setMinimumWidth(160);
    // The notes on the right take the room their text asks for; the help's panel gives way.
    historyNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    historyNote->hide();
    StatusBar1->addPermanentWidget(historyNote);
    recordingNote = named(new StatusPanel(QString(), StatusBar1), "recordingNote");
    recordingNote->setMinimumWidth(110);
    recordingNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    recordingNote->hide();
    StatusBar1->addPermanentWidget(recordingNote);
    reportNote = named(new StatusPanel(QString(), StatusBar1), "reportNote");
    reportNote->setMinimumWidth(140);
    reportNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    reportNote->hide();
    StatusBar1->addPermanentWidget(reportNote);
    return StatusBar1;
}

void MonitorView::nameForAssistiveTools()
{
    const std::pair<QWidget*, const char*> names[] = {
        {edtLng, "중심 경도"},
        {edtLat, "중심 위도"},
        {직원목록, "직원 목록"},
        {직원이름입력, "직원 이름"},
        {직원전화입력, "직원 전화"},
        {접속시간입력, "접속 시간"},
        {직원수, "접속 직원 수"},
        {지도판넬, "지도"},
        {cbx_imansize, "직원 그림 크기"},
        {cbx_fmancolor, "직원 글자 색"},
        {cbx_fmansize, "직원 글자 크기"},
        {cbx_fmanweight, "직원 글자 굵기"},
        {위치1, "위치 1"},
        {위치2, "위치 2"},
        {위치3, "위치 3"},
        {위치4, "위치 4"},
        {위치5, "위치 5"},
        {설정, "설정"},
        {종료, "종료"},
        {설정입력, "설정 입력"},
        {설정닫기, "설정 닫기"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromUtf8(name));
    직원목록->horizontalHeader()->setAccessibleName(QStringLiteral("직원 목록 열 제목"));
    직원목록->verticalHeader()->setAccessibleName(QStringLiteral("직원 목록 행 번호"));
    직원목록->setAccessibleDescription(QStringLiteral("↑/↓ 선택, Enter 지도 중심 이동"));
    // The table's corner button carries no text (hidden with the row header, still in the
    // accessibility tree).
    for (QAbstractButton* b : 직원목록->findChildren<QAbstractButton*>())
        if (b->accessibleName().isEmpty() && b->text().isEmpty())
            b->setAccessibleName(QStringLiteral("전체 선택"));
}
