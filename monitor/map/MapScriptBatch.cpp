#include "monitor/map/MapScriptBatch.h"

#include "link/MapScripts.h"

#include <utility>

namespace {

// Each script of the batch is guarded on its own.
constexpr QLatin1StringView kGuardOpen("try {\n");
constexpr QLatin1StringView kGuardClose("\n} catch (e) { console.error(e); }\n");

} // namespace

qsizetype MapScriptBatch::bytesAdded(const QString& script)
{
    return (kGuardOpen.size() + script.size() + kGuardClose.size()) * qsizetype(sizeof(QChar));
}

void MapScriptBatch::addScript(const QString& script)
{
    // A script may read or change any marker: no addRider before it may be dropped.
    m_lastAddRider.clear();
    // Run as it is, not through eval, which a page's content policy may forbid: the scripts
    // given here are the window's own and always parse.
    m_scripts.append(script);
    m_bytes += bytesAdded(script);
    ++m_live;
}

void MapScriptBatch::addCall(const QString& name, const QStringList& args)
{
    addCall(name, args, MapFunctionCallScript(name, args));
}

void MapScriptBatch::addCall(const QString& name, const QStringList& args, const QString& script)
{
    if (name == QLatin1String("addRider") && !args.isEmpty()) {
        const QString& phone = args.first();
        auto it = m_lastAddRider.find(phone);
        if (it != m_lastAddRider.end()) {
            QString& overtaken = m_scripts[it.value()];
            m_bytes -= bytesAdded(overtaken);
            overtaken.clear();
            --m_live;
            it.value() = m_scripts.size();
        } else {
            m_lastAddRider.insert(phone, m_scripts.size());
        }
    } else {
        // Any other call naming a member (removeRider, for one) keeps that member's addRider.
        for (const QString& arg : args)
            m_lastAddRider.remove(arg);
    }
    m_scripts.append(script);
    m_bytes += bytesAdded(script);
    ++m_live;
}

QString MapScriptBatch::take()
{
    QString out;
    out.reserve(m_bytes / qsizetype(sizeof(QChar)));
    for (const QString& script : std::as_const(m_scripts)) {
        if (script.isEmpty())
            continue;
        out += kGuardOpen;
        out += script;
        out += kGuardClose;
    }
    m_scripts.clear();
    m_lastAddRider.clear();
    m_live = 0;
    m_bytes = 0;
    return out;
}
