#pragma once

#include "base/catalogue/CatalogueTypes.h"

#include <QList>
#include <QString>

// The state of the source `key` among `states`; a blank state when it is not there.
inline SourceState StateOf(const QList<SourceState> &states, const QString &key)
{
    for (const SourceState &s : states) {
        if (s.key == key)
            return s;
    }
    return {};
}
