#pragma once
// Calls into the map page. The map bridge implements it over the embedded browser; tests use
// a recorder. Every call into the page goes through these two.

#include "link/MapScripts.h"

#include <QString>
#include <QStringList>

class MapCalls {
public:
    virtual ~MapCalls() = default;
    // Queues script text for the page's main frame. Throws std::runtime_error before the
    // browser has been created (callers ignore that).
    virtual void RunMapScript(const QString& script) = 0;
    // Calls the page function with each argument as an escaped single-quoted string literal.
    virtual void CallMapFunction(const QString& name, const QStringList& args) = 0;
    // Calls a function the page may define; a page without it is left alone.
    virtual void CallOptionalMapFunction(const QString& name, const QStringList& args)
    {
        RunMapScript(OptionalMapFunctionCallScript(name, args));
    }
};
