#include "common/ShortcutsFirst.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace {

// The window a control works in: a floating dock panel belongs to the window it docks in.
QWidget* WorkingWindow(QWidget* w)
{
    QWidget* top = w ? w->window() : nullptr;
    while (qobject_cast<QDockWidget*>(top) && top->parentWidget())
        top = top->parentWidget()->window();
    return top;
}

class ShortcutsFirstFilter : public QObject {
public:
    explicit ShortcutsFirstFilter(QWidget* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto* focus = static_cast<QWidget*>(watched);
        if (WorkingWindow(focus) != m_window || !isShortcut(static_cast<QKeyEvent*>(event), focus))
            return false;
        // Not overridden: the shortcut map gets the key. Ignored as it goes up the parents too.
        event->ignore();
        return true;
    }

private:
    bool isShortcut(const QKeyEvent* key, const QWidget* focus) const
    {
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (const QShortcut* s : m_window->findChildren<QShortcut*>()) {
            const QWidget* owner = qobject_cast<const QWidget*>(s->parent());
            if (!s->isEnabled() || !owner || WorkingWindow(const_cast<QWidget*>(owner)) != m_window)
                continue;  // off, or a window of its own among the children (a report)
            if (s->context() == Qt::WidgetShortcut && owner != focus)
                continue;
            if (s->context() == Qt::WidgetWithChildrenShortcut && owner != focus && !owner->isAncestorOf(focus))
                continue;
            for (const QKeySequence& keys : s->keys())
                if (keys.matches(pressed) == QKeySequence::ExactMatch)
                    return true;
        }
        return false;
    }

    QPointer<QWidget> m_window;
};

}  // namespace

void PutShortcutsFirst(QWidget* window)
{
    // The focus widget gets the question, not the window: only the application sees them all.
    qApp->installEventFilter(new ShortcutsFirstFilter(window));
}
