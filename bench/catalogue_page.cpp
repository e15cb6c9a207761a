// The live catalogue's table with 100,000 events: how long the model takes
// to fetch its blocks, what a scroll step costs (fetch and paint), what the
// rows cost in memory, and what a refresh and the map's query cost.
//
//   catalogue_page [--events N] [--runs N]
// Run under a display (bench/catalogue.sh --page starts Xvfb).
#include "BenchSupport.h"
#include "CatalogueFixture.h"
#include "base/catalogue/CatalogueReader.h"
#include "catalogue/CatalogueModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reads the VmRSS line of /proc/self/status, whose value is in kB, and divides by 1024: "VmRSS:
// 204800 kB" gives 200.0. Gives 0 when the file cannot be opened or has no such line.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Nearest rank, with no interpolation: the index is p·n rounded down and capped at n−1. With 200
// values and p = 0.99 it is 198, the second largest; with 50 values, 49.5 becomes 49, the largest.
// Gives 0 for an empty vector.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// One table row whose widths match the header printed at the end, so the columns line up.
void row(const char *what, double value, const char *unit, int runs)
{
    std::printf("| %-62s | %8.2f | %-5s | %4d |\n", what, value, unit, runs);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int events = 100000;
    int runs = 5;
    const QStringList args = app.arguments();
    // A flag is read only when a value follows it, so a trailing "--runs" is ignored. A value that
    // is not a number gives 0; zero runs leave every vector empty, and median then prints NaN.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--events"))
            events = args[i + 1].toInt();
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    // The temporary folder, and with it the file, lives until main returns. Every run reads this
    // same file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.sqlite"));
    if (!makeDatabase(path, events)) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    // makeDatabase leaves its "make" connection registered, and its own handle is already gone
    // here, so the name is released now.
    QSqlDatabase::removeDatabase(QStringLiteral("make"));

    // Each vector gets one value per run, and the table prints the median across runs.
    std::vector<double> firstBlock, fetchAll, blockMax, rss, stepMedian, stepP99, stepMax, jump, refresh, mapQuery, sortMag,
        count, countFiltered, sortDepth, sortDistance, distanceBlock, listWait, listBlock;
    for (int run = 0; run < runs; ++run) {
        QTableView view;
        view.resize(900, 600);
        // Rows get a fixed height of the font height plus 6, so the view does not size each row
        // from its contents.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
        // Showing the empty view and processing its events before the clock starts keeps the
        // window's first layout out of the first-block time.
        view.show();
        QApplication::processEvents();

        // Taken before the model exists, so the difference read after scrolling counts the model
        // with every row loaded.
        const double before = rssMb();
        auto *model = new CatalogueModel(&view);
        CatalogueFilter f;
        // The fixture spreads events over 30 days less 10 minutes, so this window should show all
        // of them; the row count is checked against `events` after the scroll.
        f.windowMs = 30LL * 24 * 3600 * 1000;
        model->setFilter(f);
        QElapsedTimer clock;
        clock.start();
        model->setDatabasePath(path);
        view.setModel(model);
        QApplication::processEvents();
        firstBlock.push_back(clock.nsecsElapsed() / 1e6);

        // Scroll down a page at a time, as a user holding Page Down: each
        // step fetches when it reaches the end, and paints.
        std::vector<double> steps;
        double worstBlock = 0;
        QScrollBar *bar = view.verticalScrollBar();
        QElapsedTimer all;
        all.start();
        // Each step moves one page and paints at once through repaint(), so the paint cost falls
        // inside the step. At the bottom, fetchMore is called directly when more rows remain. The
        // loop stops only when it is at the bottom and nothing is left to fetch.
        for (;;) {
            clock.restart();
            const int rowsBefore = model->rowCount();
            bar->setValue(bar->value() + bar->pageStep());
            if (bar->value() >= bar->maximum() && model->canFetchMore(QModelIndex()))
                model->fetchMore(QModelIndex());
            view.viewport()->repaint();
            const double ms = clock.nsecsElapsed() / 1e6;
            steps.push_back(ms);
            // A step counts as a fetching step whenever the row count changed, whoever triggered
            // the fetch.
            if (model->rowCount() != rowsBefore)
                worstBlock = std::max(worstBlock, ms);
            if (bar->value() >= bar->maximum() && !model->canFetchMore(QModelIndex()))
                break;
        }
        fetchAll.push_back(all.nsecsElapsed() / 1e6);
        blockMax.push_back(worstBlock);
        stepMedian.push_back(median(steps));
        stepP99.push_back(percentile(steps, 0.99));
        // steps is never empty, because the loop body runs at least once.
        stepMax.push_back(*std::max_element(steps.begin(), steps.end()));
        if (model->rowCount() != events)
            std::fprintf(stderr, "only %d of %d rows\n", model->rowCount(), events);
        rss.push_back(rssMb() - before);

        // Jumps to any place of the loaded rows (dragging the scroll bar).
        std::vector<double> jumps;
        // A fixed seed gives every run the same sequence of positions.
        QRandomGenerator random(7);
        for (int i = 0; i < 200; ++i) {
            clock.restart();
            // Bounding by maximum + 1 lets the jump land on the last page too.
            bar->setValue(random.bounded(bar->maximum() + 1));
            view.viewport()->repaint();
            jumps.push_back(clock.nsecsElapsed() / 1e6);
        }
        jump.push_back(median(jumps));

        clock.restart();
        model->refresh();
        refresh.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // strongestEvents is timed here and its count is checked later against min(3000, events).
        const int shown = model->strongestEvents(3000).size();
        mapQuery.push_back(clock.nsecsElapsed() / 1e6);
        // A click on the magnitude header: the database sorts, the first
        // block is shown.
        clock.restart();
        model->sort(CatalogueModel::MagColumn, Qt::DescendingOrder);
        view.viewport()->repaint();
        sortMag.push_back(clock.nsecsElapsed() / 1e6);
        // The depth, and the distance from a home: the database sorts an
        // expression over every shown row, at each block.
        clock.restart();
        model->sort(CatalogueModel::DepthColumn, Qt::DescendingOrder);
        view.viewport()->repaint();
        sortDepth.push_back(clock.nsecsElapsed() / 1e6);
        // The distance sort needs the home point, so the filter carrying it is set before sorting
        // by distance.
        CatalogueFilter withHome = f;
        withHome.home = GeoPoint{39.9, 116.4};
        model->setFilter(withHome);
        clock.restart();
        model->sort(CatalogueModel::DistanceColumn, Qt::AscendingOrder);
        view.viewport()->repaint();
        sortDistance.push_back(clock.nsecsElapsed() / 1e6);
        double worstDistanceBlock = 0;
        // Fetches at most 40 more blocks and stops early if none are left.
        for (int i = 0; i < 40 && model->canFetchMore(QModelIndex()); ++i) {
            clock.restart();
            model->fetchMore(QModelIndex());
            worstDistanceBlock = std::max(worstDistanceBlock, clock.nsecsElapsed() / 1e6);
        }
        distanceBlock.push_back(worstDistanceBlock);
        // The sheet's way: the reader lists the ids in that order on its
        // thread, the model reads every block by id.
        {
            CatalogueReader reader;
            reader.setDatabasePath(path);
            auto *sheetModel = new CatalogueModel(&view);
            // With deferred orders, sort emits orderWanted. The lambda passes the model's filter,
            // time, order and direction to the reader, and the reader's orderRead hands the ids
            // back through setOrder.
            sheetModel->setDeferredOrders(true);
            QObject::connect(sheetModel, &CatalogueModel::orderWanted, sheetModel, [sheetModel, &reader] {
                reader.askOrder(sheetModel->filter(), sheetModel->queryNowMs(), sheetModel->order(), sheetModel->ascending());
            });
            QObject::connect(&reader, &CatalogueReader::orderRead, sheetModel,
                             [sheetModel](quint64, const QList<qint64> &ids) { sheetModel->setOrder(ids); });
            sheetModel->setFilter(withHome);
            sheetModel->setDatabasePath(path);
            view.setModel(sheetModel);
            clock.restart();
            sheetModel->sort(CatalogueModel::DistanceColumn, Qt::AscendingOrder);
            QSignalSpy listed(&reader, &CatalogueReader::orderRead);
            // The result of wait is not checked, so a reader that never answers shows as about
            // 30000 ms.
            listed.wait(30000);
            listWait.push_back(clock.nsecsElapsed() / 1e6);
            double worst = 0;
            while (sheetModel->canFetchMore(QModelIndex())) {
                clock.restart();
                sheetModel->fetchMore(QModelIndex());
                worst = std::max(worst, clock.nsecsElapsed() / 1e6);
            }
            listBlock.push_back(worst);
            if (sheetModel->rowCount() != events)
                std::fprintf(stderr, "the list gave %d of %d rows\n", sheetModel->rowCount(), events);
            // The view is given back the first model before this one is deleted, so it never
            // points at a freed model.
            view.setModel(model);
            delete sheetModel;
        }
        // Restores the unfiltered 30-day filter and time order, so the plain count measures the
        // default shown set.
        model->setFilter(f);
        model->sort(CatalogueModel::TimeColumn, Qt::DescendingOrder);
        clock.restart();
        const int total = model->shownCount();
        count.push_back(clock.nsecsElapsed() / 1e6);
        CatalogueFilter china = f;
        // In the fixture about a quarter of the events are in China, and magnitudes run from 2.5
        // to 7.4, so this filter leaves only a small share.
        china.area = CatalogueFilter::China;
        china.minMag = 4.5;
        model->setFilter(china);
        clock.restart();
        model->shownCount();
        countFiltered.push_back(clock.nsecsElapsed() / 1e6);
        if (shown != std::min(3000, events) || total != events)
            std::fprintf(stderr, "map %d, count %d\n", shown, total);
        // The model is detached from the view before it is deleted; the view itself is destroyed
        // at the end of the iteration.
        view.setModel(nullptr);
        delete model;
    }

    std::printf("| %-62s | %8s | %-5s | %4s |\n", "what", "median", "unit", "runs");
    // Each dash run is its column's width plus the two spaces around it, for example 62 + 2 = 64.
    std::printf("|%s|%s|%s|%s|\n", QByteArray(64, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(7, '-').constData(), QByteArray(6, '-').constData());
    const QByteArray n = QByteArray::number(events);
    row(("first block shown, " + n + " events in the file").constData(), median(firstBlock), "ms", runs);
    row("scroll to the end a page at a time, all blocks fetched", median(fetchAll), "ms", runs);
    row("  one scroll step (fetch if due, paint), median", median(stepMedian), "ms", runs);
    row("  one scroll step, 99th percentile", median(stepP99), "ms", runs);
    row("  one scroll step, worst", median(stepMax), "ms", runs);
    row("  worst step that fetched a block", median(blockMax), "ms", runs);
    row("jump anywhere in the loaded rows and paint", median(jump), "ms", runs);
    row(("memory of the model with " + n + " rows loaded (RSS)").constData(), median(rss), "MB", runs);
    row(("refresh with " + n + " rows loaded (reads 2000 again)").constData(), median(refresh), "ms", runs);
    row("map's query, strongest 3000 shown events", median(mapQuery), "ms", runs);
    row("sort by magnitude (database), first block painted", median(sortMag), "ms", runs);
    row("sort by depth (database), first block painted", median(sortDepth), "ms", runs);
    row("sort by distance from a home, first block painted", median(sortDistance), "ms", runs);
    row("  in that order, worst of the next 40 blocks", median(distanceBlock), "ms", runs);
    row("distance order listed by the reader (its thread), until shown", median(listWait), "ms", runs);
    row("  in that order by the list, worst block down to the end", median(listBlock), "ms", runs);
    row("count of the shown events (30 d, all)", median(count), "ms", runs);
    row("count of the shown events (30 d, China, M4.5 and up)", median(countFiltered), "ms", runs);
    return 0;
}
