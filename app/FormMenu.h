#pragma once

class TfrmMain;

// Connects each menu item and hot key of a built form to the function that
// shows it, and installs the forms' machine-type steps. An item not
// connected here stays hidden.
void ConnectForms(TfrmMain &window);
