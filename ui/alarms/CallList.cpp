#include "ui/alarms/CallList.h"

#include <QDateTime>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <algorithm>
#include <iterator>

#include "ui/alarms/AlarmLook.h"
#include "ui/views/Palette.h"

namespace {
const char* const StandingHeaders[] = {"уровень", "прибор", "элемент", "сообщение", "время", "квитировано"};
const char* const ShelvedHeaders[] = {"уровень", "прибор", "элемент", "сообщение", "время", "отложено до", "причина"};
constexpr const char* Yes = "да";
constexpr const char* Cleared = " (снято)";
constexpr const char* Lost = " (нет связи)";
constexpr const char* TimeFormat = "yyyy-MM-dd HH:mm:ss";  // the journal's form
constexpr int Margin = 4;
constexpr int IconSize = 16;
constexpr int UnacknowledgedRole = Qt::UserRole;
constexpr int CacheLimit = 20000;  // laid-out texts kept; a burst's are dropped together

// A row shows the same whenever these stand as they were.
bool SameLook(const AlarmEntry& a, const AlarmEntry& b)
{
    return a.key == b.key && a.level == b.level && a.peak == b.peak && a.text == b.text && a.firstMs == b.firstMs &&
           a.acknowledged == b.acknowledged && a.current == b.current && a.shelvedUntilMs == b.shelvedUntilMs &&
           a.shelveReason == b.shelveReason;
}

QString TimeText(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromUtf8(TimeFormat));
}

// Draws a cell from texts laid out once: a burst redraws the same rows many
// times, and laying their texts out again each time would cost the most.
class CCallDelegate : public QStyledItemDelegate {
public:
    CCallDelegate(const CCallList& list) : QStyledItemDelegate(const_cast<CCallList*>(&list)), list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(given);
        initStyleOption(&o, index);
        const bool selected = o.state & QStyle::State_Selected;
        painter->fillRect(o.rect, selected ? o.palette.highlight() : o.backgroundBrush);
        int x = o.rect.left() + Margin;
        if (o.features & QStyleOptionViewItem::HasDecoration) {
            if (list.BlinkShown() || !index.data(UnacknowledgedRole).toBool())
                o.icon.paint(painter, QRect(x, o.rect.top() + (o.rect.height() - IconSize) / 2, IconSize, IconSize));
            x += IconSize + Margin;
        }
        const QStaticText& text = Laid(o.text, o.font);
        painter->save();
        painter->setClipRect(o.rect);
        painter->setFont(o.font);
        painter->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawStaticText(x, o.rect.top() + (o.rect.height() - qRound(text.size().height())) / 2, text);
        painter->restore();
        if (o.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(o);
            focus.backgroundColor = o.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            list.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &list);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& given, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(given);
        initStyleOption(&o, index);
        const QFontMetrics metrics(o.font);
        const bool icon = o.features & QStyleOptionViewItem::HasDecoration;
        return QSize(Margin + (icon ? IconSize + Margin : 0) + metrics.horizontalAdvance(o.text) + Margin,
                     std::max(IconSize, metrics.height()) + 4);
    }

private:
    const QStaticText& Laid(const QString& text, const QFont& font) const
    {
        const QString key = QString::number(font.bold() + 2 * font.italic()) + QLatin1Char('|') + text;
        auto found = laid.find(key);
        if (found != laid.end())
            return *found;
        if (laid.size() > CacheLimit)
            laid.clear();
        QStaticText made(text);
        made.setTextFormat(Qt::PlainText);
        made.prepare(QTransform(), font);
        return *laid.insert(key, made);
    }

    const CCallList& list;
    mutable QHash<QString, QStaticText> laid;
};
}  // namespace

