#include "dashboard/dashboard.h"

#include "dashboard/dashboard_reader.h"
#include "dashboard/dashboard_timeline.h"
#include "dashboard/daytime.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/usercache.h"
#include "document/document.h"
#include "records/document_event.h"
#include "records/document_event_form.h"
#include "records/document_note.h"
#include "records/document_note_form.h"
#include "records/document_task.h"
#include "records/document_task_form.h"
#include "store/ioorvi.h"
#include "ui_dashboard.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/safetextdocument.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVector>

namespace {

// The description as text: a tooltip would read rich text for files it
// names. A blank description gives no tooltip.
void setLineTip(QPushButton *button, const QString &desc)
{
    const QString tip = SafeTextDocument::storedText(desc).trimmed();
    if (!tip.isEmpty())
        button->setToolTip(SafeTextDocument::plainToolTip(tip));
}

// The button of a line. A description stored as HTML becomes its tooltip
// only when the tooltip is first asked for, as reading it costs more than
// the line itself.
class LineButton : public QPushButton
{
public:
    LineButton(const QIcon &icon, const QString &text, const QString &desc, QWidget *parent)
        : QPushButton(icon, text, parent)
    {
        setFlat(true);
        if (desc.startsWith(QLatin1Char('<')))
            storedTip = desc;
        else
            setLineTip(this, desc);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && !storedTip.isNull()) {
            const QString desc = storedTip;
            storedTip = QString();
            setLineTip(this, desc);
        }
        return QPushButton::event(event);
    }

private:
    QString storedTip;
};

// A batch of at most maxLines lines of one column: a grid of a swatch and
// a button per line, and the headings between them. The block paints the
// swatches itself, where a label per line would stand (a widget per swatch
// costs more than the line's read); one hidden label that keeps its room
// gives the swatch column the size such a label has.
class LineBlock : public QWidget
{
public:
    static constexpr int maxLines = 100;

    explicit LineBlock(int spacing)
    {
        grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(spacing);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 99);
    }

    bool isFull() const { return lines >= maxLines; }

    void addHeading(const QString &text)
    {
        const int row = nextRow();
        grid->addWidget(new QLabel(this), row, 0, 1, 2);
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::RichText);
        grid->addWidget(label, row + 1, 0, 1, 2);
    }

    void addLine(QPushButton *button, const QString &color)
    {
        const int row = nextRow();
        if (!sample) {
            sample = new QLabel(QStringLiteral("  "), this);
            sample->setMaximumSize(16, 16);
            QSizePolicy policy = sample->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            sample->setSizePolicy(policy);
            sample->hide();
            grid->addWidget(sample, row, 0);
        }
        // Only a colour goes into the swatch, never the stored text itself.
        const QColor swatch(color);
        if (swatch.isValid())
            swatches.append({ row, swatch });
        grid->addWidget(button, row, 1, Qt::AlignLeft);
        ++lines;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!sample || swatches.isEmpty())
            return;
        QPainter painter(this);
        // Where a label of at most 16 x 16 pixels would stand in its cell:
        // as wide as the sample, centred in the row.
        const QRect column = sample->geometry();
        for (const Swatch &swatch : qAsConst(swatches)) {
            const QRect cell = grid->cellRect(swatch.row, 0);
            const int height = qMin(cell.height(), sample->maximumHeight());
            const QRect rect(column.x(), cell.y() + (cell.height() - height) / 2, column.width(), height);
            if (rect.intersects(event->rect()))
                painter.fillRect(rect, swatch.color);
        }
    }

private:
    struct Swatch
    {
        int row;
        QColor color;
    };

    int nextRow() const { return grid->rowCount() == 1 && grid->count() == 0 ? 0 : grid->rowCount(); }

    QGridLayout *grid;
    QLabel *sample = nullptr;
    QVector<Swatch> swatches;
    int lines = 0;
};

} // namespace

