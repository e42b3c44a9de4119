// The texts the agent sends for a person to read outside its custom actions, and their wording
// in the other language: its own refusals and stops and the shortcut capture's (sent in Russian),
// the engine's (sent in English, two of them ending in a Win32 error number), and why it could
// not start (sent in English on its standard error, some after the name or file they are about). The agent sends
// one wording, as every client has always read it; a client shows each in its own language. The
// engine and the agent send these constants, so a text the client words cannot drift from the
// one it is sent as.
#pragma once

#include <QString>

#include <optional>

namespace vorna::protocol {

// ---- The agent's own, in "error" of "state" ----
inline constexpr char kCaptureInProgressText[] = "Завершите запись сочетания и отпустите клавиши перед применением";
inline constexpr char kNoContextText[] = "Недоступно определение активного приложения";
inline constexpr char kWatchdogGoneText[] = "Сторожевой процесс недоступен. Перезапустите программу.";
inline constexpr char kHooksLostText[] = "Не удалось восстановить хуки ввода. Включите назначения повторно.";
inline constexpr char kTrialEndedText[] = "Пробное назначение отменено по таймеру.";
inline constexpr char kNoAckText[] = "Движок не подтвердил назначение. Ввод возвращен в исходный режим.";
// What the tick puts into "error" when the engine stopped the mappings in force, the panic
// chord's stop included.
inline constexpr char kEngineStoppedText[] =
    "Назначение остановлено движком. Проверьте сессию и разрешения; повторное включение — вручную.";
inline constexpr char kBadObservationFlagText[] = "Invalid observation flag";

// ---- The shortcut capture's, in "keyCapture" lines ----
inline constexpr char kCaptureWindowText[] = "Откройте окно настройки перед записью сочетания";
inline constexpr char kCaptureBusyText[] = "Завершите предыдущую запись и отпустите клавиши";
inline constexpr char kCaptureStartFailedText[] = "Не удалось начать запись. Проверьте связь с движком";
inline constexpr char kCaptureNotStartedText[] = "Запись не началась: окно потеряло фокус или движок остановлен";

// ---- The engine's, when it cannot start or take a configuration ----
inline constexpr char kBackendAnotherText[] = "Another Windows input backend is already active in this process.";
inline constexpr char kBackendNoThreadText[] = "Unable to create the dedicated input thread.";
// Followed by the Win32 error number.
inline constexpr char kBackendCouldNotStartText[] = "Windows input backend could not start. Win32 error ";
inline constexpr char kBackendCaptureRunningText[] =
    "Finish shortcut capture and release its keys before applying mappings.";
inline constexpr char kBackendStoppedText[] = "Windows input backend is stopped.";
// Followed by the Win32 error number.
inline constexpr char kBackendCannotQueueText[] = "Unable to queue the mapping update. Win32 error ";
inline constexpr char kBackendInvalidMotionText[] = "Invalid wheel or cursor settings";
inline constexpr char kBackendInvalidInitialLayerText[] = "Invalid initial layer";
inline constexpr char kBackendLayerNeedsProgramText[] = "Layer actions require a layer program";
inline constexpr char kBackendActionNeedsCollectionText[] = "Action reference requires a validated action collection";
inline constexpr char kBackendInvalidMacroBankText[] = "Invalid macro bank";
inline constexpr char kBackendMacroMissingActionText[] = "Macro references a missing action";
inline constexpr char kBackendMacroNeedsProgramText[] = "Macro needs a profile/layer program";
inline constexpr char kBackendUnsupportedMacroChordKeyText[] = "Unsupported macro chord key";
inline constexpr char kBackendUnsupportedMacroKeyText[] = "Unsupported macro output key";
inline constexpr char kBackendWheelRuleIdText[] = "Wheel rule id is outside the bounded accumulator bank";
inline constexpr char kBackendInvalidFallbackText[] = "Invalid trigger fallback";
inline constexpr char kBackendUnsupportedSourceChordKeyText[] = "Unsupported source chord key";
inline constexpr char kBackendInvalidMacroDefinitionText[] = "Invalid macro definition";
inline constexpr char kBackendUnsupportedChordKeyText[] = "Unsupported chord key";
inline constexpr char kBackendDeviceRuleText[] =
    "Windows hooks support all mice/all keyboards only; physical-device rules are unavailable.";
inline constexpr char kBackendUnsupportedInputText[] =
    "This Windows backend supports documented Windows virtual keys and mouse buttons 1-5; use explicit left/right "
    "modifiers.";

// ---- Why the agent could not start, on its standard error ----
// After the agent's name or its file and ": ".
inline constexpr char kAnotherAgentListeningText[] = "another agent is already listening";
inline constexpr char kCannotLockNameText[] = "cannot lock the name";
// The safety journal's and its watchdog's.
inline constexpr char kJournalNoTokenText[] = "Cannot read user token";
inline constexpr char kJournalNoUserText[] = "Cannot identify current user";
inline constexpr char kJournalNoSidText[] = "Cannot format user SID";
inline constexpr char kJournalNoAclText[] = "Cannot create journal ACL";
inline constexpr char kJournalNoNameText[] = "Cannot create journal name";
inline constexpr char kJournalNotCreatedText[] = "Cannot create safety journal";
inline constexpr char kJournalNotMappedText[] = "Cannot map safety journal";
inline constexpr char kWatchdogNotStartedText[] = "Cannot start safety monitor";
inline constexpr char kWatchdogNotReadyText[] = "Safety monitor did not become ready";
// Followed by the Win32 error number: the watchdog ended without one of its hooks, which the
// system refused.
inline constexpr char kWatchdogKeyboardHookText[] = "Safety monitor could not install its keyboard hook. Win32 error ";
inline constexpr char kWatchdogMouseHookText[] = "Safety monitor could not install its mouse hook. Win32 error ";

// One of the texts above in the client's language (a Win32 error number, and a name or file
// before a text that follows one, kept); nothing for any other text.
std::optional<QString> agentTextInLanguage(const QString& text, bool english);

} // namespace vorna::protocol
