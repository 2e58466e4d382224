#include "ui/StatusStrip.h"

#include <QHBoxLayout>
#include <QLabel>

CStatusStrip::CStatusStrip(QWidget* parent)
    : QFrame(parent), layout(new QHBoxLayout(this)), port(new QLabel(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(16);
    layout->addWidget(port, 1);
}

void CStatusStrip::ShowPort(const QString& text)
{
    port->setText(text);
}

QString CStatusStrip::PortText() const
{
    return port->text();
}

void CStatusStrip::SetMessage(const QString& key, const QString& text)
{
    const auto found = messages.find(key);
    if (text.isEmpty()) {
        if (found != messages.end()) {
            delete found->second;
            messages.erase(found);
        }
        return;
    }
    if (found != messages.end()) {
        found->second->setText(text);
        return;
    }
    auto* label = new QLabel(text, this);
    layout->insertWidget(layout->count() - trailing, label);
    messages.emplace(key, label);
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
