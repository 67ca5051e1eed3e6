#pragma once
// A window's shortcuts before the control that has the focus. Qt first asks that control
// whether it wants a key as its own (QEvent::ShortcutOverride), and a text box says yes to its
// editing keys: on X11 these include Ctrl+E (end of line), Ctrl+K, Ctrl+U and others besides
// ← → Home End, so a window's shortcut on such a key never fires while a text box, a date box
// or an editable list has the focus. Installed on a window, every enabled shortcut of the
// window (and of its floating dock panels) takes its keys first; every other key stays the
// control's.

class QWidget;

// Lasts as long as window does.
void PutShortcutsFirst(QWidget* window);
