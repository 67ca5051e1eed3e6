/*
 * Builds a street map as a graph and answers shortest-way questions on it. The constructor lays
 * out the streets from the seed, then build cuts each one at its crossings and links neighbouring
 * corners with edges in both directions. cornerAt gives every corner its index, shared by
 * m_corners and m_edges. After construction nothing changes, and the const queries work on corner
 * indices or on the raw streets.
 */
#include "StreetGrid.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace {

double Cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// Offsets of the streets on one axis, the store's street at 0, blocks of 150 to 250 m.
QList<double> StreetOffsets(QRandomGenerator& random, int blocks)
{
    // Yields 2 * blocks + 1 offsets in ascending order, so first() and last() are the edges of the
    // grid. bounded(101) gives 0 to 100, hence 150 to 250 a block.
    QList<double> offsets{0};
    double ahead = 0, behind = 0;
    for (int k = 0; k < blocks; ++k) {
        ahead += 150 + random.bounded(101);
        behind -= 150 + random.bounded(101);
        offsets.append(ahead);
        offsets.prepend(behind);
    }
    return offsets;
}

} // namespace

StreetGrid::StreetGrid(QPointF store, int blocks, quint32 seed)
{
    QRandomGenerator random(seed);
    const QList<double> xs = StreetOffsets(random, qMax(1, blocks));
    const QList<double> ys = StreetOffsets(random, qMax(1, blocks));
    const double minX = xs.first(), maxX = xs.last(), minY = ys.first(), maxY = ys.last();
    for (double x : xs)
        m_streets.append({store + QPointF(x, minY), store + QPointF(x, maxY)});
    for (double y : ys)
        m_streets.append({store + QPointF(minX, y), store + QPointF(maxX, y)});
    // Two avenues cross at the store, each running out to the edge of the grid.
    const double ne = std::min(maxX, maxY), sw = std::min(-minX, -minY);
    // The nearer edge limits a diagonal: with maxX 400 and maxY 500 the north-east arm ends at
    // (400, 400), on the outermost street.
    m_streets.append({store + QPointF(-sw, -sw), store + QPointF(ne, ne)});
    const double se = std::min(maxX, -minY), nw = std::min(-minX, maxY);
    m_streets.append({store + QPointF(-nw, nw), store + QPointF(se, -se)});
    build();
    // Streets and avenues cross at the store, so after build this finds a corner that already has
    // edges.
    m_store = cornerAt(store);
}

int StreetGrid::cornerAt(QPointF point)
{
    // The same crossing is computed once from each street and may differ by rounding; points
    // within 1 cm on both axes count as one corner.
    for (int i = 0; i < m_corners.size(); ++i) {
        const QPointF d = m_corners.at(i) - point;
        if (std::abs(d.x()) < 0.01 && std::abs(d.y()) < 0.01)
            return i;
    }
    m_corners.append(point);
    m_edges.append(QList<Edge>());
    return int(m_corners.size()) - 1;
}

void StreetGrid::build()
{
    // Every crossing of two streets is a corner; a street joins its corners one after another.
    for (const Street& street : std::as_const(m_streets)) {
        const QPointF along = street.b - street.a;
        QList<double> stops{0, 1};
        for (const Street& other : std::as_const(m_streets)) {
            const QPointF otherAlong = other.b - other.a;
            // Solves street.a + s * along = other.a + u * otherAlong. For a street from (0, 0)
            // along (10, 0) and another from (4, -5) along (0, 10), the denominator is 100, s is
            // 0.4 and u is 0.5: they cross.
            const double denominator = Cross(along, otherAlong);
            // Parallel streets have no single crossing; this also skips the street itself.
            if (std::abs(denominator) < 1e-9)
                continue;
            const QPointF between = other.a - street.a;
            const double s = Cross(between, otherAlong) / denominator;
            const double u = Cross(between, along) / denominator;
            if (s > -1e-9 && s < 1 + 1e-9 && u > -1e-9 && u < 1 + 1e-9)
                stops.append(std::clamp(s, 0.0, 1.0));
        }
        std::sort(stops.begin(), stops.end());
        int previous = -1;
        for (double s : std::as_const(stops)) {
            const int corner = cornerAt(street.a + s * along);
            // Several streets can cross at one point, and a crossing can fall on a street's end,
            // so equal corners follow each other here and must not become an edge of no length.
            if (previous >= 0 && corner != previous) {
                const QPointF d = m_corners.at(corner) - m_corners.at(previous);
                const double length = std::hypot(d.x(), d.y());
                m_edges[previous].append({corner, length});
                m_edges[corner].append({previous, length});
            }
            previous = corner;
        }
    }
}

QList<int> StreetGrid::cornersBetween(double low, double high) const
{
    QList<int> found;
    const QPointF store = m_corners.at(m_store);
    for (int i = 0; i < m_corners.size(); ++i) {
        const QPointF d = m_corners.at(i) - store;
        const double way = std::abs(d.x()) + std::abs(d.y());
        if (way >= low && way <= high)
            found.append(i);
    }
    return found;
}

QList<QPointF> StreetGrid::route(int from, int to) const
{
    const int count = int(m_corners.size());
    QList<double> distance(count, std::numeric_limits<double>::infinity());
    QList<int> cameFrom(count, -1);
    using Entry = std::pair<double, int>;
    // Dijkstra's search, with the smallest distance on top. Since lengths are positive, a corner's
    // distance is final once it is taken off, which is why the loop may stop at the target.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    distance[from] = 0;
    open.push({0, from});
    while (!open.empty()) {
        const auto [reached, corner] = open.top();
        open.pop();
        if (corner == to)
            break;
        // A corner is pushed again whenever a shorter way to it turns up; the older, longer entry
        // is dropped here.
        if (reached > distance.at(corner))
            continue;
        for (const Edge& edge : m_edges.at(corner)) {
            const double further = reached + edge.length;
            if (further < distance.at(edge.to)) {
                distance[edge.to] = further;
                cameFrom[edge.to] = corner;
                open.push({further, edge.to});
            }
        }
    }
    QList<QPointF> way;
    for (int corner = to; corner >= 0; corner = corner == from ? -1 : cameFrom.at(corner))
        way.prepend(m_corners.at(corner));
    return way;
}

double StreetGrid::distanceToStreet(QPointF point) const
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const Street& street : m_streets) {
        const QPointF along = street.b - street.a;
        const double lengthSquared = QPointF::dotProduct(along, along);
        // Clamping keeps the foot of the perpendicular on the street. For a street from (0, 0) to
        // (100, 0) and the point (130, 40), s goes from 1.3 to 1 and the distance is 50.
        const double s = std::clamp(QPointF::dotProduct(point - street.a, along) / lengthSquared, 0.0, 1.0);
        const QPointF d = point - (street.a + s * along);
        nearest = std::min(nearest, std::hypot(d.x(), d.y()));
    }
    return nearest;
}
