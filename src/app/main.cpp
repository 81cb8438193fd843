/*
 * Prints one line to standard output and exits with status 0.
 */
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "TessalVorn: telemetry is built; the tray application arrives with the shell.\n";
    return 0;
}
