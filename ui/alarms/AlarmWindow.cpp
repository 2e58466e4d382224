/*
 * Shows the calls in two lists and turns the operator's input into signals; it changes no call
 * itself. Rows come in through ShowRows, and the answers go out as Acknowledge, Silence and
 * Shelve, to be followed by fresh rows from the receiver. Settings travel both ways: ShowSettings
 * fills the controls silently, while TellSettings reads them all back and announces them. The
 * constructor fills the controls before the Build methods connect them, so opening the window
 * announces no settings. Each showing ends in KeepInsideScreen.
 */
#include "ui/alarms/AlarmWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "ui/alarms/AlarmLook.h"

namespace {
constexpr const char* Title = "Тревоги и неисправности";
constexpr const char* SiteText = "Объект: %1";
constexpr const char* ShelvedTitle = "Отложенные: %1";
constexpr const char* CommentLabel = "Комментарий:";
constexpr const char* CommentHint = "к квитированию или отключению звука, по желанию";
constexpr const char* ReasonHint = "причина";
constexpr const char* NoneChosen = "Выберите вызов в списке.";
constexpr const char* NotShelvable = "ПОЖАР и ВНИМАНИЕ отложить нельзя.";
constexpr const char* NoReason = "Укажите причину, чтобы отложить.";
constexpr const char* Refused = "Отложить не удалось: время уже прошло или вызов сменился.";
constexpr const char* TimeFormat = "yyyy-MM-dd HH:mm";  // the journal's form
constexpr int64_t HourMs = 3600 * 1000;
constexpr int StartWidth = 760, StartHeight = 360;

struct ShelveChoice {
    const char* text;
    int64_t forMs;  // 0: until the time chosen
};
// In the order of the combo box, so the first is the choice at the start.
const ShelveChoice ShelveChoices[] = {{"на 1 ч", HourMs}, {"на 8 ч", 8 * HourMs}, {"до", 0}};

// "Квитировать все" with Ctrl+Shift+K becomes "Квитировать все (Ctrl+Shift+K)", the key spelt as
// the platform spells it.
QString WithKey(const char* text, QKeyCombination key)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(text), QKeySequence(key).toString(QKeySequence::NativeText));
}
}  // namespace

