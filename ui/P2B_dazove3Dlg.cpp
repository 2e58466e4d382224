#include "ui/P2B_dazove3Dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QToolButton>
#include <cerrno>
#include <vector>

#include "comm/PortFolder.h"
#include "station/Station.h"
#include "ui/AboutDlg.h"
#include "ui/alarms/AlarmWindow.h"
#include "ui/alarms/Annunciator.h"
#include "ui/AppIcon.h"
#include "ui/Buttons.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/EventList.h"
#include "ui/history/HistoryDlg.h"
#include "ui/NumberBox.h"
#include "ui/PanelTabs.h"
#include "ui/PortState.h"
#include "ui/SettingsDlg.h"
#include "ui/StatusStrip.h"
#include "ui/TemplateLayout.h"
#include "ui/WindowPlace.h"
#include "station/StoredSettings.h"
#include "ui/WindowEvents.h"
#include "ui/views/ColoredStatic.h"
#include "ui/views/GridCtrl.h"
#include "ui/views/StatusView.h"

namespace {
constexpr const char* PortNumberSetting = "PortNumber";
constexpr const char* LogSetting = "Log";
constexpr const char* RootNotFound = "Корневой прибор не обнаружен";
constexpr const char* RootSearchUnderWay = "идёт поиск корневого прибора";
constexpr const char* NumberNeeded = "Введите целое число без знака.";
constexpr const char* WriteRefused = "Состоние не установилось";
constexpr const char* WarningCaption = "Предупреждение";
constexpr const char* AboutItem = "&О программе P2B_dazove3...";
constexpr const char* HistoryItem = "Журнал событий...";
constexpr QKeyCombination HistoryKey = Qt::CTRL | Qt::Key_J;
constexpr const char* CallsItem = "Тревоги и неисправности...";
constexpr const char* CallsButton = "Тревоги...";
constexpr QKeyCombination CallsKey = Qt::CTRL | Qt::Key_T;
constexpr const char* SettingsItem = "&Настройки...";
constexpr QKeyCombination SettingsKey = Qt::CTRL | Qt::Key_Comma;
constexpr const char* LogWrittenTo = "Лог записывается в файл %1";
constexpr const char* LogLinesLost = "Не записано строк: %1 (%2)";
constexpr const char* DiskFull = "нет места на диске";
constexpr const char* FileTooLarge = "файл достиг предельного размера";
constexpr const char* WriteError = "ошибка записи %1";
constexpr const char* NoLogFile = "Файл лога открыть не удалось";
constexpr const char* SettingsDefaults = "Файл настроек %1 не обычный файл: взяты настройки по умолчанию";
constexpr uint32_t MaxButtonNumber = 256;

struct CommandButton {
    int id;
    uint32_t value;
};
const CommandButton ResetButtons[] = {
    {1013, CmdResetSensors},
    {1014, CmdResetRelays},
    {1015, CmdResetAlarm},
};
const CommandButton KeypadButtons[] = {
    {1010, WriteKeyClick},
    {1011, WriteKeyPress},
    {1012, WriteKeyRelease},
};
const int LineLabelIds[4] = {1019, 1020, 1021, 1022};
// The keys Alt reaches the controls by; the texts shown stay the template's.
// "Выход" has none: no key combination ends the monitoring.
struct Mnemonic {
    int id;
    const char* text;
};
const Mnemonic ButtonMnemonics[] = {
    {1010, "&Клик"}, {1013, "Сброс &датчиков"}, {1014, "Сброс &реле"}, {1015, "Сброс &тревоги"},
    {1007, "&Лучи"}, {1008, "&Устр"},           {1024, "&Найти корневой"}, {1018, "Записывать лог в &файл"},
};
// The labels name the control after them, which their key reaches.
struct LabelMnemonic {
    const char* shown;
    const char* text;
    int buddy;
};
const LabelMnemonic LabelMnemonics[] = {{"Кнопка", "Кн&опка", 1009}, {"Порт для связи", "&Порт для связи", 1016}};
// The status strip under the event list, in dialog units, and the window's
// least height grown to hold it; the template's controls keep their places.
constexpr int StripX = 7, StripY = 407, StripWidth = 464, StripHeight = 11;
constexpr int WindowWidth = 478, WindowHeightWithStrip = 422;

// The executable's name without its extension, the caption of the program's own messages.
QString ProgramName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).baseName();
}

