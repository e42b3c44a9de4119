/*
 * Puts a text the agent sent into the client's language by looking it up in one table. Each entry
 * pairs the constant the engine or agent sends with its Russian and English wording, and says how
 * that constant may sit inside the sent text. agentTextInLanguage walks the table in order and
 * returns at the first entry that matches under its form. A sent text that no entry matches gets
 * no wording.
 */
#include "core/agent_texts.h"

#include "core/pipe_server_user.h"

#include <QLatin1String>

namespace vorna::protocol {

namespace {

// How a sent text stands in what the agent sends.
enum class Form {
    Whole,    // alone
    Numbered, // followed by a number, which "%1" of the wording takes
    Named,    // after a name or file and ": ", which are kept
};

// A text as the agent sends it, and its wording in each language.
struct Wording {
    // The constant exactly as sent: the whole text for Whole, the part before the number for
    // Numbered, and the part after the name and ": " for Named.
    const char* sent;
    // For most entries one of the two wordings is the sent constant itself, since each text is
    // sent in one language; Numbered entries carry "%1" in both.
    const char* russian;
    const char* english;
    Form form = Form::Whole;
};

// Each entry must point `sent` at the very constant the engine or agent sends, so the two cannot
// drift apart; a sent text with no entry here gets no wording.
const Wording kWordings[] = {
    {kCaptureInProgressText, kCaptureInProgressText, "Finish recording the shortcut and release its keys before applying."},
    {kNoContextText, kNoContextText, "The active application cannot be determined."},
    {kWatchdogGoneText, kWatchdogGoneText, "The watchdog process is unavailable. Restart the program."},
    {kHooksLostText, kHooksLostText, "The input hooks could not be restored. Enable the mappings again."},
    {kTrialEndedText, kTrialEndedText, "The trial mapping was cancelled when its time ran out."},
    {kNoAckText, kNoAckText, "The engine did not confirm the mapping. Input is back as it was."},
    {kEngineStoppedText, kEngineStoppedText,
        "The engine stopped the mappings. Check the session and permissions; enable them again by hand."},
    {kBadObservationFlagText, "Неверный флаг наблюдения", kBadObservationFlagText},
    {kCaptureWindowText, kCaptureWindowText, "Open the settings window before recording a shortcut."},
    {kCaptureBusyText, kCaptureBusyText, "Finish the previous recording and release its keys."},
    {kCaptureStartFailedText, kCaptureStartFailedText, "The recording did not start. Check the link to the engine."},
    {kCaptureNotStartedText, kCaptureNotStartedText,
        "The recording did not start: the window lost the focus, or the engine is stopped."},
    {kBackendAnotherText, "В этом процессе уже работает другой движок ввода Windows.", kBackendAnotherText},
    {kBackendNoThreadText, "Не удалось создать поток ввода.", kBackendNoThreadText},
    {kBackendCouldNotStartText, "Не удалось запустить ввод Windows: ошибка Win32 %1.",
        "Windows input backend could not start. Win32 error %1", Form::Numbered},
    {kBackendCaptureRunningText, "Завершите запись сочетания и отпустите его клавиши, затем применяйте назначения.",
        kBackendCaptureRunningText},
    {kBackendStoppedText, "Ввод Windows остановлен.", kBackendStoppedText},
    {kBackendCannotQueueText, "Не удалось передать обновление назначений: ошибка Win32 %1.",
        "Unable to queue the mapping update. Win32 error %1", Form::Numbered},
    {kBackendInvalidMotionText, "Неверные настройки колеса или курсора", kBackendInvalidMotionText},
    {kBackendInvalidInitialLayerText, "Неверный начальный слой", kBackendInvalidInitialLayerText},
    {kBackendLayerNeedsProgramText, "Для действий со слоями нужны настройки слоёв", kBackendLayerNeedsProgramText},
    {kBackendActionNeedsCollectionText, "Ссылка на действие без проверенного списка действий",
        kBackendActionNeedsCollectionText},
    {kBackendInvalidMacroBankText, "Неверный список макросов", kBackendInvalidMacroBankText},
    {kBackendMacroMissingActionText, "Макрос ссылается на несуществующее действие", kBackendMacroMissingActionText},
    {kBackendMacroNeedsProgramText, "Макросу нужны настройки профилей и слоёв", kBackendMacroNeedsProgramText},
    {kBackendUnsupportedMacroChordKeyText, "Неподдерживаемая клавиша в сочетании макроса",
        kBackendUnsupportedMacroChordKeyText},
    {kBackendUnsupportedMacroKeyText, "Неподдерживаемая клавиша в макросе", kBackendUnsupportedMacroKeyText},
    {kBackendWheelRuleIdText, "Слишком много правил для колеса", kBackendWheelRuleIdText},
    {kBackendInvalidFallbackText, "Неверное запасное действие нажатия", kBackendInvalidFallbackText},
    {kBackendUnsupportedSourceChordKeyText, "Неподдерживаемая клавиша в исходном сочетании",
        kBackendUnsupportedSourceChordKeyText},
    {kBackendInvalidMacroDefinitionText, "Неверный макрос", kBackendInvalidMacroDefinitionText},
    {kBackendUnsupportedChordKeyText, "Неподдерживаемая клавиша в сочетании", kBackendUnsupportedChordKeyText},
    {kBackendDeviceRuleText,
        "Хуки Windows работают со всеми мышами и клавиатурами сразу: правила для отдельного устройства недоступны.",
        kBackendDeviceRuleText},
    {kBackendUnsupportedInputText,
        "Поддерживаются виртуальные клавиши Windows и кнопки мыши 1–5; модификаторы указывайте как левые или правые.",
        kBackendUnsupportedInputText},
    {kAnotherAgentListeningText, "уже запущен другой движок", kAnotherAgentListeningText, Form::Named},
    {core::kNameHeldByOtherUser, "имя движка занято программой другого пользователя", core::kNameHeldByOtherUser,
        Form::Named},
    {kCannotLockNameText, "не удалось занять имя движка", kCannotLockNameText, Form::Named},
    {kJournalNoTokenText, "Не удалось прочитать маркер доступа пользователя", kJournalNoTokenText},
    {kJournalNoUserText, "Не удалось определить текущего пользователя", kJournalNoUserText},
    {kJournalNoSidText, "Не удалось записать идентификатор (SID) пользователя", kJournalNoSidText},
    {kJournalNoAclText, "Не удалось задать права доступа к журналу безопасности", kJournalNoAclText},
    {kJournalNoNameText, "Не удалось создать имя журнала безопасности", kJournalNoNameText},
    {kJournalNotCreatedText, "Не удалось создать журнал безопасности", kJournalNotCreatedText},
    {kJournalNotMappedText, "Не удалось открыть журнал безопасности в памяти", kJournalNotMappedText},
    {kWatchdogNotStartedText, "Не удалось запустить сторожевой процесс", kWatchdogNotStartedText},
    {kWatchdogNotReadyText, "Сторожевой процесс не сообщил о готовности", kWatchdogNotReadyText},
    {kWatchdogKeyboardHookText, "Сторожевой процесс не смог установить хук клавиатуры: ошибка Win32 %1",
        "Safety monitor could not install its keyboard hook. Win32 error %1", Form::Numbered},
    {kWatchdogMouseHookText, "Сторожевой процесс не смог установить хук мыши: ошибка Win32 %1",
        "Safety monitor could not install its mouse hook. Win32 error %1", Form::Numbered},
};

} // namespace

std::optional<QString> agentTextInLanguage(const QString& text, bool english)
{
    // Entries are tried in table order and the first match returns; each call converts every
    // entry's literals anew, so the cost grows with the table.
    for (const Wording& wording : kWordings) {
        // The literals are UTF-8 bytes, so the Russian ones need fromUtf8 to compare and show
        // correctly.
        const QString sent = QString::fromUtf8(wording.sent);
        const QString shown = QString::fromUtf8(english ? wording.english : wording.russian);
        switch (wording.form) {
        case Form::Whole:
            // An exact, case-sensitive comparison: any added or missing character, even a trailing
            // space, means no match.
            if (text == sent)
                return shown;
            break;
        case Form::Numbered: {
            // Stays false when the text lacks the prefix, so the number is parsed only after the
            // prefix matched.
            bool number = false;
            // For example, "Unable to queue the mapping update. Win32 error 5" starts with the
            // prefix, the rest "5" parses, and the Russian result reads "…ошибка Win32 5.". A text
            // ending in "error " or "error 5x" leaves `number` false, and the entry is skipped.
            const qulonglong value = text.startsWith(sent) ? text.mid(sent.size()).toULongLong(&number) : 0;
            if (number)
                return shown.arg(value);
            break;
        }
        case Form::Named: {
            // For example, for "agent.exe: cannot lock the name" the tail is ": cannot lock the
            // name". Only the constant is cut off, so "agent.exe: " is kept before the wording,
            // giving "agent.exe: не удалось занять имя движка".
            const QString tail = QStringLiteral(": ") + sent;
            // The strict size check demands at least one character before ": ", so a text that is
            // only ": cannot lock the name" does not match.
            if (text.size() > tail.size() && text.endsWith(tail))
                return text.left(text.size() - sent.size()) + shown;
            break;
        }
        }
    }
    return std::nullopt;
}

} // namespace vorna::protocol
