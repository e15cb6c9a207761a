#pragma once

#include <QString>

#include <functional>

class MainShell;
class QPushButton;

// What every refresh of a monitored source (a station map, the quick report)
// has in common, so that the four sources follow one set of rules:
//
// - One refresh of a source at a time. A timer tick or a click from code that
//   arrives while the source's refresh waits (in its download, in the alarm's
//   pause) is skipped; the refresh button is disabled meanwhile.
// - A refresh that ends in an error box ends first and shows the box
//   afterwards, so that the source's later ticks are served while the box is
//   open.
// - At most one error box per source is on screen. An error of a source whose
//   box is still open goes to the monitor log only: a source that fails at
//   every tick overnight leaves one box, not hundreds.
class SourceRefresh
{
public:
    // `tag` begins the source's log lines ("[1]"); `button` is its refresh
    // button.
    SourceRefresh(const QString &tag, QPushButton *button, MainShell *shell);

    // Runs `refresh` unless a refresh of this source is under way. `refresh`
    // returns the text of an error box to show, or an empty text. An AppError
    // (or any other exception) that it throws is such an error as well; its
    // text is the box's text.
    void run(const std::function<QString()> &refresh);

    bool isRunning() const { return m_running; }

    // Creates the working folders "temp" for data and caches if they are not
    // there (the user may have removed them while the program runs).
    static void makeWorkingFolder();

private:
    void reportError(const QString &text);

    QString m_tag;
    QPushButton *m_button;
    MainShell *m_shell;
    bool m_running = false;
    bool m_boxOpen = false;
};
