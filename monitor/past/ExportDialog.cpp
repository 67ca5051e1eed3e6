/*
 * Builds the export dialog, checks its controls and hands a finished request to a worker thread. A
 * change to the controls leads to updateState, which asks refusal whether an export is possible
 * and sets the export button and the message by the answer. A changed range first rests, then
 * reloadMembers fills the list again. startExport copies the controls into an ExportRequest, so
 * the worker touches no widget, and exportDone takes the outcome back on the dialog's thread.
 * Between the two m_running is set, which blocks a second export, closing and new refusal texts.
 */
#include "monitor/past/ExportDialog.h"

#include "history/core/HistoryReader.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Gives back the widget it was handed, so creating, naming and storing a control fit in one
// expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The item's text mixes name and phone for reading; code takes both from these roles and never
// parses the text.
constexpr int kPhoneRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

QString Extension(ExportRequest::Format format)
{
    return format == ExportRequest::Format::Gpx ? QStringLiteral("gpx") : QStringLiteral("csv");
}

// The platform may name a documents folder that does not exist, or none at all; the home folder is
// offered then.
QString DefaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

// The order matters: every control exists and has its first value before any signal is connected,
// so no slot runs on a null pointer. Filling formatBox, for one, changes its index and would
// otherwise call formatChanged before fileEdit is made.
ExportDialog::ExportDialog(const HistoryPlace& historyFile, QWidget* parent, const QDateTime& now)
    : QDialog(parent), m_historyFile(historyFile)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("내보내기"));
    const QDateTime end = now.isValid() ? now : QDateTime::currentDateTime();

    // Two hours back: an end of 14:20 gives a start of 12:20.
    fromEdit = named(new QDateTimeEdit(end.addSecs(-2 * 3600), this), "exportFrom");
    toEdit = named(new QDateTimeEdit(end, this), "exportTo");
    for (QDateTimeEdit* e : {fromEdit, toEdit}) {
        e->setDisplayFormat(kTimeFormat);
        e->setCalendarPopup(true);
    }
    allMembers = named(new QRadioButton(QStringLiteral("모든 직원"), this), "exportAll");
    chosenMembers = named(new QRadioButton(QStringLiteral("고른 직원"), this), "exportChosen");
    allMembers->setChecked(true);
    memberList = named(new QListWidget(this), "exportMembers");
    memberList->setMinimumHeight(140);
    formatBox = named(new QComboBox(this), "exportFormat");
    // The format travels as the entry's data and format() casts it back, so entries can be
    // reworded or reordered without touching the logic.
    formatBox->addItem(QStringLiteral("CSV"), int(ExportRequest::Format::Csv));
    formatBox->addItem(QStringLiteral("GPX"), int(ExportRequest::Format::Gpx));
    fileEdit = named(new QLineEdit(QDir(DefaultFolder()).filePath(defaultFileName(end, ExportRequest::Format::Csv)),
                                   this),
                     "exportFile");
    browseButton = named(new QPushButton(QStringLiteral("찾아보기…"), this), "exportBrowse");
    message = named(new QLabel(this), "exportMessage");
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exportButton = named(new QPushButton(QStringLiteral("내보내기"), this), "exportStart");
    exportButton->setDefault(true);
    closeButton = named(new QPushButton(QStringLiteral("닫기"), this), "exportClose");

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("시작"), fromEdit);
    form->addRow(QStringLiteral("끝"), toEdit);
    auto* who = new QHBoxLayout();
    who->addWidget(allMembers);
    who->addWidget(chosenMembers);
    who->addStretch(1);
    form->addRow(QStringLiteral("직원"), who);
    form->addRow(QString(), memberList);
    form->addRow(QStringLiteral("형식"), formatBox);
    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(browseButton);
    form->addRow(QStringLiteral("파일"), fileRow);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(message);
    column->addLayout(buttons);
    resize(460, 440);

    // A range typed digit by digit is read once it rests.
    auto* rangeRest = new QTimer(this);
    rangeRest->setSingleShot(true);
    // Each change starts the 300 ms again: changes at 0, 200 and 400 ms give a single read at 700
    // ms.
    rangeRest->setInterval(300);
    connect(rangeRest, &QTimer::timeout, this, &ExportDialog::reloadMembers);
    for (QDateTimeEdit* e : {fromEdit, toEdit})
        connect(e, &QDateTimeEdit::dateTimeChanged, rangeRest, qOverload<>(&QTimer::start));
    // The two radio buttons share a parent and exclude each other, so this one signal reports a
    // switch in either direction.
    connect(allMembers, &QRadioButton::toggled, this, &ExportDialog::updateState);
    connect(memberList, &QListWidget::itemChanged, this, &ExportDialog::updateState);
    connect(formatBox, &QComboBox::currentIndexChanged, this, &ExportDialog::formatChanged);
    connect(fileEdit, &QLineEdit::textChanged, this, &ExportDialog::updateState);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::browse);
    connect(exportButton, &QPushButton::clicked, this, &ExportDialog::startExport);
    connect(closeButton, &QPushButton::clicked, this, &ExportDialog::reject);
    // Fills the list for the default range and, through updateState at its end, sets the first
    // state of the buttons.
    reloadMembers();
}

