#pragma once

#include "BaseEnvironment.h"

#include <QStringList>

// Everything PrepareBaseTestEnvironment does, and: pins the clock formats
// (short date yyyy-M-d, long time H:mm:ss), says the machine is online, and
// web views refuse every request that would leave 127.0.0.1 and the local
// files. The tests' windows get no live catalogue (only the program's entry
// point makes one). Call once, in initTestCase.
void PrepareTestEnvironment();

// Answers the program's message boxes while it lives and records their texts.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();

    QStringList texts;
};