CAlarmWindow::CAlarmWindow(QWidget* owner, const AnnunciationSettings& settings, const ElementNamer& name)
    : QWidget(owner, Qt::Window),
      site(new QLabel(this)),
      counts(new QLabel(this)),
      list(new CCallList(CCallList::Kind::Standing, name, this)),
      shelvedTitle(new QLabel(this)),
      shelvedList(new CCallList(CCallList::Kind::Shelved, name, this)),
      comment(new QLineEdit(this)),
      acknowledge(new QPushButton(QStringLiteral("Квитировать"), this)),
      acknowledgeAll(new QPushButton(QStringLiteral("Квитировать все"), this)),
      silence(new QPushButton(QStringLiteral("Отключить звук"), this)),
      shelveFor(new QComboBox(this)),
      shelveUntil(new QDateTimeEdit(this)),
      reason(new QLineEdit(this)),
      shelve(new QPushButton(QStringLiteral("Отложить"), this)),
      note(new QLabel(this)),
      sound(new QCheckBox(QStringLiteral("Звук"), this)),
      volume(new QSlider(Qt::Horizontal, this)),
      notifications(new QCheckBox(QStringLiteral("Уведомления"), this)),
      blink(new QCheckBox(QStringLiteral("Мигание"), this))
{
    setObjectName(QStringLiteral("alarmWindow"));
    setWindowTitle(QString::fromUtf8(Title));
    const std::pair<QObject*, const char*> names[] = {
        {site, "site"},           {counts, "counts"},
        {list, "alarmList"},      {shelvedList, "shelvedList"},
        {comment, "comment"},     {acknowledge, "acknowledge"},
        {acknowledgeAll, "acknowledgeAll"}, {silence, "silence"},
        {shelveFor, "shelveFor"}, {shelveUntil, "shelveUntil"},
        {reason, "reason"},       {shelve, "shelve"},
        {note, "note"},           {sound, "soundOn"},
        {volume, "volume"},       {notifications, "notificationsOn"},
        {blink, "blinkOn"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromUtf8(name));
    QFont bold = counts->font();
    bold.setBold(true);
    counts->setFont(bold);
    // The range goes before the value: a slider's own maximum is 99 and would cut a volume of 100.
    volume->setRange(0, 100);
    volume->setValue(settings.volume);
    volume->setToolTip(QStringLiteral("Громкость"));
    sound->setChecked(settings.sound);
    notifications->setChecked(settings.notifications);
    blink->setChecked(settings.blink);
    // The lists do not listen to the checkbox, so each path that changes it also passes the value
    // to both of them.
    list->SetBlinking(settings.blink);
    shelvedList->SetBlinking(settings.blink);
    note->setWordWrap(true);
    note->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(site);
    top->addSpacing(16);
    top->addWidget(counts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list, 3);
    layout->addWidget(shelvedTitle);
    layout->addWidget(shelvedList, 1);
    layout->addLayout(BuildAnswers());
    layout->addLayout(BuildShelving());
    layout->addWidget(note);
    layout->addLayout(BuildSettings());
    resize(StartWidth, StartHeight);
    // Gives the labels their texts for no calls and hides the shelved list until there is
    // something in it.
    ShowRows({}, AlarmLevel::Normal, AlarmCounts{});
    list->setFocus();
}

QLayout* CAlarmWindow::BuildAnswers()
{
    comment->setPlaceholderText(QString::fromUtf8(CommentHint));
    acknowledge->setToolTip(WithKey("Квитировать выбранные", AcknowledgeKey));
    acknowledgeAll->setToolTip(WithKey("Квитировать все", AcknowledgeAllKey));
    silence->setToolTip(WithKey("Отключить звук", SilenceKey));
    connect(acknowledge, &QPushButton::clicked, this, &CAlarmWindow::AcknowledgeChosen);
    connect(acknowledgeAll, &QPushButton::clicked, this, &CAlarmWindow::AcknowledgeEvery);
    connect(silence, &QPushButton::clicked, this, &CAlarmWindow::SilenceAll);
    AddShortcut(AcknowledgeKey, &CAlarmWindow::AcknowledgeChosen);
    AddShortcut(AcknowledgeAllKey, &CAlarmWindow::AcknowledgeEvery);
    AddShortcut(SilenceKey, &CAlarmWindow::SilenceAll);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8(CommentLabel), this));
    row->addWidget(comment, 1);
    row->addWidget(acknowledge);
    row->addWidget(acknowledgeAll);
    row->addWidget(silence);
    return row;
}

QLayout* CAlarmWindow::BuildShelving()
{
    // The duration travels as the item's data, and the handlers read it from there, not from the
    // text.
    for (const ShelveChoice& c : ShelveChoices)
        shelveFor->addItem(QString::fromUtf8(c.text), static_cast<qlonglong>(c.forMs));
    shelveUntil->setDisplayFormat(QString::fromUtf8(TimeFormat));
    shelveUntil->setCalendarPopup(true);
    // HourMs / 1000 is 3600 seconds, so the field starts one hour after the window is built.
    shelveUntil->setDateTime(QDateTime::currentDateTime().addSecs(HourMs / 1000));
    reason->setPlaceholderText(QString::fromUtf8(ReasonHint));
    shelve->setToolTip(QStringLiteral("Отложить выбранные неисправности и отключения"));
    connect(shelveFor, &QComboBox::currentIndexChanged, this, &CAlarmWindow::ShowShelveChoice);
    connect(shelve, &QPushButton::clicked, this, &CAlarmWindow::ShelveChosen);
    connect(list, &CCallList::ChoiceChanged, this, [this] {
        // all_of holds for an empty choice, so the button stays enabled with nothing chosen and a
        // press brings the note that asks for a choice.
        const std::vector<AlarmEntry> chosen = list->Chosen();
        shelve->setEnabled(std::all_of(chosen.begin(), chosen.end(),
                                       [](const AlarmEntry& e) { return Shelvable(e.peak); }));
    });
    // The items were added before the signal was connected, so the first state is set by hand: one
    // hour is current and the date field starts disabled.
    ShowShelveChoice();
    auto* row = new QHBoxLayout;
    row->addWidget(shelve);
    row->addWidget(shelveFor);
    row->addWidget(shelveUntil);
    row->addWidget(reason, 1);
    return row;
}