ExportDialog::~ExportDialog() = default;

QString ExportDialog::defaultFileName(const QDateTime& at, ExportRequest::Format format)
{
    return QStringLiteral("ridewatch-%1.%2").arg(at.toString(QStringLiteral("yyyy-MM-dd-HHmm")), Extension(format));
}

ExportRequest::Format ExportDialog::format() const
{
    return ExportRequest::Format(formatBox->currentData().toInt());
}

// Ticks count even while the list is disabled under "모든 직원", so callers must look at chosenMembers
// before they use the result.
QStringList ExportDialog::checkedPhones() const
{
    QStringList phones;
    for (int i = 0; i < memberList->count(); ++i)
        if (memberList->item(i)->checkState() == Qt::Checked)
            phones.append(memberList->item(i)->data(kPhoneRole).toString());
    return phones;
}

// Ticks are carried over by phone. A member with no entry in the new range loses the tick, and
// widening the range again does not bring it back.
void ExportDialog::reloadMembers()
{
    QStringList kept = checkedPhones();
    // Setting the data and tick of an item already in the list emits itemChanged; unblocked, each
    // would run updateState on a half-filled list and could show a refusal that is not true.
    const QSignalBlocker quiet(memberList);
    memberList->clear();
    HistoryReader reader(m_historyFile);
    const QList<HistoryMember> members =
        reader.members(fromEdit->dateTime().toMSecsSinceEpoch(), toEdit->dateTime().toMSecsSinceEpoch());
    for (const HistoryMember& m : members) {
        auto* item = new QListWidgetItem(m.name.isEmpty() ? m.phone : QStringLiteral("%1 (%2)").arg(m.name, m.phone),
                                         memberList);
        item->setData(kPhoneRole, m.phone);
        item->setData(kNameRole, m.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(kept.contains(m.phone) ? Qt::Checked : Qt::Unchecked);
    }
    // While an export runs the message belongs to it, so a failed read of the members stays
    // unsaid.
    if (!reader.errorText().isEmpty() && !m_running)
        showMessage(QStringLiteral("기록을 읽을 수 없습니다: %1").arg(reader.errorText()), true);
    updateState();
}

// The checks run in order and the first that fails is the one shown, so a reversed range is
// reported before a missing member or file.
QString ExportDialog::refusal() const
{
    // Equal times pass: startExport adds 59,999 ms to the end, so the range still covers time.
    if (fromEdit->dateTime() > toEdit->dateTime())
        return QStringLiteral("시작 시각이 끝 시각보다 늦습니다.");
    const bool some = chosenMembers->isChecked();
    const qsizetype chosen = checkedPhones().size();
    if (some && chosen == 0)
        return QStringLiteral("내보낼 직원을 목록에서 고르세요.");
    // "모든 직원" is refused for GPX even when the list holds a single member: the track name is taken
    // from the one ticked item.
    if (format() == ExportRequest::Format::Gpx && (!some || chosen != 1))
        return QStringLiteral("GPX는 한 직원의 경로만 담습니다. '고른 직원'에서 한 명만 고르거나 CSV로 내보내세요.");
    if (fileEdit->text().trimmed().isEmpty())
        return QStringLiteral("저장할 파일을 정하세요.");
    return {};
}

void ExportDialog::updateState()
{
    // Done before the running check, so the list follows the radio buttons during an export too.
    memberList->setEnabled(chosenMembers->isChecked());
    if (m_running)
        return;
    const QString why = refusal();
    exportButton->setEnabled(why.isEmpty());
    // A refusal is said as soon as it applies; a finished export's message stays until then.
    if (!why.isEmpty())
        showMessage(why, true);
    else if (message->property("refusal").toBool())
        showMessage(QString(), false);
    // Remembers whether the label holds a refusal. Only such a text is cleared once the controls
    // are in order; the outcome of an export stays when, say, the file name is edited to another
    // usable one.
    message->setProperty("refusal", !why.isEmpty());
}

void ExportDialog::formatChanged()
{
    // Only the two known endings are exchanged: "tour.csv" becomes "tour.gpx", "a.b.csv" becomes
    // "a.b.gpx", and "tour.txt" stays as typed.
    const QString path = fileEdit->text().trimmed();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("csv") || suffix == QLatin1String("gpx"))
            fileEdit->setText(QDir(info.path()).filePath(info.completeBaseName() + QLatin1Char('.') + Extension(format())));
    }
    // Needed even though setText reports its change: the path may stay the same while the
    // one-member rule of GPX starts or stops applying.
    updateState();
}

