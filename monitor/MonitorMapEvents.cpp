// The monitor's side of the map page: centring a freshly loaded page and acting on the
// page's app calls.
#include "monitor/MonitorView.h"

#include "common/GlobalModule.h"
#include "geo/GeoConv.h"
#include "store/Dmf.h"

#include <QLineEdit>

void MonitorView::mapWBLoadEnd()
{
    try {
        if (!mapWB())
            return;
        const double x = dmf.Minx;
        const double y = dmf.Miny;
        if (x > 0 && y > 0)
            centreMapOn(x, y);
    } catch (...) {
    }
}

bool MonitorView::mapWBProcessMessageReceived(const QString& name, const QString& data)
{
    const QChar bar = u'|';
    if (name == QLatin1String("centerChanged")) {
        try {
            edtLng->setText(NumberText(TokenAt(data, 0, bar), QStringLiteral("0")));
            edtLat->setText(NumberText(TokenAt(data, 1, bar), QStringLiteral("0")));
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("setPointNumber")) {
        try {
            const qint64 n = ToInt64(TokenAt(data, 0, bar));
            const QString lon = TokenAt(data, 1, bar);
            const QString lat = TokenAt(data, 2, bar);
            if (n < 1 || n > 5 || ToInt64(lon) <= 0 || ToInt64(lat) <= 0)
                return true;
            double x = 0, y = 0;
            WgsToKatec.Conv(ToFloat(lon, 6), ToFloat(lat, 6), x, y);
            // Written to the settings file at once: the operator is told it is saved.
            dmf.StoreSavedPosition(static_cast<int>(n), static_cast<qint32>(FloatToInt64(x)),
                                   static_cast<qint32>(FloatToInt64(y)));
            setPositionSelectColour(QColor(0xC0, 0xC0, 0xC0));
            ShowAlert(alert(), QStringLiteral("위치설정"), QStringLiteral("저장되었습니다."));
        } catch (...) {
        }
        return true;
    }
    if (name == QLatin1String("closeForm")) {
        try {
            const QString lon = TokenAt(data, 0, bar);
            const QString lat = TokenAt(data, 1, bar);
            if (ToInt64(lon) > 0 && ToInt64(lat) > 0) {
                double x = 0, y = 0;
                WgsToKatec.Conv(ToFloat(lon, 6), ToFloat(lat, 6), x, y);
                const auto xi = static_cast<qint32>(FloatToInt64(x));
                const auto yi = static_cast<qint32>(FloatToInt64(y));
                dmf.Minx = xi;
                dmf.Miny = yi;
                dmf.Maxx = xi;
                dmf.Maxy = yi;
                dmf.IniWrite();
            }
        } catch (...) {
        }
        return true;
    }
    // The page's click arrives as "click", which the window does not act on.
    return name == QLatin1String("mousemove") || name == QLatin1String("mouseclick")
        || name == QLatin1String("loadpolygon");
}
