#pragma once

// The catalogue database (temp/catalogue.sqlite, WAL mode). One row in
// `events` per quake, as the page shows it; one row in `reports` per source
// report, merged into its event; `report_history` keeps the values a report
// had before each update.
//
// Times are UTC milliseconds since the epoch. `sources` lists the sources that
// reported the event, sorted and comma-separated ("CENC,EMSC,USGS").
// `place_zh` is the Chinese place name where a source gives one.
inline constexpr const char *kCatalogueSchema[] = {
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL,"
    " lat REAL NOT NULL, lon REAL NOT NULL, depth_km REAL,"
    " mag REAL NOT NULL, mag_type TEXT,"
    " place TEXT, place_zh TEXT, url TEXT,"
    " in_china INTEGER NOT NULL DEFAULT 0,"
    " sources TEXT NOT NULL,"
    " updated_ms INTEGER, first_seen_ms INTEGER NOT NULL,"
    " alarmed_rule INTEGER, alarmed_mag REAL)",
    "CREATE INDEX IF NOT EXISTS events_time ON events(time_ms DESC)",
    "CREATE INDEX IF NOT EXISTS events_mag ON events(mag)",
    "CREATE TABLE IF NOT EXISTS reports("
    " id INTEGER PRIMARY KEY,"
    " event_id INTEGER NOT NULL REFERENCES events(id),"
    " source TEXT NOT NULL, source_id TEXT NOT NULL,"
    " time_ms INTEGER NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL, depth_km REAL,"
    " mag REAL NOT NULL, mag_type TEXT, place TEXT, place_zh TEXT, url TEXT,"
    " status TEXT, tsunami INTEGER, updated_ms INTEGER, first_seen_ms INTEGER NOT NULL,"
    " UNIQUE(source, source_id))",
    "CREATE INDEX IF NOT EXISTS reports_event ON reports(event_id)",
    "CREATE INDEX IF NOT EXISTS reports_time ON reports(time_ms)",
    "CREATE TABLE IF NOT EXISTS report_history("
    " id INTEGER PRIMARY KEY,"
    " report_id INTEGER NOT NULL REFERENCES reports(id),"
    " changed_ms INTEGER NOT NULL,"
    " time_ms INTEGER, lat REAL, lon REAL, depth_km REAL, mag REAL, mag_type TEXT,"
    " place TEXT, updated_ms INTEGER)",
};
