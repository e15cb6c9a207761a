#pragma once

#include <QString>

// One feed's health as the source status strip shows it.
struct SourceState {
    enum Health { Ok, Late, Failed };   // 正常 / 延迟 / 失败

    QString key;            // "usgsfeed", "emscfeed", "emscpush", "cencfeed"
    QString name;           // shown to the user
    qint64 lastGoodMs = 0;  // UTC ms of the last good answer, 0 when none yet
    Health health = Ok;
};
