#include "ui/history/HistoryModel.h"

#include "journal/JournalFormat.h"
#include "tree/Texts.h"

namespace {
const char* const KindNames[KindCount] = {
    "Прибор", "Зона", "Устройство", "Ключ", "Задымлённость", "Запылённость", "Температура", "Связь", "Ведомый прибор",
    "Блокировка зоны",
};
const char* const Headers[CHistoryModel::ColumnCount] = {"Время", "Прибор", "Вид", "Номер", "Значение", "Сообщение"};
constexpr uint32_t ZoneType = 1, DeviceType = 2;
constexpr const char* CodeTip = "код %1";

// A zone's state and a device's status in the words of the event list; other values as numbers.
QString ValueText(const JournalRecord& r)
{
    char text[TextBufferSize];
    if (r.type == ZoneType && FormatZoneState(r.value, text, sizeof text) > 0)
        return QString::fromUtf8(text);
    if (r.type == DeviceType && FormatDeviceStatus(r.value, text, sizeof text) > 0)
        return QString::fromUtf8(text);
    return QString::number(r.value);
}
}  // namespace

QString KindName(uint32_t type)
{
    return type < KindCount ? QString::fromUtf8(KindNames[type]) : QString::number(type);
}

QString CellText(const JournalEntry& e, int column)
{
    switch (column) {
    case CHistoryModel::TimeColumn:
        return QString::fromStdString(LocalTimeText(e.record.utcMs, e.record.offsetS));
    case CHistoryModel::PanelColumn:
        return QString::number(e.record.serial);
    case CHistoryModel::KindColumn:
        return KindName(e.record.type);
    case CHistoryModel::IndexColumn:
        return QString::number(e.record.index);
    case CHistoryModel::ValueColumn:
        return ValueText(e.record);
    case CHistoryModel::TextColumn:
        return QString::fromStdString(e.record.text);
    }
    return {};
}

CHistoryModel::CHistoryModel(CJournalReader& reader, QObject* parent) : QAbstractTableModel(parent), reader(reader) {}

void CHistoryModel::SetFilter(const JournalFilter& f)
{
    beginResetModel();
    filter = f;
    rows.clear();
    more = reader.Page(filter, std::nullopt, PageRows, rows) && rows.size() == static_cast<size_t>(PageRows);
    gaveUp = reader.GaveUp();
    endResetModel();
}

int CHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int CHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::ToolTipRole && index.column() == ValueColumn)
        return QString::fromUtf8(CodeTip).arg(Entry(index.row()).record.value);
    if (role != Qt::DisplayRole)
        return {};
    return CellText(Entry(index.row()), index.column());
}

QVariant CHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(Headers[section]);
}

bool CHistoryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && more;
}

void CHistoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const JournalEntry& last = rows.back();
    std::vector<JournalEntry> page;
    more = reader.Page(filter, JournalPosition{last.record.utcMs, last.id}, PageRows, page) &&
           page.size() == static_cast<size_t>(PageRows);
    gaveUp = reader.GaveUp();
    if (page.empty())
        return;
    const int first = static_cast<int>(rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    rows.insert(rows.end(), page.begin(), page.end());
    endInsertRows();
}