QString LossReason(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QString::fromUtf8(DiskFull);
    if (error == EFBIG)
        return QString::fromUtf8(FileTooLarge);
    return QString::fromUtf8(WriteError).arg(error);
}

// Where the log goes, and whether lines were lost: the box alone cannot say
// that a ticked log is not being written.
QString LogToolTip(bool ticked, const CLogFile& log)
{
    if (!ticked)
        return QString();
    const std::string path = log.Path();
    if (path.empty())
        return QString::fromUtf8(NoLogFile);
    QString tip = QString::fromUtf8(LogWrittenTo).arg(QFile::decodeName(path.c_str()));
    const CLogFile::Losses lost = log.Lost();
    if (lost.lines > 0)
        tip += QLatin1Char('\n') + QString::fromUtf8(LogLinesLost).arg(lost.lines).arg(LossReason(lost.error));
    return tip;
}

// Without a session bus there are no notifications: none is started for them.
QDBusConnection SessionBus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection(QStringLiteral("p2b-no-session-bus"));
    return QDBusConnection::sessionBus();
}

void ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const char* text)
{
    QMessageBox box(icon, caption, QString::fromUtf8(text), QMessageBox::Ok, owner);
    box.exec();
}
}  // namespace

CP2B_dazove3Dlg::CP2B_dazove3Dlg(CStation& station, QWidget* parent)
    : QDialog(parent), station(station), poller(station)
{
    const std::string unfitSettings = GuardSettingsFiles();  // before anything reads them
    // A window of its own in the task bar, which may be minimised and maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    CTemplateLayout& layout = BuildDialog(*this, MainDialogTemplate);
    const CDialogUnits units(font());
    const QSize least = units.ToPixels(0, 0, WindowWidth, WindowHeightWithStrip).size();
    layout.SetLeastSize(least);
    statusStrip = new CStatusStrip(this);
    statusStrip->setObjectName(QStringLiteral("statusStrip"));
    layout.Place(statusStrip, units.ToPixels(StripX, StripY, StripWidth, StripHeight), CTemplateLayout::Wide);
    callsButton = new QToolButton(statusStrip);
    callsButton->setObjectName(QStringLiteral("openCalls"));
    callsButton->setText(QString::fromUtf8(CallsButton));
    callsButton->setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(CallsItem).chopped(3),
                                                       QKeySequence(CallsKey).toString(QKeySequence::NativeText)));
    callsButton->setAutoRaise(true);
    callsButton->setFocusPolicy(Qt::NoFocus);
    statusStrip->AddTrailing(callsButton);
    if (!unfitSettings.empty())
        statusStrip->SetMessage(QStringLiteral("settings"),
                                QString::fromUtf8(SettingsDefaults).arg(QFile::decodeName(unfitSettings.c_str())));
    resize(least);
    RestoreWindowPlace(*this);
    BindControls();
    annunciator =
        std::make_unique<CAnnunciator>(*tabs, *statusStrip, *this, QMediaDevices::defaultAudioOutput(), SessionBus());
    Connect();
    OnInitDialog();
}

// Also when the window goes without being closed: no poll thread outlives
// it, and the station's files close once none writes to them.
CP2B_dazove3Dlg::~CP2B_dazove3Dlg()
{
    poller.Stop();
    station.End();
}

template <class T>
T* CP2B_dazove3Dlg::Control(int id) const
{
    return findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CP2B_dazove3Dlg::BindControls()
{
    numberBox = Control<CNumberBox>(1009);
    tabs = Control<CPanelTabs>(1001);
    eventList = Control<CEventList>(1000);
    grid = Control<CGridCtrl>(1004);
    portList = Control<QComboBox>(1016);
    logBox = Control<QCheckBox>(1018);
    zonesButton = Control<CLatchButton>(1007);
    devicesButton = Control<CLatchButton>(1008);
    findRootButton = Control<QPushButton>(1024);
    for (int i = 0; i < 4; ++i)
        lineLabels[i] = Control<CColoredStatic>(LineLabelIds[i]);
    banner = Control<CColoredStatic>(1023);
    grid->SetTree(&poller);
    // The wheel gives the list no focus, and without focus it turns no port.
    portList->setFocusPolicy(Qt::StrongFocus);
    portList->installEventFilter(this);
    statusView = std::make_unique<CStatusView>(*grid, lineLabels, *banner, poller);
    GiveMnemonics();
}

void CP2B_dazove3Dlg::GiveMnemonics()
{
    for (const Mnemonic& m : ButtonMnemonics)
        Control<QAbstractButton>(m.id)->setText(QString::fromUtf8(m.text));
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (const LabelMnemonic& m : LabelMnemonics) {
            if (label->text() == QString::fromUtf8(m.shown)) {
                label->setText(QString::fromUtf8(m.text));
                label->setBuddy(Control<QWidget>(m.buddy));
            }
        }
    }
}

