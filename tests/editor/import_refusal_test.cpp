// An import refused for one of the file's macros names the macro, the step by its row and the
// limit it broke, in both languages, whether the file is a package or a whole library; any other
// refusal reads as the window words it elsewhere.

#include "editor/import_refusal.h"

#include "core/library_document.h"
#include "tests/editor/package_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace vorna::test;

QJsonObject withMacros(const QJsonArray& macros)
{
    QJsonObject library = libraryWithProfiles(1);
    library["macros"] = macros;
    return library;
}

QJsonObject asPackage(const QJsonObject& library)
{
    return QJsonObject{{"packageVersion", 1}, {"scope", "profile"}, {"library", library}};
}

// The refusal the core gives the library, as an import meets it.
QString refusalOf(const QJsonObject& library)
{
    QString error;
    EXPECT_FALSE(vorna::core::validateLibrary(library, error));
    return error;
}

TEST(ImportRefusal, NamesTheMacroTheStepAndTheLimit)
{
    const QJsonObject longPause = withMacros({tapMacro("Sign"),
        QJsonObject{{"name", "Ввод"}, {"mode", "once"}, {"repeat", 1},
            {"steps", QJsonArray{macroStep("down", "key_65"), macroStep("up", "key_65"), macroStep("wait", "", 60001)}}}});
    const QJsonObject unbalanced =
        withMacros({QJsonObject{{"name", "Hold"}, {"mode", "once"}, {"repeat", 1}, {"steps", QJsonArray{macroStep("down", "key_65")}}}});
    const QJsonObject unnamed = withMacros({tapMacro("Sign"), tapMacro("")});
    const QJsonObject badKey = withMacros({tapMacro("Keys", {macroStep("tap", "key_9999")})});
    const struct {
        const char* name;
        QJsonObject file;
        bool english;
        const char* said;
    } cases[] = {
        {"a pause past the limit", longPause, false,
         "Импорт отклонён: макрос «Ввод», блок 3. Длительность блока — от 0 до 60 000 мс"},
        {"the same in a package", asPackage(longPause), true,
         "Import refused: macro “Ввод”, step 3. A step's duration is 0 to 60,000 ms"},
        {"a macro refused whole", unbalanced, true, "Import refused: macro “Hold”. Unbalanced macro or timing limit exceeded"},
        {"a macro without a name, by its place", unnamed, false, "Импорт отклонён: макрос 2. Неверный макрос"},
        {"a step's key", badKey, false, "Импорт отклонён: макрос «Keys», блок 3. Неизвестная клавиша или кнопка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject library = c.file.contains("library") ? c.file["library"].toObject() : c.file;
        // Russian groups digits with a no-break space.
        QString said = editor::importRefusalInLanguage(refusalOf(library), c.file, c.english);
        said.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        EXPECT_EQ(said, QString::fromUtf8(c.said));
    }
}

// A refusal about no macro of the file, or a file that could not be read, reads as elsewhere.
TEST(ImportRefusal, AnyOtherRefusalReadsAsElsewhere)
{
    const QJsonObject longPause =
        withMacros({QJsonObject{{"name", "Ввод"}, {"mode", "once"}, {"repeat", 1}, {"steps", QJsonArray{macroStep("wait", "", 60001)}}}});
    EXPECT_EQ(editor::importRefusalInLanguage("Invalid package JSON", {}, false), "Файл экспорта — не JSON-объект");
    EXPECT_EQ(editor::importRefusalInLanguage("Profile count must be 1..16", longPause, true), "Profile count must be 1..16");
    EXPECT_EQ(editor::importRefusalInLanguage("Invalid macro step parameters", {}, true), "Invalid macro step parameters");
}

} // namespace
