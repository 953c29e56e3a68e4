// The reference for the start-up benchmark: a bare Qt Widgets window of the
// main window's size, nothing else. Its start-up time and peak memory are
// measured in the same run as the tool's (bench/startup_time.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("ZK40 Bare Window");
    window.resize(663, 740);
    window.show();
    return QApplication::exec();
}
