// The Windows seams' own rules, without a window: the app mode's registry value by type and
// size (read from the prefix's real registry too), the broadcast's area name, and the names of
// the one-copy objects.
#include <windows.h>

#include <QTest>
#include <cstring>
#include <vector>

#include "platform/windows/AppMode.h"
#include "platform/windows/InstanceNames.h"

using zorvi::platform::DarkFromAppsUseLightTheme;
using zorvi::platform::InstanceNamesFor;
using zorvi::platform::IsImmersiveColorSetArea;

namespace {

// Type and bytes are held apart so that a case can pair a type with a size that does not fit it,
// such as REG_DWORD with 2 bytes.
struct RegistryValue {
    DWORD type;
    std::vector<BYTE> data;
};

// Copies the number as it lies in memory, low byte first on Windows: 1 becomes 01 00 00 00.
RegistryValue Dword(DWORD value) {
    RegistryValue v{REG_DWORD, std::vector<BYTE>(sizeof value)};
    std::memcpy(v.data.data(), &value, sizeof value);
    return v;
}

RegistryValue Bytes(DWORD type, std::initializer_list<BYTE> bytes) { return {type, bytes}; }

// The size counts the terminator, as REG_SZ data should. L"0" therefore takes 2 * 2 = 4 bytes, as
// many as a DWORD, so its size alone does not rule it out.
RegistryValue Text(const wchar_t* text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text);
    return {REG_SZ, std::vector<BYTE>(bytes, bytes + (wcslen(text) + 1) * sizeof(wchar_t))};
}

