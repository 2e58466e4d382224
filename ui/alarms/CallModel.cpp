/*
 * Turns the list of calls wanted into the fewest row changes the views need to hear of, and
 * prepares what each row shows. ShowRows first takes out the rows whose calls are gone, then goes
 * down the wanted order, renewing, moving up or inserting until the rows match it. Fill makes a
 * row's texts, colours and font, taking times and laid-out texts from caches shared between rows.
 * Each change of structure stands between its begin and end calls, and a row's new content is told
 * only outside them.
 */
#include "ui/alarms/CallModel.h"

#include <QBrush>
#include <QDateTime>
#include <algorithm>

#include "ui/alarms/AlarmLook.h"
#include "ui/views/Palette.h"

namespace {
// The number of headers is the number of columns, at most MaxColumns, and their order must be that
// of the texts in Fill.
const char* const StandingHeaders[] = {"уровень", "прибор", "элемент", "сообщение", "время", "квитировано"};
const char* const ShelvedHeaders[] = {"уровень", "прибор", "элемент", "сообщение", "время", "отложено до", "причина"};
constexpr const char* Yes = "да";
constexpr const char* Cleared = " (снято)";
constexpr const char* Lost = " (нет связи)";
constexpr const char* TimeFormat = "yyyy-MM-dd HH:mm:ss";  // the journal's form
// The table of times is held to the same number.
constexpr qsizetype LaidLimit = 20000;  // texts kept per font

// A row shows the same whenever these stand as they were.
bool SameLook(const AlarmEntry& a, const AlarmEntry& b)
{
    // Whatever Fill shows has to be compared here; a change in a field left out would neither
    // reach the row nor be told to the views.
    return a.key == b.key && a.level == b.level && a.peak == b.peak && a.text == b.text && a.firstMs == b.firstMs &&
           a.acknowledged == b.acknowledged && a.current == b.current && a.shelvedUntilMs == b.shelvedUntilMs &&
           a.shelveReason == b.shelveReason;
}

std::vector<AlarmKey> SortedKeys(const std::vector<AlarmEntry>& entries)
{
    std::vector<AlarmKey> keys;
    keys.reserve(entries.size());
    for (const AlarmEntry& e : entries)
        keys.push_back(e.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The keys must be sorted by the same order the search uses, as SortedKeys leaves them.
bool Holds(const std::vector<AlarmKey>& sorted, const AlarmKey& key)
{
    return std::binary_search(sorted.begin(), sorted.end(), key);
}
}  // namespace

CCallModel::CCallModel(Kind kind, const ElementNamer& name, const QFont& font, QObject* parent)
    : QAbstractTableModel(parent), kind(kind), name(name), font(font)
{
    if (kind == Kind::Standing)
        for (const char* h : StandingHeaders)
            headers.push_back(QString::fromUtf8(h));
    else
        for (const char* h : ShelvedHeaders)
            headers.push_back(QString::fromUtf8(h));
    // Icon takes the level's number as the place in this vector, so the icons are made from 0
    // upward without a gap.
    for (int level = 0; level <= static_cast<int>(AlarmLevel::FireAlarm); ++level)
        icons.push_back(LevelIcon(static_cast<AlarmLevel>(level)));
}

// At each step the rows before i already match wanted. Rows A B C with C D A wanted: B is removed,
// C moves up to 0, D is inserted at 1, and A is then in place. Each key may occur only once in
// wanted.
void CCallModel::ShowRows(const std::vector<AlarmEntry>& wanted)
{
    RemoveGone(wanted);
    std::vector<AlarmKey> present;  // the calls kept: every one of them is wanted
    present.reserve(rows.size());
    for (const auto& r : rows)
        present.push_back(r->entry.key);
    std::sort(present.begin(), present.end());
    size_t i = 0;
    while (i < wanted.size()) {
        const AlarmEntry& e = wanted[i];
        if (i < rows.size() && rows[i]->entry.key == e.key) {
            Renew(i++, e);
            continue;
        }
        if (Holds(present, e.key)) {  // further down: moved up here
            // The search starts at i since the rows above are settled; the row is there because
            // its key was kept and has not been placed yet.
            const auto below = std::find_if(rows.begin() + static_cast<long>(i), rows.end(),
                                            [&](const auto& r) { return r->entry.key == e.key; });
            const int from = static_cast<int>(below - rows.begin());
            // Row i was just found to hold another call, so from is greater than i, as a move
            // upward requires. The destination is the row it is put before.
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), static_cast<int>(i));
            // The pointer is taken out before the erase, which would otherwise destroy the row;
            // the Row itself stays at its address.
            std::unique_ptr<Row> moved = std::move(*below);
            rows.erase(below);
            rows.insert(rows.begin() + static_cast<long>(i), std::move(moved));
            endMoveRows();
            // Content is renewed only after the move has ended, so that dataChanged names the
            // row's new place.
            Renew(i++, e);
            continue;
        }
        size_t end = i + 1;  // the new calls that follow go in with it
        while (end < wanted.size() && !Holds(present, wanted[end].key))
            ++end;
        // Rows are filled before the insertion is announced: the list measures their laid-out
        // texts as soon as it ends. Three new calls from place 2 go in as one insertion of rows 2
        // to 4.
        std::vector<std::unique_ptr<Row>> made(end - i);
        for (size_t k = i; k < end; ++k) {
            made[k - i] = std::make_unique<Row>();
            Fill(*made[k - i], wanted[k]);
        }
        beginInsertRows(QModelIndex(), static_cast<int>(i), static_cast<int>(end) - 1);
        rows.insert(rows.begin() + static_cast<long>(i), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
        endInsertRows();
        i = end;
    }
    // Counted after the last signal, so a view reads the new number only once ShowRows has
    // returned.
    unacknowledged = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const auto& r) { return !r->entry.acknowledged; }));
}

