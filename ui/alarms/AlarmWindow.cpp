#include "ui/alarms/AlarmWindow.h"


#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/alarms/AlarmLook.h"

namespace {
constexpr const char* Title = "Тревоги и неисправности";
constexpr const char* SiteText = "Объект: %1";
const char* const Headers[] = {"уровень", "прибор", "элемент", "сообщение", "время", "квитировано"};
// Widths the columns start with: measuring every row at every renewal would
// cost more than the renewal itself in a burst of calls.
constexpr int ColumnWidths[] = {130, 75, 85, 210, 130, 70};

// A row shows the same whenever these stand as they were.
bool SameLook(const AlarmEntry& a, const AlarmEntry& b)
{
    return a.key == b.key && a.level == b.level && a.peak == b.peak && a.text == b.text && a.firstMs == b.firstMs &&
           a.acknowledged == b.acknowledged;
}
constexpr const char* Yes = "да";
constexpr const char* Cleared = " (снято)";
}  // namespace

CAlarmWindow::CAlarmWindow(QWidget* owner, const AnnunciationSettings& settings)
    : QWidget(owner, Qt::Window),
      site(new QLabel(this)),
      list(new QTreeWidget(this)),
      acknowledge(new QPushButton(QStringLiteral("Квитировать"), this)),
      acknowledgeAll(new QPushButton(QStringLiteral("Квитировать все"), this)),
      silence(new QPushButton(QStringLiteral("Отключить звук"), this)),
      sound(new QCheckBox(QStringLiteral("Звук"), this)),
      volume(new QSlider(Qt::Horizontal, this)),
      notifications(new QCheckBox(QStringLiteral("Уведомления"), this))
{
    setObjectName(QStringLiteral("alarmWindow"));
    setWindowTitle(QString::fromUtf8(Title));
    list->setObjectName(QStringLiteral("alarmList"));
    acknowledge->setObjectName(QStringLiteral("acknowledge"));
    acknowledgeAll->setObjectName(QStringLiteral("acknowledgeAll"));
    silence->setObjectName(QStringLiteral("silence"));
    sound->setObjectName(QStringLiteral("soundOn"));
    volume->setObjectName(QStringLiteral("volume"));
    notifications->setObjectName(QStringLiteral("notificationsOn"));
    QStringList headers;
    for (const char* h : Headers)
        headers << QString::fromUtf8(h);
    list->setHeaderLabels(headers);
    for (size_t level = 0; level < icons.size(); ++level)
        icons[level] = LevelIcon(static_cast<AlarmLevel>(level));  // drawn once, not at every renewal
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);  // one line each: no row is measured for its height
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int c = 0; c < static_cast<int>(std::size(ColumnWidths)); ++c)
        list->setColumnWidth(c, ColumnWidths[c]);
    volume->setRange(0, 100);
    volume->setValue(settings.volume);
    volume->setToolTip(QStringLiteral("Громкость"));
    sound->setChecked(settings.sound);
    notifications->setChecked(settings.notifications);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledge);
    buttons->addWidget(acknowledgeAll);
    buttons->addWidget(silence);
    buttons->addStretch(1);
    buttons->addWidget(sound);
    buttons->addWidget(volume);
    buttons->addWidget(notifications);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(site);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    resize(720, 260);

    connect(acknowledge, &QPushButton::clicked, this, &CAlarmWindow::AcknowledgeSelected);
    connect(acknowledgeAll, &QPushButton::clicked, this, &CAlarmWindow::AcknowledgeAll);
    connect(silence, &QPushButton::clicked, this, &CAlarmWindow::Silence);
    connect(sound, &QCheckBox::toggled, this, &CAlarmWindow::TellSettings);
    connect(volume, &QSlider::valueChanged, this, &CAlarmWindow::TellSettings);
    connect(notifications, &QCheckBox::toggled, this, &CAlarmWindow::TellSettings);
}

void CAlarmWindow::ShowRows(const std::vector<AlarmRow>& rows, AlarmLevel siteLevel)
{
    site->setText(QString::fromUtf8(SiteText).arg(LevelWord(siteLevel)));
    // The operator's choice survives the rows' renewal.
    std::vector<AlarmKey> selected;
    for (QTreeWidgetItem* item : list->selectedItems())
        selected.push_back(keys[static_cast<size_t>(list->indexOfTopLevelItem(item))]);
    // Rows are renewed in place, and a row that shows the same call as before
    // is left as it is: a burst changes few of many rows.
    while (list->topLevelItemCount() > static_cast<int>(rows.size()))
        delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    shown.resize(std::min(shown.size(), rows.size()));
    keys.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const AlarmRow& r = rows[i];
        const AlarmEntry& e = r.entry;
        keys.push_back(e.key);
        const bool fresh = static_cast<int>(i) >= list->topLevelItemCount();
        QTreeWidgetItem* item = fresh ? new QTreeWidgetItem(list) : list->topLevelItem(static_cast<int>(i));
        const bool chosen = std::find(selected.begin(), selected.end(), e.key) != selected.end();
        if (item->isSelected() != chosen)
            item->setSelected(chosen);
        if (!fresh && i < shown.size() && SameLook(shown[i], e))
            continue;
        if (i < shown.size())
            shown[i] = e;
        else
            shown.push_back(e);
        const bool cleared = e.level == AlarmLevel::Normal;
        item->setText(0, LevelWord(e.peak) + (cleared ? QString::fromUtf8(Cleared) : QString()));
        item->setIcon(0, icons[static_cast<size_t>(e.peak)]);
        item->setText(1, r.panel);
        item->setText(2, r.element);
        item->setText(3, QString::fromStdString(e.text));
        item->setText(4, QDateTime::fromMSecsSinceEpoch(e.firstMs).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        item->setText(5, e.acknowledged ? QString::fromUtf8(Yes) : QString());
        const QColor back = LevelColour(e.level);
        for (int c = 0; c < list->columnCount(); ++c)
            item->setBackground(c, back);
        const QColor text = e.level == AlarmLevel::FireAlarm ? QColor(Qt::white) : list->palette().text().color();
        for (int c = 0; c < list->columnCount(); ++c)
            item->setForeground(c, text);
    }
    Q_EMIT RowsRenewed();
}

void CAlarmWindow::AcknowledgeSelected()
{
    std::vector<AlarmKey> chosen;
    for (QTreeWidgetItem* item : list->selectedItems()) {
        const int row = list->indexOfTopLevelItem(item);
        if (row >= 0 && static_cast<size_t>(row) < keys.size())
            chosen.push_back(keys[row]);
    }
    for (const AlarmKey& key : chosen)
        Q_EMIT Acknowledge(key);
}

void CAlarmWindow::ShowSettings(const AnnunciationSettings& s)
{
    const QSignalBlocker quietSound(sound), quietVolume(volume), quietNotifications(notifications);
    sound->setChecked(s.sound);
    volume->setValue(s.volume);
    notifications->setChecked(s.notifications);
}

void CAlarmWindow::TellSettings()
{
    AnnunciationSettings s;
    s.sound = sound->isChecked();
    s.volume = volume->value();
    s.notifications = notifications->isChecked();
    Q_EMIT SettingsChanged(s);
}
