#pragma once
// A map page stand-in that records every call the link makes, and can refuse them the way
// the bridge does before the browser exists.

#include "link/MapCalls.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

struct MapCall {
    QString name;       // the page function, or "<script>" for RunMapScript
    QStringList args;   // the script text for RunMapScript
};

class MapRecorder : public MapCalls {
public:
    void RunMapScript(const QString& script) override
    {
        if (failing.contains(QStringLiteral("<script>")))
            throw std::runtime_error("no browser");
        calls.append({QStringLiteral("<script>"), {script}});
    }
    void CallMapFunction(const QString& name, const QStringList& args) override
    {
        if (failing.contains(name))
            throw std::runtime_error("no browser");
        calls.append({name, args});
    }
    QList<MapCall> named(const QString& name) const
    {
        QList<MapCall> out;
        for (const MapCall& c : calls)
            if (c.name == name)
                out.append(c);
        return out;
    }

    QList<MapCall> calls;
    QStringList failing;  // names whose calls throw
};