CCallList::CCallList(Kind kind, const ElementNamer& name, QWidget* parent) : QTreeWidget(parent), kind(kind), name(name)
{
    QStringList headers;
    if (kind == Kind::Standing)
        for (const char* h : StandingHeaders)
            headers << QString::fromUtf8(h);
    else
        for (const char* h : ShelvedHeaders)
            headers << QString::fromUtf8(h);
    setHeaderLabels(headers);
    setItemDelegate(new CCallDelegate(*this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);  // one line each: no row is measured for its height
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    for (int level = 0; level <= static_cast<int>(AlarmLevel::FireAlarm); ++level)
        icons.push_back(LevelIcon(static_cast<AlarmLevel>(level)));
    FitColumns();
    blinkTimer.setInterval(BlinkMs);
    connect(&blinkTimer, &QTimer::timeout, this, &CCallList::Blink);
}

void CCallList::ShowRows(const std::vector<AlarmEntry>& rows)
{
    renewing = true;  // rows taken out and put back tell of selections that are not the operator's
    std::vector<AlarmKey> wanted;
    wanted.reserve(rows.size());
    for (const AlarmEntry& e : rows)
        wanted.push_back(e.key);
    std::sort(wanted.begin(), wanted.end());
    bool removed = false, choiceMoved = false;
    auto take = [&](size_t i) {
        shown.erase(shown.begin() + static_cast<long>(i));
        QTreeWidgetItem* item = takeTopLevelItem(static_cast<int>(i));
        choiceMoved = choiceMoved || item->isSelected();
        return item;
    };
    size_t i = 0;
    for (const AlarmEntry& e : rows) {
        while (i < shown.size() && !std::binary_search(wanted.begin(), wanted.end(), shown[i].key)) {
            delete take(i);
            removed = true;
        }
        if (i < shown.size() && shown[i].key == e.key) {
            if (!SameLook(shown[i], e)) {
                shown[i] = e;
                Fill(*topLevelItem(static_cast<int>(i)), e);
            }
        } else {
            const auto below = std::find_if(shown.begin() + static_cast<long>(i), shown.end(),
                                            [&](const AlarmEntry& s) { return s.key == e.key; });
            QTreeWidgetItem* item = nullptr;
            bool chosen = false;
            if (below != shown.end()) {
                const size_t from = static_cast<size_t>(below - shown.begin());
                chosen = topLevelItem(static_cast<int>(from))->isSelected();
                item = take(from);
            } else {
                item = new QTreeWidgetItem;
            }
            shown.insert(shown.begin() + static_cast<long>(i), e);
            insertTopLevelItem(static_cast<int>(i), item);
            Fill(*item, e);
            if (chosen)
                item->setSelected(true);
        }
        ++i;
    }
    while (shown.size() > i) {
        delete take(shown.size() - 1);
        removed = true;
    }
    unacknowledged = static_cast<int>(
        std::count_if(shown.begin(), shown.end(), [](const AlarmEntry& e) { return !e.acknowledged; }));
    if (removed)
        FitColumns();
    SetBlinking(blinking);
    renewing = false;
    if (choiceMoved)
        Q_EMIT itemSelectionChanged();
}

std::vector<AlarmEntry> CCallList::Chosen() const
{
    std::vector<AlarmEntry> chosen;
    if (renewing)
        return chosen;
    for (size_t i = 0; i < shown.size(); ++i)
        if (topLevelItem(static_cast<int>(i))->isSelected())
            chosen.push_back(shown[i]);
    return chosen;
}

int CCallList::WidthWanted() const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < columnCount(); ++c)
        width += columnWidth(c);
    return width;
}

void CCallList::SetBlinking(bool on)
{
    blinking = on;
    const bool run = on && unacknowledged > 0;
    if (run && !blinkTimer.isActive())
        blinkTimer.start();
    if (!run) {
        blinkTimer.stop();
        if (!blinkShown) {
            blinkShown = true;
            viewport()->update();
        }
    }
}

void CCallList::Fill(QTreeWidgetItem& item, const AlarmEntry& e)
{
    QString level = LevelWord(e.peak);
    if (e.level == AlarmLevel::Normal)
        level += QString::fromUtf8(Cleared);
    if (!e.current)
        level += QString::fromUtf8(Lost);
    item.setText(0, level);
    item.setIcon(0, icons[static_cast<size_t>(e.peak)]);
    item.setData(0, UnacknowledgedRole, !e.acknowledged);
    item.setText(1, QString::number(e.key.serial));
    item.setText(2, name(e.key));
    item.setText(3, QString::fromStdString(e.text));
    item.setText(4, TimeText(e.firstMs));
    if (kind == Kind::Standing) {
        item.setText(5, e.acknowledged ? QString::fromUtf8(Yes) : QString());
    } else {
        item.setText(5, TimeText(e.shelvedUntilMs));
        item.setText(6, QString::fromStdString(e.shelveReason));
    }
    // Not current: the level as last known, on its colour, in grey italics.
    QFont font = this->font();
    font.setBold(!e.acknowledged);
    font.setItalic(!e.current);
    const QBrush back(LevelColour(e.level));
    const QBrush text{QColor(QRgb(e.current ? PaletteText : PaletteStaleText))};
    for (int c = 0; c < columnCount(); ++c) {
        item.setBackground(c, back);
        item.setForeground(c, text);
        item.setFont(c, font);
    }
    Widen(item);
}

// Columns only grow while rows come; they are fitted anew when rows go.
void CCallList::Widen(const QTreeWidgetItem& item)
{
    for (int c = 0; c < columnCount(); ++c) {
        const int width = sizeHintForIndex(indexFromItem(&item, c)).width();
        if (width > widths[static_cast<size_t>(c)]) {
            widths[static_cast<size_t>(c)] = width;
            setColumnWidth(c, width);
        }
    }
}

void CCallList::FitColumns()
{
    widths.assign(static_cast<size_t>(columnCount()), 0);
    for (int c = 0; c < columnCount(); ++c)
        widths[static_cast<size_t>(c)] = header()->sectionSizeHint(c);
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, widths[static_cast<size_t>(c)]);
    for (int r = 0; r < topLevelItemCount(); ++r)
        Widen(*topLevelItem(r));
}

void CCallList::Blink()
{
    blinkShown = !blinkShown;
    viewport()->update(QRect(0, 0, columnWidth(0), viewport()->height()));
}
