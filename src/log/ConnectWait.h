#pragma once

struct LinkState;
class UiHost;

// Waits up to ms milliseconds for state.LinkEventFlag or state.WaitCancelled,
// processing events. After about four seconds it shows the "Connecting
// Network" dialog with a seconds countdown and Cancel (which sets
// WaitCancelled).
void RunConnectWait(LinkState& state, UiHost& ui, int ms);