QLayout* CAlarmWindow::BuildSettings()
{
    connect(sound, &QCheckBox::toggled, this, &CAlarmWindow::TellSettings);
    connect(volume, &QSlider::valueChanged, this, &CAlarmWindow::TellSettings);
    connect(notifications, &QCheckBox::toggled, this, &CAlarmWindow::TellSettings);
    connect(blink, &QCheckBox::toggled, this, &CAlarmWindow::TellSettings);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(sound);
    row->addWidget(volume);
    row->addWidget(notifications);
    row->addWidget(blink);
    return row;
}

void CAlarmWindow::AddShortcut(QKeyCombination key, void (CAlarmWindow::*slot)())
{
    // A shortcut works by default throughout its parent's window, whichever control has the focus,
    // and is deleted with that parent.
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, slot);
}

void CAlarmWindow::ShowRows(std::vector<AlarmEntry> calls, AlarmLevel siteLevel, const AlarmCounts& counted)
{
    site->setText(QString::fromUtf8(SiteText).arg(LevelWord(siteLevel)));
    counts->setText(CountsText(counted));
    // The stable form keeps the caller's order in both parts: A, B shelved, C, D shelved becomes
    // A, C and then B, D.
    const auto firstShelved =
        std::stable_partition(calls.begin(), calls.end(), [](const AlarmEntry& e) { return !e.Shelved(); });
    // The entries are moved out, not copied, so the tail holds only emptied ones and has to be
    // erased before the rest is shown.
    const std::vector<AlarmEntry> shelved(std::make_move_iterator(firstShelved), std::make_move_iterator(calls.end()));
    calls.erase(firstShelved, calls.end());
    list->ShowRows(calls);
    shelvedList->ShowRows(shelved);
    shelvedTitle->setText(QString::fromUtf8(ShelvedTitle).arg(shelved.size()));
    // Only the list is hidden; its title stays and reads 0.
    shelvedList->setVisible(!shelved.empty());
    // Sent last, so that a receiver who looks at the lists or the counts finds the new ones.
    Q_EMIT RowsRenewed();
}

void CAlarmWindow::ShowRefusal()
{
    Note(Refused);
}

QString CAlarmWindow::CountsShown() const
{
    return counts->text();
}

void CAlarmWindow::AcknowledgeChosen()
{
    // A vector of its own, so the loop below holds even if a receiver renews the list between two
    // signals.
    const std::vector<AlarmEntry> chosen = list->Chosen();
    if (chosen.empty())
        return;
    // Taken only once something is chosen, so a press with no choice does not lose the typed text.
    // Taken once for all: each chosen call gets the same comment.
    const QString said = TakeComment();
    for (const AlarmEntry& e : chosen)
        Q_EMIT Acknowledge(e.key, said);
}

void CAlarmWindow::AcknowledgeEvery()
{
    Q_EMIT AcknowledgeAll(TakeComment());
}

void CAlarmWindow::SilenceAll()
{
    Q_EMIT Silence(TakeComment());
}

// Refused here for a fire or a pre-alarm, whatever the button's state.
void CAlarmWindow::ShelveChosen()
{
    // The choice, the kind of call and the reason are checked in turn. The first check to fail
    // shows its note and leaves the typed reason in place.
    const std::vector<AlarmEntry> chosen = list->Chosen();
    if (chosen.empty())
        return Note(NoneChosen);
    if (!std::all_of(chosen.begin(), chosen.end(), [](const AlarmEntry& e) { return Shelvable(e.peak); }))
        return Note(NotShelvable);
    const QString why = reason->text().trimmed();
    if (why.isEmpty())
        return Note(NoReason);
    const int64_t forMs = shelveFor->currentData().toLongLong();
    // "на 8 ч" gives forMs 28800000 and untilMs 0; "до" gives forMs 0 and the chosen time in
    // milliseconds since the epoch.
    const int64_t untilMs = forMs > 0 ? 0 : shelveUntil->dateTime().toMSecsSinceEpoch();
    // Hidden before the signals go out: a receiver may call ShowRefusal while Shelve is being
    // emitted, and hiding afterwards would wipe that note.
    note->hide();
    reason->clear();
    for (const AlarmEntry& e : chosen)
        Q_EMIT Shelve(e.key, forMs, untilMs, why);
}

