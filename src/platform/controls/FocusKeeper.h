#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Qt hands the keyboard to the next control in the tab order when the control
// that has it is disabled. A refresh or a playback disables the button that
// the user has just clicked, so the keyboard would land in whatever follows
// it (a text field, a date picker) and typing would change that. Here the
// keyboard goes to the window itself (which takes no keys) while the button
// is disabled, and back to the button when it is enabled again, unless the
// user has put it somewhere meanwhile.
class FocusKeeper : public QObject
{
public:
    // Watches every button in `window` (made before this call).
    explicit FocusKeeper(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_parked; // the disabled button that had the keyboard
};
