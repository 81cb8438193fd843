#include "ui/Resources.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QStringList>
#include <QtGlobal>

#include <array>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initTessalUiQrc() {
    Q_INIT_RESOURCE(tessalui);
}

namespace tessal::ui {
namespace {

bool g_resourcesReady = false;
bool g_fontsTried = false;
bool g_fontsReady = false;
QString g_family = QStringLiteral("Open Sans");

// A font stored as it is in the binary is read where it lies: the font database keeps what it is
// given for the life of the process, and a copy would cost as much memory as the font file.
int addFont(const QString& file) {
    const QResource resource(file);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() != nullptr)
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size())));
    return QFontDatabase::addApplicationFont(file);
}

void loadFonts() {
    static constexpr std::array<const char*, 3> kFiles = {
        ":/tessal/fonts/OpenSans-Regular.ttf",
        ":/tessal/fonts/OpenSans-Semibold.ttf",
        ":/tessal/fonts/OpenSans-Bold.ttf",
    };
    bool any = false;
    for (const char* file : kFiles) {
        const int id = addFont(QString::fromLatin1(file));
        if (id < 0) {
            qWarning("tessal ui: cannot register bundled font %s", file);
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!any && !families.isEmpty()) g_family = families.first();
        any = true;
    }
    g_fontsReady = any;
}

} // namespace

void initResources() {
    if (!g_resourcesReady) {
        initTessalUiQrc();
        g_resourcesReady = true;
    }
    // The font database needs a GUI application; without one the fonts are added on a later call.
    if (!g_fontsTried && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Set before loading, so a failed attempt is not repeated, with its warnings, on every
        // later call.
        g_fontsTried = true;
        loadFonts();
    }
}

QString uiFontFamily() {
    initResources();
    return g_family;
}

bool bundledFontLoaded() {
    initResources();
    return g_fontsReady;
}

} // namespace tessal::ui
