#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Starting with the session: an entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart/quorvane.desktop, by the XDG autostart rules)
// that starts this program with kAutostartArgument.
inline constexpr const char kAutostartArgument[] = "--autostart";

QString AutostartEntryPath();

// The entry is there.
bool IsAutostartEnabled();

// Writes the entry for the running program, or removes it. Empty when done,
// else a message for the user.
QString SetAutostartEnabled(bool enabled);

// The entry's text for the running program (exposed for tests).
QByteArray AutostartEntryText();

// The program was started by the entry.
bool StartedByAutostart(const QStringList &arguments);