// The rows whose calls are over, in runs from the bottom up.
void CCallModel::RemoveGone(const std::vector<AlarmEntry>& wanted)
{
    // Going from the bottom up keeps the numbers of the rows still to be checked. With rows 1, 2
    // and 4 gone, 4 is removed first, then 1 to 2 together.
    const std::vector<AlarmKey> keys = SortedKeys(wanted);
    int last = static_cast<int>(rows.size()) - 1;
    while (last >= 0) {
        if (Holds(keys, rows[static_cast<size_t>(last)]->entry.key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !Holds(keys, rows[static_cast<size_t>(first - 1)]->entry.key))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void CCallModel::Renew(size_t at, const AlarmEntry& e)
{
    // An unchanged row costs no naming, no layout and no repaint.
    if (SameLook(rows[at]->entry, e))
        return;
    Fill(*rows[at], e);
    const int row = static_cast<int>(at);
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CCallModel::Fill(Row& row, const AlarmEntry& e)
{
    row.entry = e;
    // The word is that of the peak, the colour below that of the present level: a call back to
    // normal keeps the word of its worst level, marked as cleared, on the colour of normal. Both
    // marks may follow the word.
    QString level = LevelWord(e.peak);
    if (e.level == AlarmLevel::Normal)
        level += QString::fromUtf8(Cleared);
    if (!e.current)
        level += QString::fromUtf8(Lost);
    // All seven places are filled for either kind, so that nothing of an earlier content stays;
    // standing calls leave the last one empty.
    row.texts = {level,
                 QString::number(e.key.serial),
                 name(e.key),
                 QString::fromStdString(e.text),
                 TimeText(e.firstMs),
                 kind == Kind::Standing ? (e.acknowledged ? QString::fromUtf8(Yes) : QString()) : TimeText(e.shelvedUntilMs),
                 kind == Kind::Standing ? QString() : QString::fromStdString(e.shelveReason)};
    // Not current: the level as last known, on its colour, in grey italics.
    row.font = font;
    row.font.setBold(!e.acknowledged);
    row.font.setItalic(!e.current);
    row.back = LevelColour(e.level);
    row.fore = QColor(QRgb(e.current ? PaletteText : PaletteStaleText));
    // The flags repeat those of row.font, so the text is prepared in the font it is drawn with.
    // Only columns with a header are laid out.
    for (size_t c = 0; c < headers.size(); ++c)
        row.laid[c] = Laid(row.texts[c], !e.acknowledged, !e.current);
}

// Calls that came in the same second share its text.
QString CCallModel::TimeText(int64_t ms)
{
    // Rounded down for times before 1970 too, where plain division would round towards zero: -1
    // gives -1000 / 1000 = -1, and 1999 gives 1. Each key so covers exactly 1000 ms.
    const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const auto found = times.constFind(second);
    if (found != times.constEnd())
        return *found;
    // Rows hold their own copies of the text, so emptying the table costs only making the texts
    // again.
    if (times.size() >= LaidLimit)
        times.clear();
    return *times.insert(second, QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QString::fromUtf8(TimeFormat)));
}

// Rows share the texts they have in common (levels, serials, messages, the
// second they came in), each laid out once in each of the four fonts.
QStaticText CCallModel::Laid(const QString& text, bool bold, bool italic)
{
    // Bold counts 1 and italic 2, so an unacknowledged call of a panel that does not answer uses
    // table 3.
    QHash<QString, QStaticText>& kept = laid[static_cast<size_t>(bold) + 2 * static_cast<size_t>(italic)];
    const auto found = kept.constFind(text);
    if (found != kept.constEnd())
        return *found;
    if (kept.size() >= LaidLimit)
        kept.clear();  // a burst's texts go together; the rows keep their own
    QFont variant = font;
    variant.setBold(bold);
    variant.setItalic(italic);
    QStaticText made(text);
    // Without this QStaticText would guess the format, and a message that looks like markup would
    // be shown as rich text.
    made.setTextFormat(Qt::PlainText);
    // Lays the text out now, so that measuring and the first drawing find it ready; the transform
    // is the identity, as the delegate draws unscaled.
    made.prepare(QTransform(), variant);
    return *kept.insert(text, made);
}

int CCallModel::rowCount(const QModelIndex& parent) const
{
    // A row has no children: the tree view asks this with a row as parent and must get 0.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int CCallModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headers.size());
}

QVariant CCallModel::data(const QModelIndex& index, int role) const
{
    // An index outside the table gets an empty value, since At and the arrays are read unchecked.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const Row& row = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.texts[static_cast<size_t>(index.column())];
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(Icon(row.entry.peak)) : QVariant();
    case Qt::FontRole:
        return row.font;
    case Qt::BackgroundRole:
        return QBrush(row.back);
    case Qt::ForegroundRole:
        return QBrush(row.fore);
    // Carried by the first column alone; the others answer with an empty value.
    case UnacknowledgedRole:
        return index.column() == 0 ? QVariant(!row.entry.acknowledged) : QVariant();
    default:
        return QVariant();
    }
}

QVariant CCallModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal titles exist; the range is checked because headers is indexed directly.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QVariant();
    return headers[static_cast<size_t>(section)];
}
