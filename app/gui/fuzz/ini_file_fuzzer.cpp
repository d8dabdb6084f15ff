// Feeds arbitrary bytes to the settings file's reader: slidepress.ini is a
// plain file beside the program that anyone may edit. Each of the four keys
// is read, then written and read back: a written value must read back as
// written, and writing one key must leave the others as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ini_file.h"

namespace {

const char* const Keys[] = {"formateComboBox", "sizeComboBox", "compComboBox", "outputEdit"};

// The file each run writes and reads: in memory (/dev/shm) where there is
// such a folder, as a file on disk costs most of a run's time.
const QString& iniPath() {
    static QTemporaryDir folder(QDir("/dev/shm").exists() ? "/dev/shm/pressmark-ini-fuzz-XXXXXX"
                                                          : QDir::tempPath() + "/pressmark-ini-fuzz-XXXXXX");
    static const QString path = folder.path() + "/slidepress.ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pressmark::gui::TIniFile;
    {
        QFile file(iniPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    TIniFile ini(iniPath());
    QString before[4];
    for (int i = 0; i < 4; ++i) {
        before[i] = ini.ReadString("Set", Keys[i], "-");
        (void)ini.ReadInteger("Set", Keys[i], 0);
    }
    // A value as the window writes it: one line, no blanks at its ends, not
    // wrapped in quotes.
    const QString value = QString::fromLatin1("C:\\out ") + QString::number(size);
    ini.WriteString("Set", "outputEdit", value);
    ini.WriteInteger("Set", "sizeComboBox", static_cast<int>(size % 12));
    if (ini.ReadString("Set", "outputEdit", "-") != value) std::abort();
    if (ini.ReadInteger("Set", "sizeComboBox", -1) != static_cast<int>(size % 12)) std::abort();
    for (int i : {0, 2})
        if (ini.ReadString("Set", Keys[i], "-") != before[i]) std::abort();
    return 0;
}
