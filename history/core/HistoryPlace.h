#pragma once
// Where the history lives: the SQLite file of one PC (the default), or an office's
// PostgreSQL database, given as a libpq connection string or URI, whose rows belong to one
// store's account. Made from a path it is the file, so a path still names a history.

#include <QString>

struct HistoryPlace {
    QString file;      // the SQLite file, when database is empty
    QString database;  // a libpq connection string or URI; empty: the file
    QString store;     // the store's account (the cleaned login ID) the rows belong to

    HistoryPlace() = default;
    HistoryPlace(const QString& path) : file(path) {}  // NOLINT: a path is a place
    static HistoryPlace onServer(const QString& database, const QString& store)
    {
        HistoryPlace place;
        place.database = database;
        place.store = store;
        return place;
    }

    bool isEmpty() const { return file.isEmpty() && database.isEmpty(); }
    bool isServer() const { return !database.isEmpty(); }
    // The place in a sentence: the file's native path, or the database without any password.
    QString shown() const;
    bool operator==(const HistoryPlace&) const = default;
};