void CAlarmWindow::ShowShelveChoice()
{
    shelveUntil->setEnabled(shelveFor->currentData().toLongLong() == 0);
}

QString CAlarmWindow::TakeComment()
{
    const QString said = comment->text().trimmed();
    comment->clear();
    return said;
}

// The note stays until a later shelving passes its checks; nothing else here takes it down.
void CAlarmWindow::Note(const char* text)
{
    note->setText(QString::fromUtf8(text));
    note->show();
}

void CAlarmWindow::ShowSettings(const AnnunciationSettings& s)
{
    // Held to the end of the method. Without them the first changed control would run
    // TellSettings, which would announce a mix of new and old values.
    const QSignalBlocker quietSound(sound), quietVolume(volume), quietNotifications(notifications), quietBlink(blink);
    sound->setChecked(s.sound);
    volume->setValue(s.volume);
    notifications->setChecked(s.notifications);
    blink->setChecked(s.blink);
    list->SetBlinking(s.blink);
    shelvedList->SetBlinking(s.blink);
}

void CAlarmWindow::TellSettings()
{
    // Built from all four controls, whichever one changed, so a receiver can take it whole.
    // Dragging the slider brings many of these in a row.
    AnnunciationSettings s;
    s.sound = sound->isChecked();
    s.volume = volume->value();
    s.notifications = notifications->isChecked();
    s.blink = blink->isChecked();
    list->SetBlinking(s.blink);
    shelvedList->SetBlinking(s.blink);
    Q_EMIT SettingsChanged(s);
}

void CAlarmWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    KeepInsideScreen();
}

// First beside the main window, to its right, wide enough for its columns;
// always wholly inside the available area of the main window's screen,
// shrunk to it when larger.
void CAlarmWindow::KeepInsideScreen()
{
    QWidget* owner = parentWidget();
    // The owner's screen counts, not this window's: if the main window has moved to another
    // screen, this one follows at its next showing.
    const QScreen* where = owner != nullptr ? owner->screen() : screen();
    if (where == nullptr)
        return;
    const QRect area = where->availableGeometry();
    // What the title bar and borders add. resize takes the inner size while the screen area has to
    // hold the outer one, so this converts between them.
    const QSize frame = frameGeometry().size() - size();
    // Only at the first showing, so a width the operator sets later is kept. It can widen the
    // window but not narrow it; the left margin is doubled to stand for both sides.
    if (!placed) {
        const int columns = std::max(list->WidthWanted(), shelvedList->WidthWanted());
        resize(std::max(width(), columns + 2 * layout()->contentsMargins().left()), height());
    }
    // With a frame of 2 x 30 and an area of 1280 x 700, a window of 1400 x 360 becomes 1278 x 360:
    // the side that fits is left alone.
    if (width() + frame.width() > area.width() || height() + frame.height() > area.height())
        resize(std::min(width(), area.width() - frame.width()), std::min(height(), area.height() - frame.height()));
    QPoint at = pos();
    // QRect's right edge is its last pixel, so one more is the first free column: an owner at 0
    // and 1000 wide ends at 999, and this window starts at 1000.
    if (!placed && owner != nullptr)
        at = owner->frameGeometry().topRight() + QPoint(1, 0);
    // Set after both tests above; from here on the position is the operator's, corrected only to
    // fit.
    placed = true;
    const QSize outer = size() + frame;
    // The 1 again makes up for right() being the last pixel. In an area from 0 to 1919 an outer
    // width of 762 may start at 1158 at most, so 1500 becomes 1158 and 1000 stays.
    at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - outer.width()));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - outer.height()));
    if (at != pos())
        move(at);
}