void CP2B_dazove3Dlg::Connect()
{
    connect(portList, &QComboBox::activated, this, &CP2B_dazove3Dlg::OnPortPicked);
    connect(&station.Journal(), &CStationJournal::NoticeChanged, statusStrip, [this](const QString& notice) {
        statusStrip->SetMessage(QStringLiteral("journal"), notice);
        const CStationJournal& journal = station.Journal();
        annunciator->OnStationFault(CAnnunciator::StationFault::Journal, journal.HasOpened() && journal.Waiting() > 0);
    });
    connect(annunciator.get(), &CAnnunciator::OperatorActed, &station.Journal(),
            [this](const OperatorAction& action) { station.OperatorActed(action); });
    connect(annunciator.get(), &CAnnunciator::PanelLevelChanged, &station.Publisher(),
            [this](uint32_t serial, AlarmLevel level) { station.PanelLevelChanged(serial, level); });
    connect(&station.Publisher(), &CStationPublisher::StatusChanged, this, &CP2B_dazove3Dlg::ShowMqttStatus);
    connect(&station.Publisher(), &CStationPublisher::UndeliveredChanged, this, [this](bool undelivered) {
        annunciator->OnStationFault(CAnnunciator::StationFault::Broker, undelivered);
    });
    connect(logBox, &QCheckBox::clicked, this, &CP2B_dazove3Dlg::OnLogClicked);
    connect(findRootButton, &QPushButton::clicked, this, &CP2B_dazove3Dlg::OnFindRoot);
    connect(tabs, &CPanelTabs::currentChanged, this, &CP2B_dazove3Dlg::RebuildGrid);
    connect(zonesButton, &QPushButton::clicked, this, &CP2B_dazove3Dlg::OnViewZones);
    connect(devicesButton, &QPushButton::clicked, this, &CP2B_dazove3Dlg::OnViewDevices);
    for (const CommandButton& b : ResetButtons)
        connect(Control<QPushButton>(b.id), &QPushButton::clicked, this,
                [this, bits = b.value] { poller.PostCommand(GetCurrentPanel(), bits); });
    for (const CommandButton& b : KeypadButtons)
        connect(Control<QPushButton>(b.id), &QPushButton::clicked, this,
                [this, type = b.value] { SendButtonCommand(type); });
    connect(new QShortcut(QKeySequence(HistoryKey), this), &QShortcut::activated, this, &CP2B_dazove3Dlg::OpenHistory);
    connect(new QShortcut(QKeySequence(CallsKey), this), &QShortcut::activated, this, &CP2B_dazove3Dlg::OpenCalls);
    connect(callsButton, &QToolButton::clicked, this, &CP2B_dazove3Dlg::OpenCalls);
    // The sound is silenced from the main window as from the list.
    connect(new QShortcut(QKeySequence(CAlarmWindow::SilenceKey), this), &QShortcut::activated, this,
            [this] { annunciator->Silence(); });
    connect(new QShortcut(QKeySequence(SettingsKey), this), &QShortcut::activated, this,
            &CP2B_dazove3Dlg::OpenSettings);
}

void CP2B_dazove3Dlg::OnInitDialog()
{
    numberBox->SetNumber(buttonNumber);
    const int port = ReadSetting(PortNumberSetting, -1);
    FillPortList(port);
    if (ReadSetting(LogSetting, 0) != 0) {
        logBox->setChecked(true);
        OpenLogFile();
    }
    ViewMode = ViewDevices;
    ShowViewButtons();
    eventList->SetUpColumns();
    tabs->RemoveAll();
    banner->hide();
    poller.OpenPort(static_cast<uint32_t>(port));  // a number outside 1 to 255 opens COM1
    station.Start(static_cast<uint32_t>(port), poller);
    statusStrip->SetMessage(QStringLiteral("journal"), station.Journal().Notice());
    Restart(false);
    RebuildGrid();
    eventList->setFocus();  // not the number box: a key typed by chance sends nothing
}

