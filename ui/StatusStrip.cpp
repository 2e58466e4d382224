/*
 * Lays out a row of labels and controls and decides which texts are drawn in full, in compact form
 * or cut. Setting or removing a message, or resizing the strip, leads to FitWhole, which fixes the
 * width of the labels that have a compact form; the Qt layout then sizes the rest. A label picks
 * its wording from its current width in Drawn, which painting and the tooltip share, so the two
 * agree.
 */
#include "ui/StatusStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {
// A message that gives way keeps at least this many average characters, or its whole text.
constexpr int LeastCharacters = 12;
}  // namespace

CStripLabel::CStripLabel(QWidget* parent) : QLabel(parent) {}

void CStripLabel::SetTexts(const QString& full, const QString& shorter)
{
    compact = shorter;
    setText(full);
    updateGeometry();
    ShowTip();
}

int CStripLabel::TextWidth(const QString& text) const
{
    const QMargins m = contentsMargins();
    return fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * margin();
}

int CStripLabel::FullWidth() const
{
    return TextWidth(text());
}

int CStripLabel::CompactWidth() const
{
    return TextWidth(HasCompact() ? compact : text());
}

QString CStripLabel::Drawn() const
{
    // The order matters: the full text wins when it fits, then the compact form whatever the
    // width, and only a label without one is elided.
    if (width() >= FullWidth())
        return text();
    if (HasCompact())
        return compact;
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

QSize CStripLabel::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    // QLabel's own hint asks for the whole text, so its width is replaced and only its height
    // kept. With 7-pixel average characters and no margins, a long text asks for 84 pixels, a
    // 50-pixel one for 50.
    if (HasCompact())
        least.setWidth(CompactWidth());
    else
        least.setWidth(std::min(FullWidth(), TextWidth(QString()) + LeastCharacters * fontMetrics().averageCharWidth()));
    return least;
}

void CStripLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin())),
                          static_cast<int>(alignment()), palette(), isEnabled(), Drawn(), foregroundRole());
}

void CStripLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    ShowTip();
}

void CStripLabel::ShowTip()
{
    // Depends on both text and width, so SetTexts and resizeEvent each call it.
    setToolTip(Drawn() == text() ? QString() : text());
}

CStatusStrip::CStatusStrip(QWidget* parent)
    : QFrame(parent), layout(new QHBoxLayout(this)), port(new CStripLabel(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(16);
    port->setObjectName(QStringLiteral("port"));
    // The only stretch in the row, so spare width goes to the port.
    layout->addWidget(port, 1);
}

void CStatusStrip::ShowPort(const QString& text)
{
    port->SetTexts(text, QString());
}

QString CStatusStrip::PortText() const
{
    return port->text();
}

void CStatusStrip::SetMessage(const QString& key, const QString& text, const QString& compact)
{
    const auto found = messages.find(key);
    if (text.isEmpty()) {
        if (found != messages.end()) {
            // Deleting the widget also takes it out of the layout, so FitWhole then counts one
            // item and one gap fewer.
            delete found->second;
            messages.erase(found);
            FitWhole();
        }
        return;
    }
    CStripLabel* label = found != messages.end() ? found->second : nullptr;
    if (label != nullptr && label->Shows(text, compact))
        return;  // as it stands: nothing to measure or draw again
    if (label == nullptr) {
        label = new CStripLabel(this);
        label->setObjectName(key);
        // With the port, one message and two controls the count is 4 and trailing 2, so the label
        // goes in at index 2, before the controls.
        layout->insertWidget(layout->count() - trailing, label);
        messages.emplace(key, label);
    }
    label->SetTexts(text, compact);
    FitWhole();
}

QString CStatusStrip::Message(const QString& key) const
{
    const auto found = messages.find(key);
    return found != messages.end() ? found->second->text() : QString();
}

void CStatusStrip::AddTrailing(QWidget* control)
{
    layout->addWidget(control);
    ++trailing;
}

void CStatusStrip::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    FitWhole();
}

// The room left once every other item has its least: a message never cut
// takes its full width when that fits there, else its compact one. The
// layout shares out the rest.
void CStatusStrip::FitWhole()
{
    const QMargins m = layout->contentsMargins();
    int room = contentsRect().width() - m.left() - m.right() - layout->spacing() * (layout->count() - 1);
    std::vector<CStripLabel*> whole;
    // Labels with a compact form are set aside until the others are subtracted, since controls to
    // their right also reduce the room.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        auto* label = qobject_cast<CStripLabel*>(w);
        if (label != nullptr && label->HasCompact())
            whole.push_back(label);
        else if (w != nullptr)
            room -= label != nullptr ? label->minimumSizeHint().width() : w->sizeHint().width();
    }
    // Served in layout order from what is left. With 270 pixels, a message 200 wide in full takes
    // 200; the next, 150 in full and 80 compact, finds 70 and takes 80. Room may go below zero,
    // and later ones are then compact.
    for (CStripLabel* label : whole) {
        const int width = label->FullWidth() <= room ? label->FullWidth() : label->CompactWidth();
        label->setFixedWidth(width);
        room -= width;
    }
}
