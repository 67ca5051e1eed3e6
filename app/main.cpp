// Program entry of the monitor.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("업소 자율배차 직원 관제 모니터"));
    w.resize(1008, 729);
    w.show();
    return app.exec();
}