void CP2B_dazove3Dlg::Restart(bool asked)
{
    poller.Restart(this);
    searching = true;
    searchAsked = asked;
    rootAnswers = false;
    EnableFindRoot();
    ShowPortState();
    statusStrip->SetMessage(QStringLiteral("search"), QString::fromUtf8(RootSearchUnderWay));
}

// Only the latest restart's searches count. The first to end is the
// restart's own; a box only when the operator asked for it.
void CP2B_dazove3Dlg::OnSearchEnd(const CSearchEvent& search)
{
    if (search.round != poller.Round())
        return;
    const bool tell = searching && searchAsked && search.root == 0;
    searching = false;
    rootAnswers = search.root != 0;
    EnableFindRoot();
    ShowPortState();
    statusStrip->SetMessage(QStringLiteral("search"), QString());
    if (tell)
        ShowMessage(this, QMessageBox::NoIcon, ProgramName(), RootNotFound);
}

void CP2B_dazove3Dlg::SetRootSearchInterval(uint32_t ms)
{
    poller.SetSearchInterval(ms);
}

void CP2B_dazove3Dlg::ShowPortState()
{
    PortState state;
    state.number = poller.PortNumber();
    state.device = ComPortTarget(state.number);
    state.openError = poller.PortOpenError();
    state.root = rootAnswers ? poller.SlotAt(1).serial : 0;
    const QString text = PortStateText(state);
    statusStrip->ShowPort(text);
    portList->setToolTip(text);
}

// Only the root's link says whether the line works.
void CP2B_dazove3Dlg::OnLinkEvent(uint32_t serial, uint32_t value)
{
    if (serial == 0 || serial != poller.SlotAt(1).serial)
        return;
    rootAnswers = value == LinkRestored || value == LinkFirstMade;
    ShowPortState();
}

// Every port found, in the order found; the stored one is selected when it is among them.
void CP2B_dazove3Dlg::FillPortList(int port)
{
    std::vector<uint32_t> numbers;
    EnumerateComPorts(numbers);
    portList->clear();
    int selected = -1;
    for (uint32_t n : numbers) {
        portList->addItem(QStringLiteral("COM%1").arg(n), n);
        const int item = portList->count() - 1;
        portList->setItemData(item, QString::fromStdString(ComPortTarget(n)), Qt::ToolTipRole);
        if (static_cast<int>(n) == port)
            selected = item;
    }
    portList->setCurrentIndex(selected);  // the list would otherwise show its first item
}

void CP2B_dazove3Dlg::OnPortPicked(int item)
{
    const uint32_t n = portList->itemData(item).toUInt();
    WriteSetting(PortNumberSetting, static_cast<int>(n));
    if (n == poller.PortNumber() && poller.PortOpenError() == 0)
        return;  // the port in use: nothing starts afresh, the event list stays
    poller.Stop();
    // What the old port's poll thread posted lands now, not in the emptied list.
    QCoreApplication::sendPostedEvents(this);
    tabs->RemoveAll();
    annunciator->EndKeptPanels();
    eventList->Clear();
    poller.OpenPort(n);
    station.ChangePort(n);
    Restart(false);
    RebuildGrid();
}

void CP2B_dazove3Dlg::OnLogClicked(bool ticked)
{
    WriteSetting(LogSetting, ticked ? 1 : 0);
    if (ticked) {
        OpenLogFile();
    } else {
        station.CloseLog();
        ShowLogState();
    }
}

void CP2B_dazove3Dlg::OpenLogFile()
{
    station.OpenLog();
    ShowLogState();
}

void CP2B_dazove3Dlg::ShowLogState()
{
    logLinesLostShown = station.Log().Lost().lines;
    logBox->setToolTip(LogToolTip(logBox->isChecked(), station.Log()));
}

void CP2B_dazove3Dlg::OnFindRoot()
{
    Restart(true);
}

void CP2B_dazove3Dlg::EnableFindRoot()
{
    findRootButton->setEnabled(!searching && !poller.HasPanels());
}

