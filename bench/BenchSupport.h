#pragma once

// Small pieces every benchmark program uses the same way.
#include "BaseEnvironment.h"
#include "platform/controls/BrowserView.h"

#include <QDir>
#include <QDirIterator>

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

// The median of `v`; NaN when it is empty.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return qQNaN();
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What `script` gives in the page of `view`; ends the benchmark when the page
// does not answer within 30 s.
inline QVariant evaluate(BrowserView *view, const QString &script)
{
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    qobject_cast<QWebEngineView *>(view->engineView())->page()->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    if (!QTest::qWaitFor([done] { return *done; }, 30000))
        qFatal("the page did not answer");
    return *result;
}

// Copies the build's Plugins folder (`binDir`/Plugins: the pages, their map
// library and the base map) into the program folder `dir`.
inline void copyPlugins(const QString &binDir, const TestProgramDir &dir)
{
    const QString plugins = QDir(binDir).filePath(QStringLiteral("Plugins"));
    QDirIterator it(plugins, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        if (!WriteTestFile(dir.filePath(QStringLiteral("Plugins/") + QDir(plugins).relativeFilePath(from)),
                           ReadTestFile(from)))
            qFatal("cannot copy %s", qPrintable(from));
    }
}
