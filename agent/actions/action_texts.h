// The user-facing texts of custom actions: Russian, " / ", then English, in one string, as the
// executor reports them and the worker replies them.
#pragma once

namespace vorna::actions::texts {

// Executor refusals.
inline constexpr char kWindowChanged[] = "Активное окно изменилось / Active window changed";
// No window was in front when the action's input came: nothing to act in, and nothing changed.
inline constexpr char kNoWindowInFront[] = "Ни одно окно не было активным / No window was in front";
inline constexpr char kTextBusy[] = "Предыдущее текстовое действие ещё выполняется / Text action busy";
inline constexpr char kNoTargetWindow[] = "Нет активного окна / No target window";
inline constexpr char kRateLimit[] = "Предел: 4 внешних действия в секунду / Limit: 4 external actions per second";

// Text transfer.
inline constexpr char kReleaseModifiers[] =
    "Отпустите Shift, Ctrl, Alt и Win; ожидание до 2 с / Release Shift, Ctrl, Alt and Win; waiting up to 2 s";
inline constexpr char kUnicodeSent[] = "Unicode отправлен в Windows / Unicode sent to Windows";
inline constexpr char kPartiallySent[] = "Текст отправлен частично / Text partially sent";
inline constexpr char kTargetChanged[] =
    "Окно изменилось, модификатор нажат во время ввода или не отпущен за 2 с / Target changed, modifier pressed while "
    "typing, or not released within 2 s";
inline constexpr char kPasteSubmitted[] = "Вставка: сочетание отправлено / Paste shortcut submitted";
inline constexpr char kPasteFailed[] =
    "Буфер занят, содержит неподдерживаемые форматы либо ввод отклонён / Clipboard busy, unsupported formats, or input "
    "rejected";
inline constexpr char kPasteCompleted[] = "Запрос вставки завершён / Paste request completed";

// Worker replies.
inline constexpr char kInvalidRequest[] = "Invalid external action request";
inline constexpr char kApplicationLaunched[] = "Приложение запущено / Application launched";
// A failed launch says why, so the user knows what to mend. %1 is the drive's letter.
inline constexpr char kApplicationNoDrive[] =
    "Не удалось запустить приложение: нет диска %1: / Application launch failed: no drive %1:";
inline constexpr char kApplicationNoFile[] =
    "Не удалось запустить приложение: файл не найден / Application launch failed: file not found";
inline constexpr char kApplicationNoFolder[] =
    "Не удалось запустить приложение: папка не найдена / Application launch failed: folder not found";
inline constexpr char kApplicationNoAccess[] =
    "Не удалось запустить приложение: нет доступа / Application launch failed: access denied";
inline constexpr char kApplicationUnreachable[] =
    "Не удалось запустить приложение: путь недоступен / Application launch failed: path unavailable";
inline constexpr char kApplicationIsAFolder[] =
    "Не удалось запустить приложение: это папка, а не программа / Application launch failed: this is a folder, not a "
    "program";
inline constexpr char kApplicationNotStarted[] =
    "Не удалось запустить приложение: Windows не запустил программу / Application launch failed: Windows did not "
    "start the program";
inline constexpr char kOpenRequested[] = "Открытие запрошено / Open requested";
inline constexpr char kOpenFailed[] = "Не удалось открыть / Open failed";
inline constexpr char kWindowCommandSent[] = "Команда Windows отправлена / Windows command submitted";
inline constexpr char kWindowCommandUnavailable[] = "Оконная команда недоступна / Window command unavailable";

} // namespace vorna::actions::texts