void CP2B_dazove3Dlg::OnViewZones()
{
    if (ViewMode == ViewZones)
        return;
    ViewMode = ViewZones;
    RebuildGrid();
    ShowViewButtons();
}

void CP2B_dazove3Dlg::OnViewDevices()
{
    if (ViewMode == ViewDevices)
        return;
    ViewMode = ViewDevices;
    RebuildGrid();
    ShowViewButtons();
}

void CP2B_dazove3Dlg::ShowViewButtons()
{
    devicesButton->setChecked(ViewMode == ViewDevices);
    zonesButton->setChecked(ViewMode == ViewZones);
}

bool CP2B_dazove3Dlg::OnCommand(uint32_t first, uint32_t second)
{
    const uint32_t index = first >> 16;
    const uint32_t id = first & 0xFFFF;
    if (id == IdPanelRemoved)
        station.PanelRemoved(second);
    else if (id >= IdDeviceChanged && id <= IdModeChanged)
        station.PanelChanged(second);
    switch (id) {
    case IdDeviceChanged:
        UpdateDeviceRow(second, index);
        return true;
    case IdZoneChanged:
        UpdateZoneRow(second, index);
        return true;
    case IdPanelAdded:
        AddPanelTab(second);
        annunciator->OnPanelAdded(second);
        return true;
    case IdPanelRemoved:
        if (annunciator->OnPanelRemoved(second, index == RemovedByTheLine))
            KeepPanelTab(second);
        else
            RemovePanelTab(second);
        return true;
    case IdLinesChanged:
        UpdateLineLabels(second);
        return true;
    case IdModeChanged:
        UpdateModeLabel(second);
        return true;
    }
    return false;
}

void CP2B_dazove3Dlg::AddPanelTab(uint32_t serial)
{
    if (tabs->AddPanel(serial))
        RebuildGrid();
}

// A panel gone silent with its calls standing: the grid shows what the
// station knows of it now, nothing but its lost link.
void CP2B_dazove3Dlg::KeepPanelTab(uint32_t serial)
{
    tabs->KeepLost(serial);
    if (GetCurrentPanel() == serial)
        RebuildGrid();
}

// The grid never goes on showing a panel whose tab is not the selected one.
void CP2B_dazove3Dlg::RemovePanelTab(uint32_t serial)
{
    const uint32_t shown = GetCurrentPanel();
    tabs->RemovePanel(serial);
    if (GetCurrentPanel() != shown)
        RebuildGrid();
}

uint32_t CP2B_dazove3Dlg::GetCurrentPanel() const
{
    return tabs->CurrentPanel();
}

void CP2B_dazove3Dlg::RebuildGrid()
{
    statusView->RebuildGrid(GetCurrentPanel(), ViewMode);
}

void CP2B_dazove3Dlg::UpdateZoneRow(uint32_t serial, uint32_t zone)
{
    statusView->UpdateZoneRow(GetCurrentPanel(), ViewMode, serial, zone);
}

void CP2B_dazove3Dlg::UpdateDeviceRow(uint32_t serial, uint32_t index)
{
    statusView->UpdateDeviceRow(GetCurrentPanel(), ViewMode, serial, index);
}

void CP2B_dazove3Dlg::UpdateLineLabels(uint32_t serial)
{
    statusView->UpdateLineLabels(GetCurrentPanel(), serial);
}

void CP2B_dazove3Dlg::UpdateModeLabel(uint32_t serial)
{
    statusView->UpdateModeLabel(GetCurrentPanel(), serial);
}

void CP2B_dazove3Dlg::SendButtonCommand(uint32_t type)
{
    if (!ReadButtonNumber() || buttonNumber > MaxButtonNumber)
        return;  // a number above the keypad's is dropped without a word
    if (!poller.SendWrite(GetCurrentPanel(), buttonNumber, type))
        ShowMessage(this, QMessageBox::Warning, QString::fromUtf8(WarningCaption), WriteRefused);
}

bool CP2B_dazove3Dlg::ReadButtonNumber()
{
    if (numberBox->ReadNumber(buttonNumber))
        return true;
    ShowMessage(this, QMessageBox::Warning, ProgramName(), NumberNeeded);
    numberBox->setFocus();
    numberBox->selectAll();
    return false;
}