DASHBOARD::DASHBOARD(QWidget *parent) : QWidget(parent), ui(new Ui::DASHBOARD)
{
    // The form scrolls inside the tab: lines that need more room than the
    // tab has never hold the main window taller than its screen.
    content = new QWidget;
    ui->setupUi(content);
    content->setObjectName(QStringLiteral("f_dashboard_content"));
    setObjectName(QStringLiteral("DASHBOARD"));
    setWindowTitle(content->windowTitle());
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("f_scrollarea_dashboard"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    ui->f_name->setTextFormat(Qt::PlainText);
    // The form's placeholder words never show: the first reload fills both.
    ui->f_date->clear();
    ui->f_name->clear();
    lastTick = Clock::now();

    batchTimer = new QTimer(this);
    batchTimer->setSingleShot(true);
    batchTimer->setInterval(50);
    connect(batchTimer, &QTimer::timeout, this, &DASHBOARD::flushLines);

    clockTimer = new QTimer(this);
    clockTimer->setInterval(1000);
    connect(clockTimer, &QTimer::timeout, this, &DASHBOARD::slotClock);
    clockTimer->start();
    slotClock();

    struct Add
    {
        QString text;
        const char *icon;
        const char *data;
        QToolButton *button;
    };
    const QList<Add> adds {
        { tr("Add new note"), ":/note-add.svg", "note", ui->f_button_note },
        { tr("Today: Add new task"), ":/task-add.svg", "task-today", ui->f_button_task_today },
        { tr("Today: Add new event"), ":/event-add.svg", "event-today", ui->f_button_event_today },
        { tr("Tomorrow: Add new task"), ":/task-add.svg", "task-tomorrow", ui->f_button_task_tomorrow },
        { tr("Tomorrow: Add new event"), ":/event-add.svg", "event-tomorrow", ui->f_button_event_tomorrow },
        { tr("In 7 days:: Add new task"), ":/task-add.svg", "task-7days", ui->f_button_task_7days },
        { tr("In 7 days:: Add new event"), ":/event-add.svg", "event-7days", ui->f_button_event_7days },
    };
    for (const Add &add : adds) {
        auto *action = new QAction(QIcon(QString::fromLatin1(add.icon)), add.text, this);
        action->setData(QString::fromLatin1(add.data));
        connect(action, &QAction::triggered, this, &DASHBOARD::slotButtonClicked);
        add.button->setDefaultAction(action);
        addAction(action);
    }
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    auto *reloadAction = new QAction(QIcon(QStringLiteral(":/refresh.svg")), tr("Reload dashboard"), this);
    reloadAction->setShortcut(QKeySequence(QStringLiteral("F5")));
    reloadAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(reloadAction, &QAction::triggered, this, &DASHBOARD::reload);
    addAction(reloadAction);

    // The notes take room only once the reader has found some.
    ui->f_scrollarea_notes->hide();

    // A block shown lays out its column at once. At the column's own
    // minimum the column grows before it lays out its blocks; else it would
    // first squeeze every block before the new one into the height it had,
    // and then lay them all out again when its scroll area gave it room.
    for (QScrollArea *area :
        { ui->f_scrollarea_notes, ui->f_scrollarea_today, ui->f_scrollarea_tomorrow, ui->f_scrollarea_week })
        area->widget()->layout()->setSizeConstraint(QLayout::SetMinimumSize);

    // Until a read has ended the columns may be empty only because nothing
    // has arrived yet: a busy sign says so.
    busy = new QWidget(this);
    busy->setObjectName(QStringLiteral("f_busy"));
    auto *busyLayout = new QHBoxLayout(busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto *busyBar = new QProgressBar(busy);
    busyBar->setRange(0, 0);
    busyBar->setTextVisible(false);
    busyBar->setMaximumWidth(160);
    busyLayout->addWidget(new QLabel(tr("Reading the dashboard..."), busy));
    busyLayout->addWidget(busyBar);
    busyLayout->addStretch(1);
    ui->gridLayout_header->addWidget(busy, 3, 0, 1, 2);

    reader = new DASHBOARD_reader;
    reader->layoutToday = ui->f_layout_today;
    reader->layoutTomorrow = ui->f_layout_tomorrow;
    reader->layoutWeek = ui->f_layout_week;
    reader->layoutNotes = ui->f_layout_notes;
    ui->f_timeline->dashboard = this;

    // The timeline gets its lines through the tab, which knows the read they
    // belong to.
    connect(reader, &DASHBOARD_reader::readStarted, this, &DASHBOARD::slotReadStarted, Qt::QueuedConnection);
    connect(reader, &DASHBOARD_reader::createLine, this, &DASHBOARD::slotCreateLine, Qt::QueuedConnection);
    connect(reader, &DASHBOARD_reader::addLabel, this, &DASHBOARD::slotAddLabel, Qt::QueuedConnection);
    connect(reader, &DASHBOARD_reader::setVisibleScrollAreaNotes, this, &DASHBOARD::setVisibleScrollAreaNotes,
        Qt::QueuedConnection);
    connect(
        reader, &DASHBOARD_reader::readFinished, this, &DASHBOARD::slotReadFinished, Qt::QueuedConnection);
    // The program may end without deleting its windows: the thread ends
    // before the application goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DASHBOARD::endReader);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    QTimer::singleShot(100, this, &DASHBOARD::reload);
}

DASHBOARD::~DASHBOARD()
{
    endReader();
    delete ui;
}

void DASHBOARD::endReader()
{
    if (!reader)
        return;
    reader->end();
    delete reader;
    reader = nullptr;
}

void DASHBOARD::markStale()
{
    if (!reader)
        return;
    // The running read ends first; what it sent and has not arrived yet is
    // dropped, as it belongs to an earlier read than the next one.
    reader->stop();
    accepting = false;
    clear();
    busy->show();
}

void DASHBOARD::reload()
{
    if (!reader)
        return;
    markStale();
    emit reader->sigReload();
    expectedRead = reader->latestRequest();

    const QString date = QLocale().toString(Clock::today(), tr("dddd d. MMMM yyyy"));
    ui->f_date->setText(QStringLiteral("<b>%1</b>").arg(date.toHtmlEscaped()).toUpper());
    ui->f_name->setText(userText());
    QTimer::singleShot(100, this, &DASHBOARD::slotResizeScrollareas);
}

QString DASHBOARD::userText()
{
    const USER_CACHE *user = orvi::userCache;
    if (!user)
        return QString();
    // What is not known is left out, with the separators it would need.
    const QString name = (user->firstname.trimmed() + QLatin1Char(' ') + user->surname.trimmed()).trimmed();
    const QString displayname = user->displayname.trimmed();
    if (name.isEmpty() || displayname.isEmpty())
        return name + displayname;
    return name + QStringLiteral(", ") + displayname;
}

void DASHBOARD::clear()
{
    pending.clear();
    batchTimer->stop();
    // The line buttons go with their blocks, which clearLayout() hands to
    // deferred deletion: a block destroys its children without searching its
    // grid for each, as a button deleted on its own would make it do.
    buttonIds.clear();
    clearLayout(ui->f_layout_today);
    clearLayout(ui->f_layout_tomorrow);
    clearLayout(ui->f_layout_week);
    clearLayout(ui->f_layout_notes);
    ui->f_timeline->clear();
}

void DASHBOARD::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

void DASHBOARD::slotClock()
{
    const QDateTime now = Clock::now();
    ui->f_oclock->setText(
        QStringLiteral("<font size=32>%1</font>").arg(now.toString(QStringLiteral("h:mm:ss"))));
    const bool newDay = now.date() != lastTick.date();
    lastTick = now;
    if (newDay)
        reload();
}

void DASHBOARD::slotResizeScrollareas()
{
    // An area grows only into room the tab already shows: a minimum beyond
    // it would make the whole form scroll.
    const auto grow = [this](QScrollArea *area) {
        const int before = area->minimumHeight();
        area->setMinimumHeight(area->height() + 5);
        if (content->minimumSizeHint().height() <= content->parentWidget()->height())
            return true;
        area->setMinimumHeight(before);
        return false;
    };
    bool changed = false;
    if (ui->f_scrollarea_notes->verticalScrollBar()->isVisible()
        && !ui->f_scrollarea_today->verticalScrollBar()->isVisible())
        changed = grow(ui->f_scrollarea_notes);
    if (ui->f_scrollarea_tomorrow->verticalScrollBar()->isVisible()
        && !ui->f_scrollarea_week->verticalScrollBar()->isVisible())
        changed = grow(ui->f_scrollarea_tomorrow) || changed;
    if (changed)
        QTimer::singleShot(1, this, &DASHBOARD::slotResizeScrollareas);
}

void DASHBOARD::slotReadStarted(int request)
{
    accepting = request == expectedRead;
}

void DASHBOARD::slotCreateLine(QVBoxLayout *layout, const QString &icon, const QByteArray &id,
    const QDateTime &time, const QString &name, const QString &desc, const QString &color)
{
    if (!layout || !accepting)
        return;
    ui->f_timeline->slotCreateLine(layout, icon, id, time, name, desc, color);
    pending.append(Pending { layout, icon, id, time, name, desc, color, false });
    if (!batchTimer->isActive())
        batchTimer->start();
}

void DASHBOARD::slotAddLabel(QVBoxLayout *layout, const QString &text)
{
    if (!layout || !accepting)
        return;
    pending.append(
        Pending { layout, QString(), QByteArray(), QDateTime(), text, QString(), QString(), true });
    if (!batchTimer->isActive())
        batchTimer->start();
}

void DASHBOARD::slotReadFinished()
{
    if (!accepting)
        return;
    accepting = false;
    flushLines();
    busy->hide();
    emit readFinished();
}

void DASHBOARD::flushLines()
{
    batchTimer->stop();
    const QList<Pending> lines = pending;
    pending.clear();
    // Each batch goes into blocks of lines per column. A column then lays
    // out its few blocks, and no line brings a layout of its own (every
    // layout change is an event that Qt compares with every event
    // waiting); a block drawn or laid out walks only its own lines.
    QHash<QVBoxLayout *, LineBlock *> blocks;
    for (const Pending &line : lines) {
        LineBlock *&block = blocks[line.layout];
        if (!block || block->isFull()) {
            block = new LineBlock(line.layout->spacing());
            line.layout->addWidget(block);
        }
        if (line.heading) {
            block->addHeading(line.name);
            continue;
        }
        QString text = line.time.toString(tr("yyyy-MM-dd hh:mm")) + QLatin1Char(' ') + line.name;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto *button = new LineButton(DASHBOARD_TIMELINE::lineIcon(line.icon), text, line.desc, block);
        block->addLine(button, line.color);
        buttonIds.insert(button, line.id);
        connect(button, &QPushButton::clicked, this, &DASHBOARD::slotEditDoc);
    }
}

void DASHBOARD::setVisibleScrollAreaNotes(bool visible)
{
    if (!accepting)
        return;
    ui->f_scrollarea_notes->setVisible(visible);
}

void DASHBOARD::slotEditDoc()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    openDocument(buttonIds.value(button));
}

void DASHBOARD::openDocument(const QByteArray &id)
{
    if (id.isEmpty())
        return;
    const QByteArray doctype = IOORVI::load(id).value(QStringLiteral("doctype")).toByteArray();
    if (doctype.isEmpty())
        return;
    // No parent: an editor outlives the tab it was opened from.
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    connect(window, &DOCUMENT::documentSaved, this, &DASHBOARD::reload);
    connect(window, &DOCUMENT::documentDeleted, this, &DASHBOARD::reload);
    window->show();
    window->slotLoad(id, QByteArray());
}

void DASHBOARD::slotButtonClicked()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QStringList parts = action->data().toString().split(QLatin1Char('-'));
    const QByteArray doctype = parts.value(0).toUtf8();
    const QString day = parts.value(1);
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    connect(window, &DOCUMENT::documentSaved, this, &DASHBOARD::reload);
    window->show();
    window->slotLoad(QByteArray(), QByteArray());

    if (doctype == "note") {
        if (auto *note = qobject_cast<DOCUMENT_NOTE *>(window)) {
            if (auto *box = note->noteForm
                    ? note->noteForm->findChild<QCheckBox *>(QStringLiteral("f_dashboard"))
                    : nullptr)
                box->setChecked(true);
        }
    }
    if (day.isEmpty())
        return;
    QDate date = Clock::today();
    if (day == QLatin1String("tomorrow"))
        date = date.addDays(1);
    else if (day == QLatin1String("7days"))
        date = date.addDays(7);
    else if (day != QLatin1String("today"))
        return;
    QWidget *form = nullptr;
    QString editorName;
    if (auto *task = qobject_cast<DOCUMENT_TASK *>(window)) {
        form = task->taskForm;
        editorName = QStringLiteral("f_enddate");
    } else if (auto *event = qobject_cast<DOCUMENT_EVENT *>(window)) {
        form = event->eventForm;
        editorName = QStringLiteral("f_datetime");
    }
    if (!form)
        return;
    if (auto *editor = form->findChild<MDateTimeEditWithCalendarBox *>(editorName))
        editor->setDateTime(DayTime::moment(date, QTime(0, 0)));
}
