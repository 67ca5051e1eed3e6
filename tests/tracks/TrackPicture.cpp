// Draws one track of the corpus as the position filter sees it: the reported points in grey,
// the path it lets through in blue, the points it set aside as glitches in red, the points
// where a confirmed jump made the path start afresh in orange and those it rode across a jump
// out of a frozen fix in green, each with its time; centred on the first of those, 600 m
// across, when there is one. `track_picture <korea/name.csv>
// <out.png>`; prints how many points were set aside.

#include "staff/PositionFilter.h"
#include "staff/TrackRules.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace {

// The track's points in metres east and north of its first one (the tangent plane the corpus
// was moved through), with their times.
std::vector<PathPoint> Read(const QString& path)
{
    std::vector<PathPoint> points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return points;
    QTextStream in(&file);
    // The first line is dropped as a header, whatever it holds.
    in.readLine();
    double lat0 = 0, lon0 = 0;
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split(u',');
        // Blank or short lines are passed over, so a trailing newline adds no point.
        if (cells.size() < 3)
            continue;
        const qint64 t = cells.at(0).toLongLong();
        const double lat = cells.at(1).toDouble();
        const double lon = cells.at(2).toDouble();
        // The first usable row becomes the origin for all later ones.
        if (points.empty()) {
            lat0 = lat;
            lon0 = lon;
        }
        constexpr double earth = 6'371'000;
        // Degrees of longitude shrink with latitude, hence the cosine, taken at the origin so that
        // the whole track has one scale. At latitude 37.5, 0.001 degrees east comes to about 88 m,
        // while 0.001 degrees north is about 111 m.
        const double x = (lon - lon0) * M_PI / 180 * earth * std::cos(lat0 * M_PI / 180);
        const double y = (lat - lat0) * M_PI / 180 * earth;
        // The origin lands on (1000000, 1000000), so points west or south of it keep positive
        // coordinates up to 1000 km away.
        points.push_back({t, t, 1'000'000 + std::llround(x), 1'000'000 + std::llround(y)});
    }
    return points;
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing text needs the font system, which Qt sets up with the application object, so this
    // must exist before any QFont or QPainter.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: track_picture <track.csv> <out.png>\n");
        return 2;
    }
    const std::vector<PathPoint> points = Read(QString::fromLocal8Bit(argv[1]));
    // An unreadable file and one without usable rows both arrive here as an empty list. Stopping
    // also keeps the later calls to points.front() valid.
    if (points.empty()) {
        std::fprintf(stderr, "track_picture: no points in %s\n", argv[1]);
        return 1;
    }
    const TrackRules rules;
    // The filter is handed the address of a field of rules, so rules must be declared before it
    // and outlive it.
    PositionFilter filter(&rules.maxPlausibleKmh);
    PositionFilter::Out out;
    std::vector<PathPoint> path;
    std::vector<PathPoint> afresh;
    std::vector<PathPoint> across;
    std::set<qint64> taken;
    for (const PathPoint& p : points) {
        // One push may hand out no point, one or several; only the first n entries of out belong
        // to this call.
        const int n = filter.push(p, out);
        for (int i = 0; i < n; ++i) {
            path.push_back(out[size_t(i)].point);
            taken.insert(out[size_t(i)].point.now);
            // The point is already in path here, so a size of 1 means it is the very first, which
            // has no earlier path to break from.
            if (out[size_t(i)].join == PositionFilter::Join::Afresh && path.size() > 1)
                afresh.push_back(out[size_t(i)].point);
            if (out[size_t(i)].join == PositionFilter::Join::Across)
                across.push_back(out[size_t(i)].point);
        }
    }
    std::vector<PathPoint> aside;
    // Set aside is found by elimination: a point counts when its time was not handed out by any
    // push, up to the last one.
    for (const PathPoint& p : points)
        if (!taken.count(p.now))
            aside.push_back(p);

    qint64 minX = points.front().x, maxX = minX, minY = points.front().y, maxY = minY;
    for (const PathPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Points set aside win over those ridden across, and these over fresh starts. With none of
    // them the bounds of the whole track stay.
    const PathPoint* focus = !aside.empty()  ? &aside.front()
        : !across.empty()                       ? &across.front()
        : !afresh.empty()                       ? &afresh.front()
                                                : nullptr;
    if (focus) {
        constexpr qint64 half = 300;
        minX = focus->x - half;
        maxX = focus->x + half;
        minY = focus->y - half;
        maxY = focus->y + half;
    }
    constexpr int size = 900, margin = 40;
    // The longer side sets the scale for both axes, so shapes are not stretched. The floor of 1
    // avoids dividing by zero when all points coincide. A 600 m view gives 820 / 600, about 1.37
    // pixels per metre.
    const double span = double(std::max<qint64>({maxX - minX, maxY - minY, 1}));
    const double scale = (size - 2 * margin) / span;
    const auto at = [&](const PathPoint& p) {
        // Image rows grow downwards, so y is subtracted to put north at the top.
        return QPointF(margin + double(p.x - minX) * scale, size - margin - double(p.y - minY) * scale);
    };
    QImage image(size + 260, size + 70, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Needs at least one point, since it starts from along.front().
    const auto line = [&](const std::vector<PathPoint>& along, const QPen& pen) {
        QPainterPath drawn;
        drawn.moveTo(at(along.front()));
        for (const PathPoint& p : along)
            drawn.lineTo(at(p));
        painter.setPen(pen);
        painter.drawPath(drawn);
    };
    line(points, QPen(QColor(170, 170, 170), 1));
    line(path, QPen(QColor(30, 90, 200), 2.5));
    painter.setPen(QPen(QColor(210, 30, 30), 2));
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    // Markers and times outside a focused view must not spill into the legend's space. The clip is
    // lifted again before the legend, which lies below this square.
    painter.setClipRect(QRect(0, 0, size, size));
    for (const PathPoint& p : aside) {
        painter.drawEllipse(at(p), 6, 6);
        painter.drawText(at(p) + QPointF(9, -6), QStringLiteral("+%1 s").arg((p.now - points.front().now) / 1000));
    }
    painter.setPen(QPen(QColor(230, 130, 0), 2));
    for (const PathPoint& p : afresh) {
        painter.drawRect(QRectF(at(p) - QPointF(6, 6), QSizeF(12, 12)));
        painter.drawText(at(p) + QPointF(9, 14), QStringLiteral("+%1 s").arg((p.now - points.front().now) / 1000));
    }
    painter.setPen(QPen(QColor(20, 150, 60), 2));
    for (const PathPoint& p : across) {
        painter.drawRect(QRectF(at(p) - QPointF(6, 6), QSizeF(12, 12)));
        painter.drawText(at(p) + QPointF(9, 14), QStringLiteral("+%1 s").arg((p.now - points.front().now) / 1000));
    }
    painter.setClipping(false);
    // A scale bar and the legend.
    const double bar = std::pow(10.0, std::floor(std::log10(span / 4)));
    painter.setPen(QPen(Qt::black, 2));
    // The bar is the largest power of ten not above a quarter of the view: for 600 m, a quarter is
    // 150, so it stands for 100 m.
    painter.drawLine(QPointF(margin, size - 12), QPointF(margin + bar * scale, size - 12));
    painter.drawText(QPointF(margin, size - 18), QStringLiteral("%1 m").arg(bar));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QPointF(margin, size + 25),
                     QStringLiteral("grey: reported (%1 points)   blue: the filtered path   red: set aside as glitches (%2)")
                         .arg(points.size())
                         .arg(aside.size()));
    painter.drawText(QPointF(margin, size + 50),
                     QStringLiteral("orange: a confirmed jump, the path starts afresh (%1)   green: ridden across a jump out of "
                                    "a frozen fix, no speed (%2)")
                         .arg(afresh.size())
                         .arg(across.size()));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "track_picture: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu points, %zu set aside, %zu afresh, %zu across\n", points.size(), aside.size(), afresh.size(),
                across.size());
    return 0;
}
