// Linked into every fuzz program: the parsers log what they skip, which would drown libFuzzer's own
// output, so Qt's messages are dropped (a fatal one still aborts, which libFuzzer reports).
#include <QtGlobal>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtFatalMsg) std::abort();
    });
    return 0;
}
