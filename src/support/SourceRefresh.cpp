#include "support/SourceRefresh.h"

#include "base/net/AppDir.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/MessageBox.h"
#include "support/MainShell.h"

#include <QDir>
#include <QPushButton>

#include <exception>

namespace {

// Sets a flag for the length of a scope, also when an error leaves it.
class FlagScope
{
public:
    explicit FlagScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

// The refresh button is disabled while the refresh runs and enabled on every
// way out of it.
class DisabledScope
{
public:
    explicit DisabledScope(QPushButton *button)
        : m_button(button)
    {
        m_button->setEnabled(false);
    }
    ~DisabledScope() { m_button->setEnabled(true); }
    DisabledScope(const DisabledScope &) = delete;
    DisabledScope &operator=(const DisabledScope &) = delete;

private:
    QPushButton *m_button;
};

} // namespace

SourceRefresh::SourceRefresh(const QString &tag, QPushButton *button, MainShell *shell)
    : m_tag(tag)
    , m_button(button)
    , m_shell(shell)
{
}

void SourceRefresh::run(const std::function<QString()> &refresh)
{
    if (m_running)
        return;
    QString error;
    {
        const FlagScope running(m_running);
        const DisabledScope disabled(m_button);
        try {
            error = refresh();
        } catch (const AppError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty())
        reportError(error);
}

void SourceRefresh::reportError(const QString &text)
{
    if (m_boxOpen) {
        m_shell->AppendLog((text.startsWith(m_tag) ? text : m_tag + text) + m_shell->StatusClockText());
        return;
    }
    const FlagScope open(m_boxOpen);
    ShowMessage(text);
}

void SourceRefresh::makeWorkingFolder()
{
    QDir().mkpath(DataPath(QStringLiteral("temp")));
    QDir().mkpath(CachePath(QStringLiteral("temp")));
}
