#pragma once

class QAbstractButton;

// Enter on the focused button presses it, as Space does. Without this a tool button lets Enter climb to its dialog,
// whose default button then saves and closes.
void pressOnEnter(QAbstractButton *button);
