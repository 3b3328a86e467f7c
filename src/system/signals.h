#pragma once
// Terminating signals (SIGTERM, SIGHUP, SIGINT) turned into orderly endings.

namespace quimbret {

// Installs the handlers; a terminating signal is remembered, not acted on in the handler.
void InstallSignalHandlers();
// The signal received and not yet acted on, or 0.
int PendingSignal();
// Forgets a pending signal (after it was turned into a Break key).
void ClearPendingSignal();
// Unwinds with ProgramEnd{128 + signal} when SIGTERM, SIGHUP or SIGINT arrived.
void ThrowIfSignalled();

} // namespace quimbret