// The user's app-mode value for one test: the one found before comes back at the end.
class PersonalizeValue {
public:
    // Opens the key, creating it when the user has none, and keeps the present value before a test
    // overwrites it.
    PersonalizeValue() {
        RegCreateKeyExW(HKEY_CURRENT_USER, zorvi::platform::kPersonalizeKey, 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        // In: the room in the buffer. Out: the number of bytes read, which the destructor needs to
        // write the same value back.
        DWORD size = sizeof saved_;
        had_ = RegQueryValueExW(key_, zorvi::platform::kAppsUseLightTheme, nullptr, &savedType_,
                                saved_, &size) == ERROR_SUCCESS;
        savedSize_ = size;
    }
    // Also runs when a check fails, because QVERIFY and QCOMPARE return from the test function. A
    // value that was absent before is deleted again rather than left behind.
    ~PersonalizeValue() {
        if (had_)
            RegSetValueExW(key_, zorvi::platform::kAppsUseLightTheme, 0, savedType_, saved_,
                           savedSize_);
        else
            RegDeleteValueW(key_, zorvi::platform::kAppsUseLightTheme);
        RegCloseKey(key_);
    }
    // Type and bytes go in as given, so mismatched pairs reach the registry too.
    bool set(const RegistryValue& value) {
        return RegSetValueExW(key_, zorvi::platform::kAppsUseLightTheme, 0, value.type,
                              value.data.data(),
                              static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    }
    // A value that is already absent counts as removed: callers only need it gone.
    bool remove() {
        const LSTATUS removed = RegDeleteValueW(key_, zorvi::platform::kAppsUseLightTheme);
        return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    }

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD savedType_ = REG_NONE;
    BYTE saved_[64] = {};
    DWORD savedSize_ = 0;
};

}  // namespace

// Lets QTest carry the struct as a data column. It must stand at global scope and before the first
// addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(RegistryValue)

class WindowsSeamsTest : public QObject {
    Q_OBJECT

private slots:
    // Only a REG_DWORD of exactly 4 bytes holding 0 means dark; each other row breaks one of these
    // conditions.
    void appModeValue_data() {
        QTest::addColumn<RegistryValue>("value");
        QTest::addColumn<bool>("dark");
        QTest::newRow("DWORD 0: dark") << Dword(0) << true;
        QTest::newRow("DWORD 1") << Dword(1) << false;
        QTest::newRow("DWORD 2") << Dword(2) << false;
        QTest::newRow("DWORD 0xffffffff") << Dword(0xffffffffu) << false;
        // Zero reads the same in either byte order, so only the type can turn this row down.
        QTest::newRow("big-endian DWORD 0") << Bytes(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0}) << false;
        QTest::newRow("QWORD 0") << Bytes(REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}) << false;
        QTest::newRow("string \"0\"") << Text(L"0") << false;
        QTest::newRow("binary 0 in 4 bytes") << Bytes(REG_BINARY, {0, 0, 0, 0}) << false;
        // In this row and the next two the type is right and no byte is non-zero, so the size has
        // to decide.
        QTest::newRow("DWORD type, 2 bytes") << Bytes(REG_DWORD, {0, 0}) << false;
        QTest::newRow("DWORD type, 0 bytes") << Bytes(REG_DWORD, {}) << false;
        QTest::newRow("DWORD type, 8 bytes") << Bytes(REG_DWORD, {0, 0, 0, 0, 0, 0, 0, 0}) << false;
    }
    void appModeValue() {
        QFETCH(RegistryValue, value);
        QFETCH(bool, dark);
        QCOMPARE(DarkFromAppsUseLightTheme(value.type, value.data.data(),
                                           static_cast<DWORD>(value.data.size())),
                 dark);
        // The same value in the user's registry, read as the program reads it.
        PersonalizeValue stored;
        QVERIFY(stored.set(value));
        QCOMPARE(zorvi::platform::SystemUsesDarkMode(), dark);
    }

    void appModeValueMissingOrHuge() {
        PersonalizeValue stored;
        QVERIFY(stored.remove());
        QVERIFY(!zorvi::platform::SystemUsesDarkMode());
        // Larger than any number: read as too big, never past the reader's buffer.
        QVERIFY(stored.set({REG_BINARY, std::vector<BYTE>(4096, 0)}));
        QVERIFY(!zorvi::platform::SystemUsesDarkMode());
        // Ends on a dark value, to show that the light answers above came from the values stored
        // and that a later call sees a change.
        QVERIFY(stored.set(Dword(0)));
        QVERIFY(zorvi::platform::SystemUsesDarkMode());
    }

    // The whole name must match, in any letter case: the area has 17 characters, and the rows with
    // 16 and 18 fail.
    void broadcastArea_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<bool>("colourSet");
        QTest::newRow("exact") << QStringLiteral("ImmersiveColorSet") << true;
        QTest::newRow("lower case") << QStringLiteral("immersivecolorset") << true;
        QTest::newRow("upper case") << QStringLiteral("IMMERSIVECOLORSET") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("policy") << QStringLiteral("Policy") << false;
        QTest::newRow("locale") << QStringLiteral("intl") << false;
        QTest::newRow("one short") << QStringLiteral("ImmersiveColorSe") << false;
        QTest::newRow("one more") << QStringLiteral("ImmersiveColorSets") << false;
        QTest::newRow("prefix of a longer name")
            << QStringLiteral("ImmersiveColorSet.Extra") << false;
        QTest::newRow("huge") << QString(1 << 20, QLatin1Char('I')) << false;
    }
    void broadcastArea() {
        QFETCH(QString, area);
        QFETCH(bool, colourSet);
        // Keeps the characters alive during the call. The empty row arrives here as a pointer to a
        // terminator, not as null, which has its own test.
        const std::wstring text = area.toStdWString();
        QCOMPARE(IsImmersiveColorSetArea(text.c_str()), colourSet);
    }

    void broadcastAreaNull() { QVERIFY(!IsImmersiveColorSetArea(nullptr)); }

    // An unterminated name at the very end of readable memory: the next page is inaccessible, so
    // reading one character past what the check needs would fault.
    void broadcastAreaReadsBounded() {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        // Protection applies to whole pages, so the boundary has to come from the system's page
        // size.
        const DWORD page = info.dwPageSize;
        auto* block = static_cast<BYTE*>(
            VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        QVERIFY(block);
        DWORD old = 0;
        QVERIFY(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
        const wchar_t name[] = L"ImmersiveColorSetX";  // 18 characters, no terminator copied
        const size_t length = (sizeof name / sizeof(wchar_t)) - 1;
        // The 18 characters take 36 bytes and end exactly at the boundary; with 4096-byte pages
        // they start at offset 4060. The first 17 match the area, so the X has to settle the
        // answer without a 19th being read.
        auto* end = reinterpret_cast<wchar_t*>(block + page) - length;
        std::memcpy(end, name, length * sizeof(wchar_t));
        QVERIFY(!IsImmersiveColorSetArea(end));
        // MEM_RELEASE requires a size of 0 and frees both pages at once.
        VirtualFree(block, 0, MEM_RELEASE);
    }

    // The names come from the file name alone, in lower case, so copies in different folders share
    // them.
    void instanceNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("installed")
            << QStringLiteral("C:\\Program Files\\Radio Zorvi\\radiozorvi.exe")
            << QStringLiteral("Local\\radiozorvi.exe") << QStringLiteral("radiozorvi.exe.restore");
        QTest::newRow("letter case")
            << QStringLiteral("D:\\Other\\RadioZorvi.EXE")
            << QStringLiteral("Local\\radiozorvi.exe") << QStringLiteral("radiozorvi.exe.restore");
        QTest::newRow("forward slashes")
            << QStringLiteral("C:/x/y/RADIOZORVI.exe") << QStringLiteral("Local\\radiozorvi.exe")
            << QStringLiteral("radiozorvi.exe.restore");
        QTest::newRow("another name")
            << QStringLiteral("C:\\x\\radio-copy.exe") << QStringLiteral("Local\\radio-copy.exe")
            << QStringLiteral("radio-copy.exe.restore");
        // Lowering must reach beyond ASCII: Ż becomes ż.
        QTest::newRow("Polish letters")
            << QStringLiteral("C:\\x\\Żółw.exe") << QStringLiteral("Local\\żółw.exe")
            << QStringLiteral("żółw.exe.restore");
        QTest::newRow("bare name")
            << QStringLiteral("radiozorvi.exe") << QStringLiteral("Local\\radiozorvi.exe")
            << QStringLiteral("radiozorvi.exe.restore");
        // Without a file name there is nothing to build on, so all names stay empty.
        QTest::newRow("folder only") << QStringLiteral("C:\\x\\") << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("too long") << QString(201, QLatin1Char('a')) << QString() << QString();
    }
    // The third name is derived from the marker, for example Local\radiozorvi.exe.listening. An
    // empty marker must leave it empty too, not a bare suffix.
    void instanceNames() {
        QFETCH(QString, path);
        QFETCH(QString, marker);
        QFETCH(QString, windowClass);
        const auto names = InstanceNamesFor(path);
        QCOMPARE(names.marker, marker);
        QCOMPARE(names.windowClass, windowClass);
        QCOMPARE(names.listening,
                 marker.isEmpty() ? QString() : marker + QStringLiteral(".listening"));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(WindowsSeamsTest)
#include "test_windows_seams.moc"
