/*
 * Presents merged journal rows as a table that grows as the view scrolls. SetFilter builds a new
 * pager and reads the first page; canFetchMore and fetchMore then append further pages from the
 * same pager until it has no more or fails. CellText turns a row into words, choosing between the
 * act and the record form, and RowsOf with ReaderFilter split the dialog's filter into which sides
 * to read and what to ask the reader.
 */
#include "ui/history/HistoryModel.h"

#include <QDateTime>

#include "alarm/AlarmLevel.h"
#include "journal/JournalFormat.h"
#include "tree/Texts.h"
#include "ui/alarms/AlarmLook.h"

namespace {
// Indexed by record type, so the order is fixed by the journal's numbers. Raising KindCount
// without adding a name would leave a null pointer here.
const char* const KindNames[KindCount] = {
    "Прибор", "Зона", "Устройство", "Ключ", "Задымлённость", "Запылённость", "Температура", "Связь", "Ведомый прибор",
    "Блокировка зоны",
};
constexpr const char* ActsName = "Действия оператора";
// Indexed by Column; a change in the order of that enum must be made here too.
const char* const Headers[CHistoryModel::ColumnCount] = {"Время",    "Прибор", "Вид", "Номер",
                                                         "Значение", "Сообщение", "Кто", "Комментарий"};
struct ActName {
    const char* kind;  // as the journal keeps it
    const char* name;
};
const ActName ActNames[] = {{"ack", "Квитирование"}, {"silence", "Отключение звука"}, {"shelve", "Отложено"}};
constexpr const char* ShelvedUntil = "%1 (отложено до %2)";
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

QString ActKindText(const std::string& kind)
{
    for (const ActName& a : ActNames)
        if (kind == a.kind)
            return QString::fromUtf8(a.name);
    return QString::fromStdString(kind);
}

QString ActText(const JournalAcknowledgement& a, int column)
{
    switch (column) {
    case CHistoryModel::TimeColumn:
        return QString::fromStdString(LocalTimeText(a.utcMs, a.offsetS));
    case CHistoryModel::PanelColumn:
        // Serial 0 marks an act without a panel, and the cell stays empty instead of showing 0.
        return a.serial == 0 ? QString() : QString::number(a.serial);
    case CHistoryModel::KindColumn:
        return ActKindText(a.kind);
    case CHistoryModel::IndexColumn:
        return a.element == "zone" || a.element == "device" ? QString::number(a.number) : QString();
    case CHistoryModel::ValueColumn:
        return LevelWord(LevelOfCode(a.level));
    case CHistoryModel::TextColumn:
        // Both values go in by a single arg call, so a "%2" inside the act's own text is not taken
        // for a placeholder.
        if (a.kind == "shelve")
            return QString::fromUtf8(ShelvedUntil)
                .arg(QString::fromStdString(a.text),
                     QDateTime::fromMSecsSinceEpoch(a.untilMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        return QString::fromStdString(a.text);
    case CHistoryModel::UserColumn:
        return QString::fromStdString(a.user);
    case CHistoryModel::CommentColumn:
        return QString::fromStdString(a.comment);
    }
    return {};
}

// Records have no user or comment, so those two columns fall through to the empty string at the
// end.
QString RecordText(const JournalEntry& e, int column)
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
}  // namespace

QString KindName(uint32_t type)
{
    return type < KindCount ? QString::fromUtf8(KindNames[type]) : QString::number(type);
}

QString ActsKindName()
{
    return QString::fromUtf8(ActsName);
}

// A type of -1 gives Both, 1 gives Records and 1000 gives Acts.
HistoryRows RowsOf(const JournalFilter& filter)
{
    if (filter.type == ActsKind)
        return HistoryRows::Acts;
    return filter.type < 0 ? HistoryRows::Both : HistoryRows::Records;
}

// ActsKind is not a type any record has, so it is not passed on as one. RowsOf must therefore be
// given the original filter: after this change it would answer Both.
JournalFilter ReaderFilter(const JournalFilter& filter)
{
    JournalFilter f = filter;
    if (f.type == ActsKind)
        f.type = -1;
    return f;
}

QString CellText(const HistoryRow& row, int column)
{
    return row.act ? ActText(row.acted.ack, column) : RecordText(row.record, column);
}

CHistoryModel::CHistoryModel(CJournalReader& reader, QObject* parent) : QAbstractTableModel(parent), reader(reader) {}

CHistoryModel::~CHistoryModel() = default;

void CHistoryModel::SetFilter(const JournalFilter& f)
{
    beginResetModel();
    pager = std::make_unique<CHistoryPager>(reader, ReaderFilter(f), RowsOf(f), PageRows);
    rows.clear();
    // A failed read also clears more, so the view stops asking; rows handed out before the failure
    // stay shown.
    more = pager->Next(PageRows, rows) && pager->More();
    gaveUp = pager->GaveUp();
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
    // The value cell of a record may show words, so its tooltip gives the raw number. An act has
    // no such code.
    if (role == Qt::ToolTipRole && index.column() == ValueColumn && !Row(index.row()).act)
        return QString::fromUtf8(CodeTip).arg(Entry(index.row()).record.value);
    if (role != Qt::DisplayRole)
        return {};
    return CellText(Row(index.row()), index.column());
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
    // Also guards the pager, which is null until the first SetFilter; more is false until then.
    if (!canFetchMore(parent))
        return;
    // The page is read before the insertion is announced, because Qt wants the exact range first:
    // 500 rows in hand and a page of 500 give 500 to 999. An empty page has no valid range and
    // returns early.
    std::vector<HistoryRow> page;
    more = pager->Next(PageRows, page) && pager->More();
    gaveUp = pager->GaveUp();
    if (page.empty())
        return;
    const int first = static_cast<int>(rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    rows.insert(rows.end(), page.begin(), page.end());
    endInsertRows();
}
