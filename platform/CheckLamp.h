#pragma once
// A check control drawn as a round lamp with a caption beside it: silver when off, red
// when on. A click or the Space key switches it.

#include <QWidget>

class CheckLamp : public QWidget {
    Q_OBJECT
public:
    explicit CheckLamp(const QString& caption, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool on);
    QString caption() const { return m_caption; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_caption;
    bool m_checked = false;
};