void ExportDialog::browse()
{
    const QString filter = format() == ExportRequest::Format::Gpx ? QStringLiteral("GPX (*.gpx)")
                                                                  : QStringLiteral("CSV (*.csv)");
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("내보낼 파일"), fileEdit->text(), filter);
    // An empty result means the operator cancelled; the path stays. A new one reaches updateState
    // through textChanged.
    if (!chosen.isEmpty())
        fileEdit->setText(chosen);
}

void ExportDialog::showMessage(const QString& text, bool error)
{
    message->setText(text);
    message->setStyleSheet(error ? QStringLiteral("QLabel { color: #b00020; }") : QString());
}

void ExportDialog::startExport()
{
    if (m_running)
        return;
    // Asked again because this method is public and can be called while the button is disabled.
    const QString why = refusal();
    if (!why.isEmpty()) {
        showMessage(why, true);
        return;
    }
    ExportRequest request;
    request.historyFile = m_historyFile;
    request.fromT = fromEdit->dateTime().toMSecsSinceEpoch();
    // The end minute is taken whole: "14:20" means up to 14:20:59.999.
    request.toT = toEdit->dateTime().toMSecsSinceEpoch() + 59999;
    request.format = format();
    request.target = fileEdit->text().trimmed();
    // Left empty otherwise, which the export reads as every member.
    if (chosenMembers->isChecked())
        request.phones = checkedPhones();
    if (request.format == ExportRequest::Format::Gpx) {
        // refusal() has made sure that exactly one item is ticked, so the name is set once; a
        // member without a name gives the phone.
        for (int i = 0; i < memberList->count(); ++i) {
            const QListWidgetItem* item = memberList->item(i);
            if (item->checkState() == Qt::Checked) {
                const QString name = item->data(kNameRole).toString();
                request.gpxTrackName = name.isEmpty() ? item->data(kPhoneRole).toString() : name;
            }
        }
    }

    m_running = true;
    for (QWidget* w : std::initializer_list<QWidget*>{exportButton, closeButton, browseButton})
        w->setEnabled(false);
    showMessage(QStringLiteral("내보내는 중…"), false);
    // Shared by the worker, which fills it, and the finished handler, which reads it afterwards.
    // Neither depends on the dialog to keep it alive.
    auto outcome = std::make_shared<ExportOutcome>();
    QThread* worker = QThread::create([request, outcome] { *outcome = RunExport(request); });
    worker->setObjectName(QStringLiteral("history export"));
    QPointer<ExportDialog> self(this);
    // The thread has no parent and deletes itself, so destroying the dialog does not destroy a
    // running thread. Both connections come before start(), since a short export could finish
    // before a later connect.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With the dialog as context the handler runs on the dialog's thread, where widgets may be
    // changed, and is dropped if the dialog is gone.
    connect(worker, &QThread::finished, this, [self, outcome, target = request.target] {
        if (self)
            self->exportDone(*outcome, target);
    });
    worker->start(QThread::LowPriority);
}

void ExportDialog::exportDone(const ExportOutcome& outcome, const QString& target)
{
    m_running = false;
    closeButton->setEnabled(true);
    browseButton->setEnabled(true);
    const QString text = outcome.ok
        ? QStringLiteral("%1행을 내보냈습니다: %2").arg(outcome.rows).arg(QDir::toNativeSeparators(target))
        : QStringLiteral("내보내지 못했습니다. 파일은 바뀌지 않았습니다: %1").arg(outcome.error);
    message->setProperty("refusal", false);
    showMessage(text, !outcome.ok);
    // Only the button is set here. updateState would replace the outcome with a refusal if the
    // controls were changed to something unusable during the export.
    const QString why = refusal();
    exportButton->setEnabled(why.isEmpty());
    Q_EMIT exportFinished(outcome.ok, outcome.rows, text);
}

// Escape and the window's close button arrive here as well as closeButton, so this one check holds
// the dialog open for all of them.
void ExportDialog::reject()
{
    // The export finishes with its file whole; the dialog waits for it to say so.
    if (m_running)
        return;
    QDialog::reject();
}
