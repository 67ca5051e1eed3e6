#pragma once
// The streets around the store the simulated members ride on: a grid of straight streets
// with blocks of 150 to 250 m, the store on the corner of two of them, and two diagonal
// avenues through the store. Routes between corners follow the streets (shortest way).

#include <QList>
#include <QPointF>

class StreetGrid {
public:
    // blocks: streets on each side of the store in each direction; seed varies the block sizes.
    StreetGrid(QPointF store, int blocks, quint32 seed);

    int storeCorner() const { return m_store; }
    int cornerCount() const { return int(m_corners.size()); }
    QPointF corner(int index) const { return m_corners.at(index); }
    // The corners whose way along the grid from the store (|dx| + |dy|) lies in [low, high] metres.
    QList<int> cornersBetween(double low, double high) const;
    // The corners passed from one corner to another along the shortest way, both ends included.
    QList<QPointF> route(int from, int to) const;
    // How far a point lies from the nearest street, in metres.
    double distanceToStreet(QPointF point) const;

private:
    struct Street {
        QPointF a, b;
    };
    struct Edge {
        int to;
        double length;
    };

    int cornerAt(QPointF point);
    void build();

    QList<Street> m_streets;
    QList<QPointF> m_corners;
    QList<QList<Edge>> m_edges;
    int m_store = 0;
};