// "Выход" and Enter: the window closes only once the number box holds a number.
void CP2B_dazove3Dlg::accept()
{
    if (ReadButtonNumber())
        QDialog::accept();
}

// Every way of closing ends here: the poll thread stops before anything goes,
// and first of all: the place's write may wait on a busy disk for seconds.
void CP2B_dazove3Dlg::done(int result)
{
    poller.Stop();
    station.Publisher().Stop();
    StoreWindowPlace(*this);
    QDialog::done(result);
}

bool CP2B_dazove3Dlg::event(QEvent* e)
{
    if (e->type() == ChangesEventType) {
        const auto* batch = static_cast<CChangesEvent*>(e);
        batch->changes.ForEach([this, batch](const PanelChange& change) {
            OnCommand(change.command, batch->serial);
            if (change.state)
                annunciator->OnState(batch->serial, change.state->element, change.state->number, change.state->value,
                                     change.state->reported);
        });
        return true;
    }
    if (e->type() == EventRowEventType) {
        eventList->AddRow(static_cast<CEventRowEvent*>(e)->row);
        if (station.Log().Lost().lines != logLinesLostShown)
            ShowLogState();  // the row's line has been lost by now
        return true;
    }
    if (e->type() == SearchEventType) {
        OnSearchEnd(*static_cast<CSearchEvent*>(e));
        return true;
    }
    if (e->type() == LinkEventType) {
        const auto* link = static_cast<CLinkEvent*>(e);
        OnLinkEvent(link->serial, link->value);
        return true;
    }
    return QDialog::event(e);
}

bool CP2B_dazove3Dlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == portList && e->type() == QEvent::Wheel && !portList->hasFocus()) {
        e->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// One key must never end the monitoring: Escape and Enter close nothing;
// "Выход" and the close box still do. A focused button still takes Enter.
void CP2B_dazove3Dlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Window managers give a program no system menu of its own: the About item
// sits in the menu of the window's bare background instead.
void CP2B_dazove3Dlg::contextMenuEvent(QContextMenuEvent* e)
{
    if (childAt(e->pos()) != nullptr)
        return;
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(AboutItem), this, &CP2B_dazove3Dlg::ShowAbout);
    menu.addAction(QString::fromUtf8(HistoryItem), QKeySequence(HistoryKey), this, &CP2B_dazove3Dlg::OpenHistory);
    menu.addAction(QString::fromUtf8(CallsItem), QKeySequence(CallsKey), this, &CP2B_dazove3Dlg::OpenCalls);
    menu.addAction(QString::fromUtf8(SettingsItem), QKeySequence(SettingsKey), this, &CP2B_dazove3Dlg::OpenSettings);
    menu.exec(e->globalPos());
}

QString CP2B_dazove3Dlg::MqttStatus() const
{
    return station.Publisher().StatusText();
}

void CP2B_dazove3Dlg::ShowMqttStatus(const QString& text)
{
    statusStrip->SetMessage(QStringLiteral("mqtt"), text);
}

void CP2B_dazove3Dlg::ShowAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CP2B_dazove3Dlg::OpenCalls()
{
    CAlarmWindow& calls = annunciator->ListWindow();
    calls.show();
    calls.raise();
    calls.activateWindow();
}

CHistoryDlg* CP2B_dazove3Dlg::OpenHistory()
{
    if (history == nullptr)
        history = new CHistoryDlg(station.Journal(), this);
    else
        history->Refresh();
    history->show();
    history->raise();
    history->activateWindow();
    return history;
}

CSettingsDlg* CP2B_dazove3Dlg::OpenSettings()
{
    if (settings == nullptr) {
        settings = new CSettingsDlg(this);
        connect(settings, &CSettingsDlg::AnnunciationChanged, annunciator.get(), &CAnnunciator::TakeSettings);
        // Taken at once, the poll going on: the journal between two records, the
        // publisher started again off this thread.
        connect(settings, &CSettingsDlg::JournalChanged, this,
                [this] { station.Journal().TakeSettings(ReadJournalSettings()); });
        connect(settings, &CSettingsDlg::BrokerChanged, &station.Publisher(), &CStationPublisher::Restart);
    } else {
        settings->Load();
    }
    settings->show();
    settings->raise();
    settings->activateWindow();
    return settings;
}
